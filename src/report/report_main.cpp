// conncheck-report: shows returned conncheck logs at a glance.
//
//   conncheck-report [--html FILE] LOG...
//
// Prints a summary of every run of every log; with --html, also writes one self-contained HTML
// page with the same table and a timing picture. A file that cannot be read or is no conncheck
// log gets one line on standard error; the others are still reported, and the exit status is 1.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report/report.h"
#include "shared/platform.h"
#include "shared/text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

struct Argument {
  std::string text;  // UTF-8, for messages
  std::filesystem::path path;
};

// Reads the file, but never much more than the reader takes: a larger file is refused by the
// reader without being held in memory whole.
bool ReadBounded(const std::filesystem::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  char chunk[64 * 1024];
  while (bytes->size() <= report::kMaxLogBytes && in) {
    in.read(chunk, sizeof chunk);
    bytes->append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  return !in.bad();
}

bool ColourWanted() {
#ifdef _WIN32
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return _isatty(_fileno(stdout)) != 0 && GetConsoleMode(console, &mode) != 0 &&
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return isatty(STDOUT_FILENO) == 1;
#endif
}

// One line on standard error, through WriteUtf8: a file's name in it may hold letters outside
// the console's code page, and control characters, which are shown, not obeyed.
void Complain(const std::string& text) {
  WriteUtf8(stderr, "conncheck-report: " + ShownText(text) + "\n");
}

int Usage() {
  WriteUtf8(stderr, "usage: conncheck-report [--html FILE] LOG...\n");
  return 64;
}

int Run(const std::vector<Argument>& args) {
  std::vector<report::NamedLog> logs;
  const Argument* html = nullptr;
  std::vector<const Argument*> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].text == "--html") {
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
  for (const Argument* file : files) {
    std::string bytes;
    if (!ReadBounded(file->path, &bytes)) {
      Complain(file->text + ": cannot be read");
      status = 1;
      continue;
    }
    report::LogFile log = report::ReadLog(bytes);
    if (!log.error.empty()) {
      Complain(file->text + ":" + std::to_string(log.errorLine) + ": " + log.error);
      status = 1;
      continue;
    }
    logs.push_back({file->text, std::move(log)});
  }
  const std::string summary = report::TextSummary(logs, ColourWanted());
  WriteUtf8(stdout, summary);
  if (html != nullptr) {
    std::ofstream out(html->path, std::ios::binary | std::ios::trunc);
    const std::string page = report::HtmlReport(logs);
    out.write(page.data(), static_cast<std::streamsize>(page.size()));
    if (!out) {
      Complain(html->text + ": cannot be written");
      status = 1;
    }
  }
  return status;
}

int Guarded(const std::vector<Argument>& args) {
  try {
    return Run(args);
  } catch (const std::exception& error) {
    // Not Complain: the memory it takes may be what ran out. what() is ASCII.
    std::fprintf(stderr, "conncheck-report: %s\n", error.what());
    return 70;
  }
}

}  // namespace

#ifdef _WIN32
// Wide arguments: a file name in letters outside the ANSI code page stays whole.
int wmain(int argc, wchar_t* argv[]) {
  LoadLibrariesFromSystemOnly();  // before anything can load a DLL
  std::vector<Argument> args;
  for (int i = 1; i < argc; ++i) {
    const auto* wide = reinterpret_cast<const char16_t*>(argv[i]);
    args.push_back({Utf16ToUtf8ForDisplay(wide), std::filesystem::path(argv[i])});
  }
  return Guarded(args);
}
#else
int main(int argc, char* argv[]) {
  std::vector<Argument> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back({argv[i], std::filesystem::path(argv[i])});
  }
  return Guarded(args);
}
#endif
