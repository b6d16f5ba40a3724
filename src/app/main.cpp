// conncheck: checks whether this workstation reaches the services the desktop application needs.
#include <exception>
#include <string>

#include "app/driver.h"
#include "log/log.h"
#include "log/log_lines.h"
#include "shared/platform.h"
#include "shared/text.h"

namespace {

// programPath: the path the program was started by, as UTF-8 text.
int Run(const std::string& programPath) {
  EnsureStandardStreams();
  IgnoreBrokenPipe();
  OpenLogFile(ExecutableDirectory(programPath));
  consoleVerbosity = 8;
  fileVerbosity = 8;
  try {
    RunConnectionTest();
    RunTileServiceTest();
  } catch (const std::exception& error) {
    // Only memory exhaustion can get here; the run ends, but as every run does.
    LogPrint(kColourRed, true, true, log_lines::kStoppedEarly, error.what());
  }
  Pause();
  return 0;
}

}  // namespace

#ifdef _WIN32
// The wide entry point: the narrow argv of Windows holds the path in the ANSI code page, which
// loses every letter outside it, and with them the directory the log belongs in.
int wmain(int argc, wchar_t* argv[]) {
  LoadLibrariesFromSystemOnly();  // before anything can load a DLL
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  const auto* path =
      argc > 0 && argv[0] != nullptr ? reinterpret_cast<const char16_t*>(argv[0]) : u"";
  return Run(Utf16ToUtf8ForDisplay(path));
}
#else
int main(int argc, char* argv[]) {
  return Run(argc > 0 && argv[0] != nullptr ? argv[0] : "");
}
#endif
