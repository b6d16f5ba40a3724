// The platform layer on Windows.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "shared/platform.h"
#include "shared/text.h"

void Pause() {
  (void)std::system("pause");
}

void IgnoreBrokenPipe() {}

void EnsureStandardStreams() {}

void LoadLibrariesFromSystemOnly() {
  (void)SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::FILE* OpenFileToAppend(const std::string& path) {
  // The wide path needs a variable of its own: the pointer from c_str must stay valid through the
  // call below, and wchar_t is 16 bits here.
  const std::u16string widePath = Utf8ToUtf16(path);
  return _wfopen(reinterpret_cast<const wchar_t*>(widePath.c_str()), L"a");
}
