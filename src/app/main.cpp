// conncheck: checks whether this workstation reaches the services the desktop application needs.
#include <exception>

#include "app/driver.h"
#include "app/platform.h"
#include "log/log.h"

int main(int argc, char* argv[]) {
  EnsureStandardStreams();
  IgnoreBrokenPipe();
  OpenLogFile(ExecutableDirectory(argc > 0 && argv[0] != nullptr ? argv[0] : ""));
  consoleVerbosity = 8;
  fileVerbosity = 8;
  try {
    RunConnectionTest();
    RunTileServiceTest();
  } catch (const std::exception& error) {
    // Only memory exhaustion can get here; the run ends, but as every run does.
    LogPrint(kColourRed, true, true, "conncheck stopped early: %s", error.what());
  }
  Pause();
  return 0;
}
