// The platform layer on Windows.
#include <windows.h>

#include <cstdlib>

#include "app/platform.h"

void Pause() {
  (void)std::system("pause");
}

// Windows has no SIGPIPE to ignore.
void IgnoreBrokenPipe() {}

void EnsureStandardStreams() {}

// Affects later loads only, so call it before any delay-loaded function.
void LoadLibrariesFromSystemOnly() {
  (void)SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
