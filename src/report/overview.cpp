/*
 * Turns the diagnosed runs of several logs into one overview, and writes it as plain text, as an
 * HTML section and as CSV. SummaryOf cuts a run down to what the overview shows of it, and RunKey
 * gives a text by which two copies of a run compare equal. OverviewOf then groups the summaries by
 * cause, works out counts, shares and the wording a cause's runs have in common, and sorts the
 * result. The three writers read that finished Overview and change nothing in it. A cause holds
 * its runs as indices into Overview::runs, so that vector must keep its order once OverviewOf has
 * filled it.
 */
#include "report/overview.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "report/html.h"
#include "shared/text.h"

namespace report {

namespace {

// Where a cut may fall inside UTF-8 text: not inside a character.
bool IsLead(char c) {
  // The top two bits of a UTF-8 continuation byte are 10, so masking with 0xC0 leaves 0x80 for it
  // and another value for a byte that begins a character.
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// The shape of sentences that share a beginning of `prefix` bytes and an end of `suffix` bytes.
std::string ShapeOf(const std::string& sentence, std::size_t prefix, std::size_t suffix) {
  // Past this guard the two kept pieces cannot overlap and the subtraction below cannot wrap. An
  // empty sentence returns here too.
  if (prefix + suffix >= sentence.size()) {
    return sentence;  // all the same
  }
  // Cut at character boundaries, the cut inward so no character is split.
  while (prefix > 0 && !IsLead(sentence[prefix])) {
    // sentence[prefix] is the first byte left out. If two sentences differ in the second byte of a
    // character (C3 A9 against C3 A8), the shared C3 is half a character, and stepping back drops
    // it.
    --prefix;
  }
  // The end piece moves the other way, forward: a continuation byte that two different characters
  // happen to share (the A9 of C3 A9 and C4 A9) is dropped from its start.
  std::size_t from = sentence.size() - suffix;
  while (from < sentence.size() && !IsLead(sentence[from])) {
    ++from;
  }
  return sentence.substr(0, prefix) + "\u2026" + sentence.substr(from);
}

// Counts bytes, not characters; ShapeOf mends a count that ends inside a character. `upTo` caps
// the result, so handing in the previous result lets it shrink but not grow.
std::size_t CommonPrefix(const std::string& a, const std::string& b, std::size_t upTo) {
  std::size_t n = 0;
  const std::size_t limit = std::min({a.size(), b.size(), upTo});
  while (n < limit && a[n] == b[n]) {
    ++n;
  }
  return n;
}

// Counts from the ends of both texts, without regard to the common prefix, so the two counts may
// together exceed the sentence; ShapeOf checks for that.
std::size_t CommonSuffix(const std::string& a, const std::string& b, std::size_t upTo) {
  std::size_t n = 0;
  const std::size_t limit = std::min({a.size(), b.size(), upTo});
  while (n < limit && a[a.size() - 1 - n] == b[b.size() - 1 - n]) {
    ++n;
  }
  return n;
}

// Zero takes the plural: "0 runs", "1 run", "2 runs".
std::string Plural(std::size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string CountsText(const RunSummary& run) {
  return std::to_string(run.green) + " green, " + std::to_string(run.red) + " red";
}

std::string Headline(const Overview& overview) {
  std::string text = "Overview: " + Plural(overview.runs.size(), "run", "runs") + " in " +
                     Plural(overview.logs, "log", "logs");
  if (!overview.refused.empty()) {
    text += ", " + Plural(overview.refused.size(), "file", "files") + " not read";
  }
  // Duplicates are not in overview.runs, as the caller hands in their number separately; the first
  // figure of the headline is the runs listed.
  if (overview.duplicates > 0) {
    text += ", " + Plural(overview.duplicates, "run", "runs") + " sent twice counted once";
  }
  return text;
}

// Groups by the product's name and keeps the product as the first run with that name gave it. The
// map's keys may view into `runs`, which outlives it. Shares are of all runs, those without a
// product included: one run in four gives 0.25, and the shares need not add up to 1.
std::vector<ProductCount> ProductsOf(const std::vector<RunSummary>& runs) {
  std::map<std::string_view, ProductCount> byName;
  for (const RunSummary& run : runs) {
    if (run.product) {
      ProductCount& count =
          byName.try_emplace(run.product->name, ProductCount{*run.product}).first->second;
      ++count.count;
    }
  }
  std::vector<ProductCount> products;
  for (auto& [name, count] : byName) {
    count.share = static_cast<double>(count.count) / static_cast<double>(runs.size());
    products.push_back(count);
  }
  // By name already; stable: as many runs stay by name.
  std::stable_sort(products.begin(), products.end(),
                   [](const ProductCount& a, const ProductCount& b) { return a.count > b.count; });
  return products;
}

// "Avast Antivirus (antivirus)", as the overview lists a product.
std::string ProductText(const InspectingProduct& product) {
  return std::string(product.name) + " (" + std::string(product.kind) + ")";
}

// A line of 0 means the refusal concerns no particular line, and the number is left out: "a.log:
// reason" against "a.log:3: reason".
std::string RefusedText(const RefusedFile& refused) {
  return refused.file + (refused.line > 0 ? ":" + std::to_string(refused.line) : std::string()) +
         ": " + refused.error;
}

}  // namespace

// Copies what it needs, so that the overview doesn't hold on to the log's checks. facts.run must
// not be null. The summary's section is not set here; OverviewHtml links a run to its section only
// where that number is above zero.
RunSummary SummaryOf(const std::string& file, const RunFacts& facts, const Diagnosis& diagnosis) {
  const Run& run = *facts.run;
  RunSummary summary;
  summary.file = ShownText(file);
  summary.start = run.startStamp;
  summary.system = ShownText(run.machine.system, kSummarySystemBytes);
  summary.green = facts.green;
  summary.red = facts.red;
  summary.causeId = diagnosis.id;
  summary.sentence = ShownText(diagnosis.sentence, kSummarySentenceBytes);
  summary.product = diagnosis.product;
  return summary;
}

// The file's name is left out, so one run sent in two differently named files gives one key. Each
// check adds its start, its elapsed time and its verdict as a number: a success after 120 ms ends
// in " 120 0", and a time that was not logged reads -1.
std::string RunKey(const Run& run) {
  std::string key = run.startStamp + '\n' + run.machine.system + '\n' + run.machine.program + '\n' +
                    run.machine.dnsServers + '\n' + std::to_string(run.checks.size());
  for (const Check& check : run.checks) {
    key += '\n' + check.startStamp + ' ' + std::to_string(check.elapsedMs) + ' ' +
           std::to_string(static_cast<int>(check.verdict));
  }
  return key;
}

Overview OverviewOf(std::vector<RunSummary> runs, std::vector<RefusedFile> refused,
                    std::size_t logs, std::size_t duplicates) {
  Overview overview;
  overview.runs = std::move(runs);
  overview.refused = std::move(refused);
  overview.logs = logs;
  overview.duplicates = duplicates;
  // The shape: the bytes every sentence of the cause begins and ends with, narrowed run by run.
  struct Shape {
    std::size_t first = 0;  // the run whose sentence the others are compared with
    std::size_t prefix = 0, suffix = 0;
  };
  std::map<std::string, std::size_t> index;  // a cause's place in overview.causes
  std::vector<Shape> shapes;
  for (std::size_t i = 0; i < overview.runs.size(); ++i) {
    const RunSummary& run = overview.runs[i];
    // The place offered is the next free one in overview.causes; for a cause met before,
    // try_emplace keeps the old place. Causes and shapes grow together, so one index serves both.
    const auto [at, added] = index.try_emplace(run.causeId, overview.causes.size());
    if (added) {
      overview.causes.push_back({run.causeId, {}, 0, 0, {}});
      // Starts at the full length, and comparing the first sentence with itself leaves it so. A
      // cause with a single run therefore shows its whole sentence.
      shapes.push_back({i, run.sentence.size(), run.sentence.size()});
    }
    // These references are taken after the push_back calls, which may move the vectors' elements.
    CauseCount& cause = overview.causes[at->second];
    Shape& shape = shapes[at->second];
    const std::string& first = overview.runs[shape.first].sentence;
    // With "3 of 9 checks failed" and "3 of 7 checks failed" the prefix falls from 20 to 5 and the
    // suffix from 20 to 14, and the shape becomes "3 of … checks failed".
    shape.prefix = CommonPrefix(first, run.sentence, shape.prefix);
    shape.suffix = CommonSuffix(first, run.sentence, shape.suffix);
    ++cause.count;
    cause.runs.push_back(i);
  }
  // Zero without runs, but then there are no causes either and nothing is divided by it.
  const double total = static_cast<double>(overview.runs.size());
  for (std::size_t c = 0; c < overview.causes.size(); ++c) {
    // shapes[c] belongs to causes[c] only until the causes are sorted below, so the shapes must be
    // written first.
    CauseCount& cause = overview.causes[c];
    cause.share = static_cast<double>(cause.count) / total;
    cause.shape =
        ShapeOf(overview.runs[shapes[c].first].sentence, shapes[c].prefix, shapes[c].suffix);
    // By start; stamps are "YYYY-MM-DD HH:MM:SS", which sort as text. Stable: reading order.
    std::stable_sort(cause.runs.begin(), cause.runs.end(), [&](std::size_t a, std::size_t b) {
      return overview.runs[a].start < overview.runs[b].start;
    });
  }
  std::stable_sort(overview.causes.begin(), overview.causes.end(),
                   [](const CauseCount& a, const CauseCount& b) {
                     // Ids are unique here, so causes with equal counts get a fixed order whatever
                     // order the logs were read in.
                     return a.count != b.count ? a.count > b.count : a.id < b.id;
                   });
  overview.products = ProductsOf(overview.runs);
  return overview;
}

std::string ShareText(double share) {
  const double percent = share * 100;
  // A share that would round to 0% is written "<1%": 0.004 is 0.4 percent. From 0.5 percent on,
  // lround gives at least 1. Rounded shares may not add up to 100: three thirds show as 33% each.
  if (percent > 0 && percent < 0.5) {
    return "<1%";
  }
  return std::to_string(static_cast<long long>(std::lround(percent))) + "%";
}

std::string OverviewText(const Overview& overview) {
  std::string out = Headline(overview) + "\n";
  if (!overview.causes.empty()) {
    out += "Causes, most runs first:\n";
    // A first pass finds the widest count and id, and the second pads to them.
    std::size_t countWidth = 0, idWidth = 0;
    for (const CauseCount& cause : overview.causes) {
      countWidth = std::max(countWidth, std::to_string(cause.count).size());
      idWidth = std::max(idWidth, TextWidth(cause.id));
    }
    for (const CauseCount& cause : overview.causes) {
      const std::string count = std::to_string(cause.count);
      const std::string share = ShareText(cause.share);
      // Counts and shares are aligned right by the spaces put before them. Four is the length of
      // "100%", so "33%" gets one space; the min keeps the unsigned subtraction from wrapping.
      out += "  " + std::string(countWidth - count.size(), ' ') + count + " " +
             std::string(4 - std::min<std::size_t>(4, share.size()), ' ') + share + "  " +
             PadText(cause.id, idWidth) + "  " + cause.shape + "\n";
    }
  }
  if (!overview.products.empty()) {
    out += "Inspecting products the causes name, most runs first:\n";
    std::size_t countWidth = 0;
    for (const ProductCount& product : overview.products) {
      countWidth = std::max(countWidth, std::to_string(product.count).size());
    }
    for (const ProductCount& product : overview.products) {
      const std::string count = std::to_string(product.count);
      const std::string share = ShareText(product.share);
      out += "  " + std::string(countWidth - count.size(), ' ') + count + " " +
             std::string(4 - std::min<std::size_t>(4, share.size()), ' ') + share + "  " +
             ProductText(product.product) + "\n";
    }
  }
  // The run lines' columns line up across all causes.
  std::size_t fileWidth = 0, startWidth = 0, systemWidth = 0, countsWidth = 0;
  for (const RunSummary& run : overview.runs) {
    fileWidth = std::max(fileWidth, TextWidth(run.file));
    startWidth = std::max(startWidth, TextWidth(run.start));
    systemWidth = std::max(systemWidth, TextWidth(run.system));
    // size() will do for the counts, which are plain ASCII; the other columns may hold wider text
    // and are measured by TextWidth.
    countsWidth = std::max(countsWidth, CountsText(run).size());
  }
  for (const CauseCount& cause : overview.causes) {
    out += "\n" + cause.id + ", " + Plural(cause.count, "run", "runs") + ":\n";
    for (const std::size_t i : cause.runs) {
      const RunSummary& run = overview.runs[i];
      out += "  " + PadText(run.file, fileWidth) + "  " + PadText(run.start, startWidth) + "  " +
             PadText(run.system.empty() ? "-" : run.system, systemWidth) + "  " +
             PadText(CountsText(run), countsWidth) + "  " + run.causeId + ": " + run.sentence +
             "\n";
    }
  }
  if (!overview.refused.empty()) {
    out += "\nNot read:\n";
    for (const RefusedFile& refused : overview.refused) {
      out += "  " + RefusedText(refused) + "\n";
    }
  }
  return out;
}

// A file's name on the page, breakable only after its separators (/ \\ - _ .), so that a narrow
// column wraps "log_linux-partial.txt" as "log_linux-" "partial.txt", never letter by letter.
std::string NameHtml(const std::string& name) {
  std::string out;
  for (const char c : name) {
    // Each character is escaped before the tag is added, so the tag itself stays markup. The
    // separators are ASCII, so a break does not fall inside a UTF-8 character.
    out += HtmlText(std::string(1, c));
    if (c == '/' || c == '\\' || c == '-' || c == '_' || c == '.') {
      out += "<wbr>";
    }
  }
  return out;
}

std::string OverviewHtml(const Overview& overview) {
  std::string out = "<section class=\"overview\" id=\"overview\">\n<h2>" +
                    HtmlText(Headline(overview)) + "</h2>\n";
  if (!overview.causes.empty()) {
    out +=
        "<div class=\"scroll\"><table class=\"causes\">\n<tr class=\"head\"><th>cause</th>"
        "<th>runs</th><th>share</th><th></th></tr>\n";
    for (const CauseCount& cause : overview.causes) {
      // The cause's id serves three times: in this link, as the id of the heading further down
      // that it leads to, and as a class of the bar. The bar's width takes the unrounded share, so
      // one that reads "<1%" still has a width.
      out += "<tr><td><a href=\"#cause-" + HtmlText(cause.id) + "\">" + HtmlText(cause.id) +
             "</a><br>" + HtmlText(cause.shape) + "</td><td class=\"n\">" +
             std::to_string(cause.count) + "</td><td class=\"n\">" +
             HtmlText(ShareText(cause.share)) + "</td><td class=\"share\"><div class=\"causebar " +
             HtmlText(cause.id) + "\" style=\"width:" + std::to_string(cause.share * 100) +
             "%\" title=\"" + std::to_string(cause.count) + "\"></div></td></tr>\n";
    }
    out += "</table></div>\n";
  }
  if (!overview.products.empty()) {
    out +=
        "<div class=\"scroll\"><table class=\"products\">\n<tr class=\"head\"><th>inspecting "
        "product</th><th>runs</th><th>share</th></tr>\n";
    for (const ProductCount& product : overview.products) {
      out += "<tr><td>" + HtmlText(ProductText(product.product)) + "</td><td class=\"n\">" +
             std::to_string(product.count) + "</td><td class=\"n\">" +
             HtmlText(ShareText(product.share)) + "</td></tr>\n";
    }
    out += "</table></div>\n";
  }
  for (const CauseCount& cause : overview.causes) {
    // The cause's sentence stands once, in the causes' table above; a run's row gives its own
    // words only where they differ from it (other hosts, another proxy).
    out += "<h3 id=\"cause-" + HtmlText(cause.id) + "\">" + HtmlText(cause.id) + ", " +
           HtmlText(Plural(cause.count, "run", "runs")) +
           "</h3>\n<div class=\"scroll\"><table class=\"runs\">\n<tr class=\"head\"><th>log</th>"
           "<th>start</th><th>system</th><th>green</th><th>red</th><th>its own words</th></tr>\n";
    for (const std::size_t i : cause.runs) {
      const RunSummary& run = overview.runs[i];
      const std::string file = NameHtml(run.file);
      // When all sentences of a cause are alike, its shape is that sentence and the last cell
      // stays empty. Once they differ, the shape holds an ellipsis and the rows give their
      // sentences in full.
      out +=
          "<tr><td class=\"file\">" +
          (run.section > 0 ? "<a href=\"#run-" + std::to_string(run.section) + "\">" + file + "</a>"
                           : file) +
          "</td><td>" + HtmlText(run.start) + "</td><td>" +
          HtmlText(run.system.empty() ? "-" : run.system) + "</td><td class=\"n\">" +
          std::to_string(run.green) + "</td><td class=\"n\">" + std::to_string(run.red) +
          "</td><td>" + (run.sentence == cause.shape ? std::string() : HtmlText(run.sentence)) +
          "</td></tr>\n";
    }
    out += "</table></div>\n";
  }
  if (!overview.refused.empty()) {
    out += "<h3>Not read</h3>\n<ul class=\"refused\">";
    for (const RefusedFile& refused : overview.refused) {
      out += "<li>" + HtmlText(RefusedText(refused)) + "</li>";
    }
    out += "</ul>\n";
  }
  out += "</section>\n";
  return out;
}

// Makes one CSV field. The apostrophe comes first and the quoting second, so that it ends up
// inside the quotes: =1+1,"a" becomes "'=1+1,""a""".
std::string CsvField(std::string_view text) {
  std::string field;
  // A spreadsheet skips white space before a formula (a tab, from a folder's name, as well), so
  // the apostrophe goes before it too.
  const std::size_t first = text.find_first_not_of(" \t\r\n\v\f");
  // Text that is empty or all white space has no first character and gets no apostrophe. A leading
  // minus counts as a formula's start, which is why the run counts are written without this
  // function.
  if (first != text.npos && std::string_view("=+-@").find(text[first]) != std::string_view::npos) {
    field += '\'';
  }
  field += text;
  // Only a comma, a quote or a line end makes quotes necessary; other text goes out as it is.
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    return field;
  }
  std::string quoted = "\"";
  for (const char c : field) {
    quoted += c;
    // Inside a quoted field a quote is written twice, or it would end the field.
    if (c == '"') {
      quoted += '"';
    }
  }
  return quoted + "\"";
}

std::string OverviewCsv(const Overview& overview) {
  // The byte-order mark tells a spreadsheet that the text is UTF-8. It stands in a literal of its
  // own because a hex escape takes in all hex digits that follow, and the f of "file" is one.
  std::string out =
      "\xEF\xBB\xBF"
      "file,start,system,green,red,cause,sentence,product,product kind\r\n";
  // By cause and time, as the overview lists them.
  for (const CauseCount& cause : overview.causes) {
    for (const std::size_t i : cause.runs) {
      const RunSummary& run = overview.runs[i];
      // A run without a product still writes both product fields, empty, so each row has the
      // header's nine columns.
      out += CsvField(run.file) + "," + CsvField(run.start) + "," + CsvField(run.system) + "," +
             std::to_string(run.green) + "," + std::to_string(run.red) + "," +
             CsvField(run.causeId) + "," + CsvField(run.sentence) + "," +
             CsvField(run.product ? run.product->name : "") + "," +
             CsvField(run.product ? run.product->kind : "") + "\r\n";
    }
  }
  return out;
}

}  // namespace report
