// conncheck-report: shows returned conncheck logs at a glance.
//
//   conncheck-report [--json] [--html FILE] LOG...
//
// Prints a summary of every run of every log, or with --json the same as one JSON document
// (docs/report.schema.json) for scripts; with --html, also writes one self-contained HTML page
// with the same table and a timing picture. A file that cannot be read or is no conncheck log
// gets one line on standard error, and in the JSON an entry with its error in its place; the
// others are still reported, and the exit status is 1.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "report/report.h"
#include "report/report_json.h"
#include "shared/files.h"
#include "shared/platform.h"
#include "shared/terminal.h"
#include "shared/text.h"

namespace {

// Reads the file, but never much more than the reader takes: a larger file is refused by the
// reader without being held in memory whole.
bool ReadBounded(const std::filesystem::path& path, std::string* bytes) {
  return ReadFileBounded(path, report::kMaxLogBytes, bytes) != FileRead::kCannotRead;
}

// One line on standard error, through WriteUtf8: a file's name in it may hold letters outside
// the console's code page, and control characters, which are shown, not obeyed.
void Complain(const std::string& text) {
  WriteUtf8(stderr, "conncheck-report: " + ShownText(text) + "\n");
}

int Usage() {
  WriteUtf8(stderr, "usage: conncheck-report [--json] [--html FILE] LOG...\n");
  return 64;
}

int Run(std::span<const ProgramArgument> args) {
  const ProgramArgument* html = nullptr;
  bool json = false;
  std::vector<const ProgramArgument*> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].text == "--json") {
      json = true;
    } else if (args[i].text == "--html") {
      if (i + 1 >= args.size()) {
        return Usage();
      }
      html = &args[++i];
    } else {
      files.push_back(&args[i]);
    }
  }
  if (files.empty()) {
    return Usage();
  }
  int status = 0;
  // Every file named, in order, a refused one with its error: the JSON keeps them all.
  std::vector<report::NamedLog> named;
  for (const ProgramArgument* file : files) {
    std::string bytes;
    report::LogFile log;
    if (!ReadBounded(file->path, &bytes)) {
      Complain(file->text + ": cannot be read");
      log.error = "cannot be read";
    } else if (log = report::ReadLog(bytes); !log.error.empty()) {
      Complain(file->text + ":" + std::to_string(log.errorLine) + ": " + log.error);
    }
    status = log.error.empty() ? status : 1;
    named.push_back({file->text, std::move(log)});
  }
  // Each run's view once, whichever views are written; a refused log shows in the JSON alone.
  const std::vector<report::LogView> views = report::ViewsOf(named);
  named = {};  // the views hold all that is shown
  if (json) {
    WriteUtf8(stdout, report::JsonReportOf(views));
  } else {
    WriteUtf8(stdout, report::TextSummaryOf(views, EnableEscapeColours(stdout)));
  }
  if (html != nullptr) {
    std::ofstream out(html->path, std::ios::binary | std::ios::trunc);
    const std::string page = report::HtmlReportOf(views);
    out.write(page.data(), static_cast<std::streamsize>(page.size()));
    if (!out) {
      Complain(html->text + ": cannot be written");
      status = 1;
    }
  }
  return status;
}

int Guarded(std::span<const ProgramArgument> args) {
  try {
    return Run(args);
  } catch (const std::exception& error) {
    // Not Complain: the memory it takes may be what ran out. what() is ASCII.
    std::fprintf(stderr, "conncheck-report: %s\n", error.what());
    return 70;
  }
}

}  // namespace

int ProgramMain(const std::vector<ProgramArgument>& arguments) {
  // The first is the program's own path.
  return Guarded(std::span(arguments).subspan(arguments.empty() ? 0 : 1));
}
