// conncheck: checks whether this workstation reaches the services the desktop application needs.
#include <exception>
#include <string>
#include <vector>

#include "app/driver.h"
#include "log/log.h"
#include "log/log_lines.h"
#include "shared/platform.h"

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
  // After the verdicts, on the console alone: a log that could not be created or written in
  // full, which the user would otherwise send, or not send, without knowing.
  if (const std::string problem = LogFileProblem(); !problem.empty()) {
    LogPrint(kColourRed, true, false, "%s", problem);
  }
  Pause();
  return 0;
}

}  // namespace

int ProgramMain(const std::vector<ProgramArgument>& arguments) {
  return Run(arguments.empty() ? std::string() : arguments.front().text);
}
