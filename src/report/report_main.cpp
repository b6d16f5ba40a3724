// conncheck-report: shows returned conncheck logs at a glance (Usage() below lists its options).
//
// Prints a summary of every run of every log, or with --json the same as one JSON document
// (docs/report.schema.json) for scripts; with --html, also writes one self-contained HTML page
// with the same table and a timing picture. A folder is read as the logs in it and its
// subfolders, in name order: every regular file whose first lines are a conncheck log's, whatever
// its name; the others are counted in one line, and a folder with no log at all is an error. Given
// more than one run, an overview comes first (causes by count, a line per run); --overview shows it
// alone and holds only a small summary of each run, so thousands of logs fit in little memory.
// Where two runs come from one machine (appended in one log, or --compare OLD NEW), "What changed"
// follows the overview.
//
// A file that cannot be read or is no conncheck log gets one line on standard error, and in the
// JSON an entry with its error in its place; the others are still reported, and the exit status
// is 1. Each file is read as it was when opened: one that grew meanwhile (a log still being
// written) is shown so, with a line; one that became shorter is refused, as what was read may mix
// two versions of it. Nothing in a folder is followed through a symbolic link that leads out of it,
// and no link to a folder is followed at all (a loop reads as a line, not forever). Only regular
// files are read, never waited for (a FIFO's open would wait for a writer): a file named that is
// a link is refused, and a folder's file is opened from the folder as it was listed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/compare.h"
#include "report/diagnosis.h"
#include "report/overview.h"
#include "report/report.h"
#include "report/report_json.h"
#include "shared/files.h"
#include "shared/platform.h"
#include "shared/terminal.h"
#include "shared/text.h"

namespace {

namespace fs = std::filesystem;

// One line on standard error, through WriteUtf8: a file's name in it may hold letters outside
// the console's code page, and control characters, which are shown, not obeyed.
void Complain(const std::string& text) {
  WriteUtf8(stderr, "conncheck-report: " + ShownText(text) + "\n");
}

constexpr std::string_view kUsage =
    "usage: conncheck-report [OPTION]... LOG|FOLDER...\n"
    "       conncheck-report [OPTION]... --compare OLD NEW [LOG|FOLDER]...\n"
    "\n"
    "Shows the runs of returned conncheck logs: each log named, and every file in a folder\n"
    "named and its subfolders that is a conncheck log, whatever its name. Given more than one\n"
    "run, an overview comes first: the causes by how many runs share them, then one line per\n"
    "run.\n"
    "\n"
    "  --json             the report as one JSON document; its schema is report.schema.json,\n"
    "                     beside this program in its package, docs/report.schema.json in\n"
    "                     the source\n"
    "  --html FILE        also write the report as one HTML page to FILE\n"
    "  --overview         the overview alone, without each run's table, for many logs\n"
    "  --csv FILE         also write the overview to FILE as CSV, one row per run\n"
    "  --compare OLD NEW  what changed from the last run of log OLD to the last of log NEW,\n"
    "                     taken in the order they started; with --overview, the comparison\n"
    "                     alone, without each run's table\n"
    "  --help             print this and exit\n"
    "  --version          print the version and exit\n"
    "  --                 what follows are logs and folders, even if named with a leading -\n";

int Usage() {
  WriteUtf8(stderr, std::string(kUsage));
  return 64;
}

struct Options {
  bool json = false;
  bool overviewOnly = false;
  const ProgramArgument* html = nullptr;
  const ProgramArgument* csv = nullptr;
  const ProgramArgument* compareOld = nullptr;
  const ProgramArgument* compareNew = nullptr;
  std::vector<const ProgramArgument*> inputs;
};

// The exit status when the arguments end the program (help, version, a mistake); none to run.
std::optional<int> Parse(std::span<const ProgramArgument> args, Options* options) {
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i].text;
    const auto value = [&](const ProgramArgument** into) {
      if (i + 1 >= args.size()) {
        Complain(arg + " needs a value");
        return false;
      }
      *into = &args[++i];
      return true;
    };
    if (optionsEnd || arg.empty() || arg[0] != '-') {
      options->inputs.push_back(&args[i]);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--help") {
      WriteUtf8(stdout, std::string(kUsage));
      return 0;
    } else if (arg == "--version") {
      WriteUtf8(stdout, "conncheck-report " CONNCHECK_VERSION "\n");
      return 0;
    } else if (arg == "--json") {
      options->json = true;
    } else if (arg == "--overview") {
      options->overviewOnly = true;
    } else if (arg == "--html") {
      if (!value(&options->html)) {
        return Usage();
      }
    } else if (arg == "--csv") {
      if (!value(&options->csv)) {
        return Usage();
      }
    } else if (arg == "--compare") {
      if (i + 2 >= args.size()) {
        Complain("--compare needs two logs, OLD and NEW");
        return Usage();
      }
      options->compareOld = &args[++i];
      options->compareNew = &args[++i];
    } else {
      Complain("unknown option " + arg + " (a file named so: put -- before it)");
      return Usage();
    }
  }
  if (options->inputs.empty() && options->compareOld == nullptr) {
    return Usage();
  }
  return std::nullopt;
}

// A path as UTF-8, as the views name files.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// One name before another in a folder's order: A-Z as a-z first, so that "Site-B" follows
// "site-a" as a desk on Windows sees them; then byte by byte, so that no two names are equal.
bool NameBefore(std::string_view a, std::string_view b) {
  const auto folded = [](char c) { return static_cast<unsigned char>(AsciiLower(c)); };
  const auto less = [&](char x, char y) { return folded(x) < folded(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less)) {
    return true;
  }
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), less)) {
    return false;
  }
  return a < b;
}

// One path under a folder before another, name by name (each as NameBefore orders them): a
// folder's own files and its subfolders' in one order.
bool PathBefore(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const std::size_t aEnd = std::min(a.find(kPathSeparator), a.size());
    const std::size_t bEnd = std::min(b.find(kPathSeparator), b.size());
    const std::string_view aName = a.substr(0, aEnd), bName = b.substr(0, bEnd);
    if (aName != bName) {
      return NameBefore(aName, bName);
    }
    a.remove_prefix(std::min(aEnd + 1, a.size()));
    b.remove_prefix(std::min(bEnd + 1, b.size()));
  }
  return a.empty() && !b.empty();
}

// `path` lies inside `root` (both canonical).
bool Inside(const fs::path& path, const fs::path& root) {
  const fs::path relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

struct Input {
  std::string name;
  // As the system's text, not a path: a path holds each of its names again, which for a file
  // thousands of folders deep is thousands of strings.
  fs::path::string_type path;
  // The folder a listing found it in, which must still stand when it is read; none for a file
  // named on the command line.
  std::optional<FolderIdentity> folder;
};

// Every regular file under `root`, whatever its name (a desk saves attachments under names of
// its own), in name order, named by its path under the folder with the system's separator (a
// backslash on Windows, where a desk pastes it into Explorer or a prompt; a slash on Linux): the
// reader tells the logs among them by their first lines. A folder that cannot be listed, and a
// link that leads to a folder or out of `root`, get a line and are left out; what is no regular
// file (a FIFO, a device) is counted in `notFiles`. Links to folders are never followed, so a
// loop ends. Returns the folders and links it could not take as refused files.
void Walk(const ProgramArgument& root, std::vector<Input>* inputs,
          std::vector<report::RefusedFile>* refused, std::size_t* notFiles) {
  std::error_code error;
  const fs::path canonicalRoot = fs::canonical(root.path, error);
  struct Found {
    std::string relative;  // UTF-8, its names apart by kPathSeparator
    fs::path::string_type full;
    std::optional<FolderIdentity> folder;
  };
  std::vector<Found> found;
  std::size_t others = 0;
  std::vector<fs::path> folders = {root.path};
  const auto refuse = [&](const fs::path& path, const std::string& why) {
    const std::string name = Utf8(path.lexically_relative(root.path));
    Complain(root.text + ": " + name + ": " + why);
    refused->push_back({ShownText(name), why, 0});
  };
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    // Taken before the listing: a file is read later only from this very folder.
    const std::optional<FolderIdentity> listed = IdentityOfFolder(folder);
    fs::directory_iterator it(folder, error);
    if (error) {
      refuse(folder, "cannot be read (" + error.message() + ")");
      continue;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
      const fs::path& path = it->path();
      const fs::file_status status = it->symlink_status(error);
      if (error == std::errc::no_such_file_or_directory) {
        error.clear();  // gone since the listing (a writer's temporary file renamed): not there
        continue;
      }
      if (error) {
        refuse(path, "cannot be read (" + error.message() + ")");
        error.clear();
        continue;
      }
      if (fs::is_symlink(status)) {
        std::error_code targetError;
        const fs::path target = fs::canonical(path, targetError);
        if (targetError) {
          refuse(path, "a link that leads nowhere (" + targetError.message() + "), not followed");
        } else if (fs::is_directory(target, targetError)) {
          refuse(path, "a link to a folder, not followed");
        } else if (!Inside(target, canonicalRoot)) {
          refuse(path, "a link out of the folder, not followed");
        } else if (fs::is_regular_file(target, targetError)) {
          // Read at the link's target, which is no link: named by the link.
          found.push_back({Utf8(path.lexically_relative(root.path)), target.native(),
                           IdentityOfFolder(target.parent_path())});
        } else {
          ++others;
        }
      } else if (fs::is_directory(status)) {
        folders.push_back(path);
      } else if (fs::is_regular_file(status)) {
        found.push_back({Utf8(path.lexically_relative(root.path)), path.native(), listed});
      } else {
        ++others;
      }
    }
    if (error) {
      refuse(folder, "could not be read to its end (" + error.message() + ")");
      error.clear();
    }
  }
  // Name order, the same in both builds whatever order the system lists a folder in (NTFS by
  // its own case-folded order, Linux and Wine's view of it in no order at all): folder by folder,
  // each name compared with A-Z as a-z, as Windows' Explorer lists them, then byte by byte.
  std::vector<std::size_t> order(found.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&found](std::size_t a, std::size_t b) {
    return PathBefore(found[a].relative, found[b].relative);
  });
  for (const std::size_t i : order) {
    inputs->push_back(
        {std::move(found[i].relative), std::move(found[i].full), std::move(found[i].folder)});
  }
  *notFiles = others;
}

// What a file's status says of its content, to see that it changed while it was read.
struct Stamp {
  std::uintmax_t size = 0;
  fs::file_time_type written{};
  bool operator==(const Stamp&) const = default;
};
std::optional<Stamp> StampOf(const fs::path& path) {
  std::error_code error;
  Stamp stamp{fs::file_size(path, error), {}};
  if (error) {
    return std::nullopt;
  }
  stamp.written = fs::last_write_time(path, error);
  return error ? std::nullopt : std::optional(stamp);
}

std::uint64_t Hash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const char c : text) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return hash;
}

// What the views say of a file that was not read, as ReadFileAsOpened refused it.
std::string RefusalText(FileRefusal refusal) {
  switch (refusal) {
    case FileRefusal::kLink:
      return "a link, not followed";
    case FileRefusal::kNotRegular:
      return "not a regular file (a FIFO, a pipe, a device or a folder), not read";
    case FileRefusal::kFolderChanged:
      return "its folder was replaced after it was listed, not read";
    case FileRefusal::kNone:
      break;
  }
  return "cannot be read";
}

// A log's last run, for --compare: its facts and its view, and the log the facts point into.
struct LastRun {
  std::unique_ptr<report::LogFile> log;
  report::RunFacts facts;
  report::RunView view;
};

// Reads the logs one at a time into what the overview needs of them, each run's summary, and
// keeps of each log only what reading it again takes (its name and path, and a hash of the bytes
// read): the full report's views are made by Show, a log at a time, after the overview, so memory
// holds the summaries and one log, not every log.
class Reader {
 public:
  // `sections`: the runs' sections are to be shown (the full report), which the overview's
  // lines link to.
  explicit Reader(bool sections) : sections_(sections) {}

  // Reads one file; gives its last run when asked to (for --compare).
  std::optional<LastRun> Read(const Input& input, bool wantLastRun = false) {
    std::string bytes;
    auto owned = std::make_unique<report::LogFile>();
    report::LogFile& log = *owned;
    const std::optional<Stamp> before = StampOf(input.path);
    // As the file was when opened, but never much more than the reader takes: a larger file is
    // refused by the reader without being held in memory whole.
    const FileSnapshot read =
        ReadFileAsOpened(input.path, report::kMaxLogBytes, &bytes, {}, input.folder);
    if (input.folder && read.result != FileRead::kCannotRead && !report::StartsLikeLog(bytes)) {
      ++notLogs_;  // a folder's other file: counted, not refused
      return std::nullopt;
    }
    Again again{input, bytes.size(), Hash(bytes), {}, 0};
    if (read.result == FileRead::kCannotRead) {
      log.error = RefusalText(read.refusal);
      if (read.error) {
        log.error += " (" + read.error.message() + ")";
      }
      Complain(input.name + ": " + log.error);
    } else if (read.change == FileChange::kShrank) {
      // What was read may be the start of one version and the rest of another: no run of it is
      // shown as if it were the log.
      log.error = "became shorter while it was read (" + std::to_string(read.sizeWhenOpened) +
                  " bytes when opened, " + std::to_string(bytes.size()) +
                  " read): not shown; read it again when nothing writes to it";
      Complain(input.name + ": " + log.error);
    } else if (log = report::ReadLog(bytes); !log.error.empty()) {
      Complain(input.name + ":" + std::to_string(log.errorLine) + ": " + log.error);
    } else if (read.change == FileChange::kGrew) {
      // A log still being written (the checker appends its next run): what it held when opened
      // is what its writer had written by then, its last line perhaps cut, as a run cut short.
      Complain(input.name + ": grew while it was read; shown as it was when opened, its first " +
               std::to_string(read.sizeWhenOpened) + " bytes");
    } else if (before != StampOf(input.path)) {
      // Written to at the same size (or just before the open): the bytes read are one moment's.
      Complain(input.name + ": changed while it was read; shown as it was read");
    }
    bytes = std::string();
    std::optional<LastRun> last;
    if (!log.error.empty()) {
      status_ = 1;
      refused_.push_back({ShownText(input.name), log.error, log.errorLine});
      again.error = log.error;
      again.errorLine = log.errorLine;
    } else {
      ++logs_;
      last = Summarise(input.name, log, wantLastRun);
      if (last) {
        last->log = std::move(owned);
      }
    }
    if (sections_) {
      again_.push_back(std::move(again));
    }
    return last;
  }

  // Reads each log again, in the order read, and gives `show` its views, one log at a time. A
  // log is shown as it was first read, its first bytes as many as then: one whose bytes are no
  // longer those (written again between the two reads) is shown as refused, with a line.
  template <typename Show>
  void ShowEach(Show show) {
    for (Again& again : again_) {
      report::NamedLog named{again.input.name, {}};
      named.log.error = std::move(again.error);
      named.log.errorLine = again.errorLine;
      if (named.log.error.empty()) {
        std::string bytes;
        const FileSnapshot read = ReadFileAsOpened(again.input.path, report::kMaxLogBytes, &bytes,
                                                   {}, again.input.folder);
        if (read.result != FileRead::kCannotRead && bytes.size() >= again.size) {
          bytes.resize(again.size);
        }
        if (read.result == FileRead::kCannotRead || bytes.size() != again.size ||
            Hash(bytes) != again.hash) {
          named.log.error =
              "changed after it was first read (the overview counts it as it was then): not "
              "shown; read it again when nothing writes to it";
          Complain(again.input.name + ": " + named.log.error);
          status_ = 1;
        } else {
          named.log = report::ReadLog(bytes);
        }
      }
      again = {};
      report::LogView view = report::ViewOfLog(named.name, named.log);
      named = {};  // the view holds all that is shown
      show(view);
    }
    again_ = {};
  }

  void Add(report::Comparison comparison) { changes_.push_back(std::move(comparison)); }
  void Refuse(report::RefusedFile file) {
    status_ = 1;
    refused_.push_back(std::move(file));
  }

  std::size_t RunsRead() const { return summaries_.size() + duplicates_; }
  std::size_t LogsRead() const { return logs_; }
  std::size_t NotLogs() const { return notLogs_; }
  std::size_t Refused() const { return refused_.size(); }
  void FailWith(int status) { status_ = status; }
  int status() const { return status_; }
  const std::vector<report::Comparison>& changes() const { return changes_; }
  report::Overview TakeOverview() {
    return report::OverviewOf(std::move(summaries_), std::move(refused_), logs_, duplicates_);
  }

 private:
  // Each run's summary, from its facts and diagnosis, worked out once in this reading; the
  // last two runs' views too, for what changed between them and for --compare (`wantLastRun`),
  // which get the last.
  std::optional<LastRun> Summarise(const std::string& name, const report::LogFile& log,
                                   bool wantLastRun) {
    const std::vector<report::Run>& runs = log.runs;
    std::optional<report::RunFacts> previousFacts, lastFacts;
    std::optional<report::RunView> previousView, lastView;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const report::Run& run = runs[i];
      report::RunFacts facts = report::FactsOf(run);
      report::Diagnosis diagnosis = report::Diagnose(facts);
      Count(name, facts, diagnosis);
      const bool compared = runs.size() >= 2 || wantLastRun;
      if (compared && i + 2 >= runs.size()) {
        previousFacts = std::move(lastFacts);
        previousView = std::move(lastView);
        lastView = report::ViewOf(name, facts, std::move(diagnosis));
        lastFacts = std::move(facts);
      }
    }
    // Two runs appended in one log are one machine's, before and after.
    if (previousFacts && lastFacts &&
        report::RunKey(*previousFacts->run) != report::RunKey(*lastFacts->run)) {
      changes_.push_back(
          report::Compare({name, *previousFacts, *previousView}, {name, *lastFacts, *lastView}));
    }
    if (!wantLastRun || !lastFacts) {
      return std::nullopt;
    }
    return LastRun{nullptr, std::move(*lastFacts), std::move(*lastView)};
  }

  void Count(const std::string& name, const report::RunFacts& facts,
             const report::Diagnosis& diagnosis) {
    const report::Run& run = *facts.run;
    ++section_;
    const auto [at, added] = seen_.try_emplace(Hash(report::RunKey(run)), summaries_.size());
    if (!added) {
      ++duplicates_;
      Complain(name + ": the run started " + run.startStamp + " is the one in " +
               summaries_[at->second].file + ", counted once");
      return;
    }
    report::RunSummary summary = report::SummaryOf(name, facts, diagnosis);
    summary.section = sections_ ? section_ : 0;
    summaries_.push_back(std::move(summary));
  }

  // What reading a log again takes, and what the first read found: its size and hash, or why it
  // was refused.
  struct Again {
    Input input;
    std::size_t size = 0;
    std::uint64_t hash = 0;
    std::string error;
    int errorLine = 0;
  };

  bool sections_;
  int status_ = 0;
  std::size_t notLogs_ = 0;  // a folder's files that do not start as a log
  std::size_t logs_ = 0, duplicates_ = 0, section_ = 0;
  std::vector<Again> again_;
  std::vector<report::RunSummary> summaries_;
  std::vector<report::RefusedFile> refused_;
  std::vector<report::Comparison> changes_;
  std::unordered_map<std::uint64_t, std::size_t> seen_;  // a run's key's hash, its summary
};

bool WriteFile(const ProgramArgument& file, const std::string& text) {
  std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    Complain(file.text + ": cannot be written");
    return false;
  }
  return true;
}

int Run(std::span<const ProgramArgument> args) {
  Options options;
  if (const std::optional<int> status = Parse(args, &options)) {
    return *status;
  }
  Reader reader(!options.overviewOnly);
  if (options.compareOld != nullptr) {
    const std::optional<LastRun> before = reader.Read(
        {options.compareOld->text, options.compareOld->path.native(), std::nullopt}, true);
    const std::optional<LastRun> after = reader.Read(
        {options.compareNew->text, options.compareNew->path.native(), std::nullopt}, true);
    if (before && after) {
      reader.Add(report::Compare({options.compareOld->text, before->facts, before->view},
                                 {options.compareNew->text, after->facts, after->view}));
    } else {
      Complain("--compare: " + (before ? options.compareNew->text : options.compareOld->text) +
               " has no run to compare");
    }
  }
  for (const ProgramArgument* input : options.inputs) {
    std::error_code error;
    if (fs::is_directory(input->path, error)) {
      std::vector<Input> inputs;
      std::vector<report::RefusedFile> refused;
      std::size_t notLogs = 0;
      Walk(*input, &inputs, &refused, &notLogs);
      const std::size_t refusedBefore = reader.Refused();
      for (report::RefusedFile& file : refused) {
        reader.Refuse(std::move(file));
      }
      const std::size_t logsBefore = reader.LogsRead(), notLogsBefore = reader.NotLogs();
      const std::size_t files = inputs.size() + notLogs;
      for (const Input& file : inputs) {
        reader.Read(file);
      }
      notLogs += reader.NotLogs() - notLogsBefore;
      if (notLogs > 0) {
        Complain(input->text + ": " + std::to_string(notLogs) +
                 (notLogs == 1 ? " file is not a conncheck log" : " files are not conncheck logs") +
                 ", left out");
      }
      if (reader.LogsRead() == logsBefore && reader.Refused() == refusedBefore) {
        // A folder that gives nothing to show is a mistake to say, not an empty report.
        Complain(input->text + ": no conncheck log in it (" +
                 (files == 0   ? std::string("no file at all")
                  : files == 1 ? std::string("its one file is not one")
                               : "none of its " + std::to_string(files) + " files is one") +
                 ")");
        reader.FailWith(1);
      }
    } else {
      reader.Read({input->text, input->path.native(), std::nullopt});
    }
  }
  const bool withOverview = options.overviewOnly || reader.RunsRead() > 1;
  const report::Overview overview = reader.TakeOverview();
  // Each log's view made once, whichever of the JSON, the summary and the page are written, and
  // written at once: one log's view is held at a time. A refused log shows in the JSON alone.
  const report::WritePiece toStdout = [](std::string_view piece) {
    WriteUtf8(stdout, std::string(piece));
  };
  std::optional<report::JsonReportWriter> json;
  std::optional<report::TextSummaryWriter> text;
  if (options.json) {
    json.emplace(withOverview ? &overview : nullptr, reader.changes(), !options.overviewOnly,
                 toStdout);
  } else {
    const std::string top = (withOverview ? report::OverviewText(overview) : std::string()) +
                            report::ComparisonsText(reader.changes());
    WriteUtf8(stdout, top);
    if (!options.overviewOnly) {
      text.emplace(EnableEscapeColours(stdout), toStdout, !top.empty(), TerminalColumns(stdout));
    }
  }
  std::optional<std::ofstream> page;
  std::optional<report::HtmlReportWriter> html;
  if (options.html != nullptr) {
    page.emplace(options.html->path, std::ios::binary | std::ios::trunc);
    html.emplace((withOverview ? report::OverviewHtml(overview) : std::string()) +
                     report::ComparisonsHtml(reader.changes()),
                 [&page](std::string_view piece) {
                   page->write(piece.data(), static_cast<std::streamsize>(piece.size()));
                 });
  }
  reader.ShowEach([&](const report::LogView& view) {
    if (json) {
      json->Add(view);
    }
    if (text) {
      text->Add(view);
    }
    if (html) {
      html->Add(view);
    }
  });
  if (json) {
    json->Finish();
  }
  int status = reader.status();
  if (html) {
    html->Finish();
    page->close();
    if (!*page) {
      Complain(options.html->text + ": cannot be written");
      status = 1;
    }
  }
  if (options.csv != nullptr && !WriteFile(*options.csv, report::OverviewCsv(overview))) {
    status = 1;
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
