// The entry point on Windows: the wide one, wmain, because the narrow argv holds text in the ANSI
// code page, which loses every letter outside it, and with them a file's name or the directory
// the log belongs in.
#include "shared/platform.h"
#include "shared/text.h"

int wmain(int argc, wchar_t* argv[]) {
  LoadLibrariesFromSystemOnly();  // before anything can load a DLL
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  std::vector<ProgramArgument> arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.push_back({Utf16ToUtf8ForDisplay(reinterpret_cast<const char16_t*>(argv[i])),
                         std::filesystem::path(argv[i])});
  }
  return ProgramMain(arguments);
}
