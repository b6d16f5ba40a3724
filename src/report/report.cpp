#include "report/report.h"
#include "report/html.h"
#include "report/overview.h"
#include "shared/terminal.h"
#include "shared/text.h"

#include <algorithm>

namespace report {

namespace {

// The sentence on a log's runs that were counted, not read.
std::string LeftOutSentence(const LogView& log) {
  return ShownText(log.name) + ": " + std::to_string(log.runsLeftOut) +
         " more runs not shown (only the first " + std::to_string(kMaxRuns) + " of a file are)";
}

// The views' words around the diagnosis and the shared why-lines, the same in both.
constexpr std::string_view kAdviceLead = "What to do: ";
// Over the odd checks no cause explains: "red" where every one of them is.
std::string_view UnexplainedHeading(const Diagnosis& diagnosis) {
  return diagnosis.unexplainedGreen ? "Also odd, not explained above:"
                                    : "Also red, not explained above:";
}
constexpr std::string_view kSharedWhyHeading = "Why, lines the same under several checks:";

std::string Escape(const std::string& text) {
  return HtmlText(text);
}

// A cause's id after its sentence, quietly, as " (id: tls-inspection)": the word the overview
// and the JSON name the cause by, the same in every version, which a desk's scripts key on;
// nothing where there is none.
std::string IdText(const std::string& id) {
  return id.empty() ? std::string() : " (id: " + id + ")";
}

// The id of the i-th "also" line, or none where the diagnosis lacks it.
std::string AlsoId(const Diagnosis& diagnosis, std::size_t i) {
  return i < diagnosis.alsoIds.size() ? diagnosis.alsoIds[i] : std::string();
}

// The same on the page: greyed, so that the sentence stays what is read first.
std::string IdHtml(const std::string& id) {
  // The blank that IdText puts in front is dropped by substr(1) and written before the span
  // instead, so that the greyed part begins at the bracket.
  return id.empty() ? std::string()
                    : " <span class=\"id\">" + Escape(IdText(id).substr(1)) + "</span>";
}

// The count comes from the list and the rest from checksText as it stands, so the two have to
// describe the same checks. Both formats use this line, and the page escapes it afterwards.
std::string SharedChecksText(const SharedWhy& shared) {
  return std::to_string(shared.checks.size()) + " checks, " + shared.checksText;
}

// The text cut to `width` characters, its last three "...", or whole when it fits: never inside
// a character.
std::string Cut(const std::string& text, std::size_t width) {
  if (TextWidth(text) <= width) {
    return text;
  }
  constexpr std::string_view kMark = "...";
  const std::size_t keep = width > kMark.size() ? width - kMark.size() : 0;
  std::size_t characters = 0;
  std::size_t end = 0;
  for (; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && characters++ == keep) {
      break;
    }
  }
  return text.substr(0, end) + std::string(kMark);
}

// The text cut to `width` characters in its middle, "..." in place of what is left out, or whole
// when it fits: an address keeps its host and its end (a tile request's place and tile), never
// cut inside a character.
std::string CutMiddle(const std::string& text, std::size_t width) {
  constexpr std::string_view kMark = "...";
  const std::size_t total = TextWidth(text);
  if (total <= width || width <= kMark.size() + 2) {
    return total <= width ? text : Cut(text, width);
  }
  const std::size_t head = (width - kMark.size() + 1) / 2;
  const std::size_t tail = width - kMark.size() - head;
  // Byte offsets of the head's end and the tail's start, by characters.
  std::size_t characters = 0, headEnd = text.size(), tailStart = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
      continue;
    }
    if (characters == head) {
      headEnd = i;
    }
    if (characters == total - tail) {
      tailStart = i;
    }
    ++characters;
  }
  return text.substr(0, headEnd) + std::string(kMark) + text.substr(tailStart);
}

// The table's titles where it is narrowed to a terminal: the times' unit said once, below.
constexpr std::array<std::string_view, kColumnCount> kNarrowTitles = {
    "#", "check", "verdict", "HTTP", "connect", "TLS", "wait", "total", "size", "code"};
constexpr std::string_view kNarrowUnits = "connect, TLS, wait, total: milliseconds";
// The least of the check a narrowed row keeps.
constexpr std::size_t kNarrowCheckWidth = 20;

// One key of the waterfall's legend: its colour and its words, kept on one line, so that a narrow
// page never wraps a colour away from what it stands for.
std::string LegendKey(const std::string& phase, const std::string& words) {
  return "<span class=\"key\"><span class=\"" + phase + "\"></span>" + words + "</span>";
}

// The blanks before a column: two, one between the numbers of a narrowed table.
std::size_t GapBefore(std::size_t column, bool narrow) {
  return column == 0 ? 0 : narrow && column > kVerdictColumn ? 1 : 2;
}

// The table's width with these columns' widths.
std::size_t TableWidth(const std::array<std::size_t, kColumnCount>& width, std::size_t columns,
                       bool narrow) {
  std::size_t total = 0;
  for (std::size_t c = 0; c < columns; ++c) {
    total += width[c] + GapBefore(c, narrow);
  }
  return total;
}

}  // namespace

std::string TextOfRun(const RunView& view, bool colour, std::size_t columns) {
  std::string out;
  out += view.heading + "\n";
  for (const std::string& fact : view.machine) {
    out += "  " + fact + "\n";
  }
  if (!view.diagnosis.sentence.empty()) {
    out += "Likely cause: " + view.diagnosis.sentence + IdText(view.diagnosis.id) + "\n";
    for (const std::string& line : view.diagnosis.evidence) {
      out += "  " + line + "\n";
    }
    if (!view.diagnosis.advice.empty()) {
      out += "  " + std::string(kAdviceLead) + view.diagnosis.advice + "\n";
    }
    for (std::size_t i = 0; i < view.diagnosis.also.size(); ++i) {
      out += "also: " + view.diagnosis.also[i] + IdText(AlsoId(view.diagnosis, i)) + "\n";
    }
  }
  if (!view.diagnosis.unexplained.empty()) {
    out += std::string(UnexplainedHeading(view.diagnosis)) + "\n";
    for (const std::string& red : view.diagnosis.unexplained) {
      out += "  " + red + "\n";
    }
  }
  // The cells as the summary shows them, each cut at its column's cap: the columns are as wide
  // as their widest shown cell, and no wider than the cap.
  std::vector<std::array<std::string, kColumnCount>> shown(view.rows.size());
  std::array<std::size_t, kColumnCount> width{};
  for (std::size_t c = 0; c < kColumnCount; ++c) {
    width[c] = TextWidth(std::string(kColumns[c].title));
    for (std::size_t r = 0; r < view.rows.size(); ++r) {
      shown[r][c] = Cut(view.rows[r].cells[c], kCellWidth[c]);
      width[c] = std::max(width[c], TextWidth(shown[r][c]));
    }
  }
  std::array<std::string_view, kColumnCount> titles{};
  for (std::size_t c = 0; c < kColumnCount; ++c) {
    titles[c] = kColumns[c].title;
  }
  // Narrower than the table, a terminal gets the code on a line of its own under its row, short
  // titles, and the check cut in its middle to what is left: no line wraps. The page and the JSON
  // keep every cell whole, and so does a pipe (columns 0), for the scripts that read it.
  std::size_t tableColumns = kColumnCount;
  std::array<std::string, kColumnCount> checks;  // the check as each row shows it
  const bool narrow = columns > 0 && TableWidth(width, kColumnCount, false) > columns;
  // Narrowed, a TLS cell's bundle part goes under its row too: "46.345 (bundle ~24.7)" is
  // "46.345" in the row and "TLS: bundle ~24.7" under it.
  std::vector<std::string> bundles(view.rows.size());
  if (narrow) {
    tableColumns = kCodeColumn;
    for (std::size_t r = 0; r < view.rows.size(); ++r) {
      std::string& tls = shown[r][kTlsColumn];
      const std::size_t at = tls.find(" (bundle ~");
      if (at != std::string::npos && tls.back() == ')') {
        bundles[r] = "TLS: " + tls.substr(at + 2, tls.size() - at - 3);
        tls.resize(at);
      }
    }
    for (std::size_t c = 0; c < kColumnCount; ++c) {
      titles[c] = kNarrowTitles[c];
      width[c] = TextWidth(std::string(titles[c]));
      for (std::size_t r = 0; r < view.rows.size(); ++r) {
        width[c] = std::max(width[c], TextWidth(shown[r][c]));
      }
    }
    const std::size_t others = TableWidth(width, tableColumns, true) - width[kCheckColumn];
    width[kCheckColumn] = std::min(
        width[kCheckColumn], std::max(kNarrowCheckWidth, columns > others ? columns - others : 0));
  }
  const std::size_t codeIndent = width[kNumberColumn] + 2;
  const auto line = [&](const auto& cells, const char* sgr, bool green, const std::string& bundle) {
    std::string text;
    for (std::size_t c = 0; c < tableColumns; ++c) {
      std::string cell(cells[c]);
      if (narrow && c == kCheckColumn) {
        cell = CutMiddle(cell, width[c]);
      }
      // The last column is not padded: no trailing blanks.
      std::string padded =
          c + 1 == tableColumns ? cell : PadText(cell, width[c], kColumns[c].numeric);
      if (c == kVerdictColumn && sgr != nullptr) {
        padded = sgr + padded + kSgrReset;
      }
      text += std::string(GapBefore(c, narrow), ' ') + padded;
    }
    text += "\n";
    // Under the row: its code, but a green row's "0 No error", which says nothing more, and its
    // TLS phase's bundle part.
    std::string under =
        narrow && cells[kCodeColumn] != "-" && !green ? std::string(cells[kCodeColumn]) : "";
    if (!bundle.empty()) {
      under += (under.empty() ? "" : "; ") + bundle;
    }
    if (!under.empty()) {
      text += std::string(codeIndent, ' ') +
              Cut(under, columns > codeIndent ? columns - codeIndent : kCellWidth[kCodeColumn]) +
              "\n";
    }
    return text;
  };
  out += line(titles, nullptr, false, {});
  for (std::size_t r = 0; r < view.rows.size(); ++r) {
    const RowView& row = view.rows[r];
    const char* sgr = !colour                            ? nullptr
                      : row.kind == RowKind::kSuccess    ? kSgrGreen
                      : row.kind == RowKind::kFailed     ? kSgrRed
                      : row.kind == RowKind::kNotReached ? nullptr
                                                         : kSgrYellow;
    out += line(shown[r], sgr, row.kind == RowKind::kSuccess, bundles[r]);
  }
  if (narrow) {
    out += std::string(kNarrowUnits) + "\n";
  }
  for (const std::string* note : {&view.notReached, &view.bundleNote, &view.unreportedNote}) {
    if (!note->empty()) {
      out += *note + "\n";
    }
  }
  if (!view.sharedWhy.empty()) {
    out += std::string(kSharedWhyHeading) + "\n";
    for (const SharedWhy& shared : view.sharedWhy) {
      out += "  " + SharedChecksText(shared) + ":\n";
      for (const std::string& why : shared.lines) {
        out += std::string(width[kNumberColumn] + 4, ' ') + Cut(why, kWhyWidth) + "\n";
      }
    }
  }
  bool first = true;
  for (std::size_t r = 0; r < view.rows.size(); ++r) {
    const RowView& row = view.rows[r];
    if (!row.hasBar || row.kind == RowKind::kSuccess || (row.why.empty() && row.whyShared)) {
      continue;  // green, never reached, or all said in the shared lines
    }
    if (first) {
      out += view.sharedWhy.empty() ? "Why:\n" : "Why, check by check:\n";
      first = false;
    }
    out += PadText(shown[r][kNumberColumn], width[kNumberColumn], true) + "  " +
           shown[r][kCheckColumn] + " (" + shown[r][kVerdictColumn] + ")\n";
    for (const std::string& why : row.why) {
      out += std::string(width[kNumberColumn] + 4, ' ') + Cut(why, kWhyWidth) + "\n";
    }
  }
  return out;
}

std::string HtmlOfRun(const RunView& view) {
  std::string out;
  out += "<section class=\"run\">\n<h2>" + Escape(view.heading) + "</h2>\n";
  if (!view.machine.empty()) {
    out += "<ul class=\"machine\">";
    for (const std::string& fact : view.machine) {
      out += "<li>" + Escape(fact) + "</li>";
    }
    out += "</ul>\n";
  }
  if (!view.diagnosis.sentence.empty()) {
    out += "<div class=\"diagnosis\"><p>" + Escape(view.diagnosis.sentence) +
           IdHtml(view.diagnosis.id) + "</p>";
    if (!view.diagnosis.evidence.empty()) {
      out += "<pre>";
      for (const std::string& line : view.diagnosis.evidence) {
        out += Escape(line) + "\n";
      }
      out += "</pre>";
    }
    if (!view.diagnosis.advice.empty()) {
      out += "<p class=\"advice\">" + Escape(std::string(kAdviceLead)) +
             Escape(view.diagnosis.advice) + "</p>";
    }
    for (std::size_t i = 0; i < view.diagnosis.also.size(); ++i) {
      out += "<p class=\"also\">also: " + Escape(view.diagnosis.also[i]) +
             IdHtml(AlsoId(view.diagnosis, i)) + "</p>";
    }
  }
  if (!view.diagnosis.unexplained.empty()) {
    out += std::string(view.diagnosis.sentence.empty() ? "<div class=\"diagnosis\">" : "") +
           "<p class=\"also\">" + Escape(std::string(UnexplainedHeading(view.diagnosis))) +
           "</p><ul class=\"unexplained\">";
    for (const std::string& red : view.diagnosis.unexplained) {
      out += "<li>" + Escape(red) + "</li>";
    }
    out += "</ul>";
  }
  if (!view.diagnosis.sentence.empty() || !view.diagnosis.unexplained.empty()) {
    out += "</div>\n";
  }
  out += "<div class=\"scroll\"><table>\n<tr class=\"head\">";
  for (const Column& column : kColumns) {
    out += "<th>" + Escape(std::string(column.title)) + "</th>";
  }
  out += "</tr>\n";
  for (const RowView& row : view.rows) {
    out += "<tr class=\"check " + std::string(KindName(row.kind)) + "\">";
    for (std::size_t c = 0; c < kColumnCount; ++c) {
      const Column& column = kColumns[c];
      out += "<td";
      if (column.numeric) {
        out += " class=\"n\"";
      } else if (c == kVerdictColumn) {
        out += " class=\"verdict\"";
      }
      if (column.labelled) {
        // Names the cell where a narrow window shows a row as a list.
        out += " data-label=\"";
        out += Escape(std::string(column.title));
        out += '"';
      }
      out += '>';
      out += Escape(row.cells[c]);
      out += "</td>";
    }
    out += "</tr>\n";
    if (!row.why.empty()) {
      // Why it failed, under its row: libcurl's own words.
      out += "<tr class=\"why\"><td></td><td colspan=\"" + std::to_string(kColumnCount - 1) +
             "\"><pre>";
      for (const std::string& why : row.why) {
        out += Escape(why) + "\n";
      }
      out += "</pre></td></tr>\n";
    }
  }
  out += "</table></div>\n";
  for (const std::string* note : {&view.notReached, &view.bundleNote, &view.unreportedNote}) {
    if (!note->empty()) {
      out += "<p class=\"note\">" + Escape(*note) + "</p>\n";
    }
  }
  if (!view.sharedWhy.empty()) {
    out += "<div class=\"shared\"><p class=\"note\">" + Escape(std::string(kSharedWhyHeading)) +
           "</p>\n";
    for (const SharedWhy& shared : view.sharedWhy) {
      out += "<p class=\"checks\">" + Escape(SharedChecksText(shared)) + "</p><pre>";
      for (const std::string& why : shared.lines) {
        out += Escape(why) + "\n";
      }
      out += "</pre>\n";
    }
    out += "</div>\n";
  }

  // The waterfall: each check a bar on the run's time axis.
  const double axis = view.axisMs;
  out +=
      "<div class=\"waterfall\">\n<div class=\"legend\">seconds from the run's start, "
      "0 to " +
      Fixed(axis / 1000, 3) + ":" + LegendKey("connect", "connect") +
      (view.bundleNote.empty()
           ? LegendKey("tls", "TLS")
           : LegendKey("bundle", "CA bundle (estimate)") + LegendKey("tls", "TLS handshake")) +
      LegendKey("wait", "waiting") + LegendKey("receive", "receiving") +
      (view.unreportedNote.empty()
           ? std::string()
           : LegendKey("unreported", Escape(std::string(kNotReported)) + " (not reported)")) +
      "</div>\n";
  for (const RowView& row : view.rows) {
    if (!row.hasBar) {
      continue;
    }
    const Bar& bar = row.bar;
    const double length = bar.EndMs() - bar.startMs;
    const auto share = [&](double ms) { return Fixed(length > 0 ? ms / length * 100 : 0, 3); };
    out += "<div class=\"lane\"><div class=\"label\">" + Escape(row.cells[kNumberColumn]) + " " +
           Escape(row.cells[kCheckColumn]) + "</div><div class=\"track\"><div class=\"bar " +
           std::string(KindName(row.kind)) + "\" title=\"" + Escape(row.cells[kCheckColumn]) +
           "\" style=\"left:" + Fixed(bar.startMs / axis * 100, 3) +
           "%;width:" + Fixed(length / axis * 100, 3) + "%\">" +
           (bar.unreportedMs > 0 ? "<span class=\"unreported\" title=\"connect and TLS " +
                                       std::string("not reported\" style=\"width:") +
                                       share(bar.unreportedMs) + "%\"></span>"
                                 : std::string()) +
           "<span class=\"connect\" style=\"width:" + share(bar.connectMs) + "%\"></span>" +
           (view.bundleNote.empty()
                ? std::string()
                : "<span class=\"bundle\" style=\"width:" + share(bar.bundleMs) + "%\"></span>") +
           "<span class=\"tls\" style=\"width:" + share(bar.tlsMs - bar.bundleMs) +
           "%\"></span><span class=\"wait\" style=\"width:" + share(bar.waitMs) +
           "%\"></span><span class=\"receive\" style=\"width:" + share(bar.receiveMs) +
           "%\"></span></div></div></div>\n";
  }
  out += "</div>\n</section>\n";
  return out;
}

LogView ViewOfLog(const std::string& name, const LogFile& log) {
  LogView view;
  view.name = name;
  view.runs.reserve(log.runs.size());
  for (const Run& run : log.runs) {
    const RunFacts facts = FactsOf(run);
    view.runs.push_back(ViewOf(name, facts, Diagnose(facts)));
  }
  view.runsLeftOut = log.runsLeftOut;
  view.error = log.error;
  view.errorLine = log.errorLine;
  return view;
}

TextSummaryWriter::TextSummaryWriter(bool colour, WritePiece write, bool afterTop,
                                     std::size_t columns)
    : colour_(colour), write_(std::move(write)), wrote_(afterTop), columns_(columns) {}

void TextSummaryWriter::Add(const LogView& log) {
  for (const RunView& view : log.runs) {
    std::string piece = wrote_ ? "\n" : "";
    piece += TextOfRun(view, colour_, columns_);
    write_(piece);
    wrote_ = true;
  }
  if (log.runsLeftOut > 0) {
    write_("\n" + LeftOutSentence(log) + "\n");
    wrote_ = true;
  }
}

HtmlReportWriter::HtmlReportWriter(const std::string& top, WritePiece write)
    : write_(std::move(write)) {
  std::string head = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>conncheck report</title>
<style>
)";
  head += kPageStyle;
  head += R"(</style>
</head>
<body>
<h1>conncheck report</h1>
)";
  head += top;
  write_(head);
}

void HtmlReportWriter::Add(const LogView& log) {
  // Each run's section has an id the overview's lines link to.
  for (const RunView& view : log.runs) {
    write_("<div id=\"run-" + std::to_string(++section_) + "\"></div>\n" + HtmlOfRun(view));
  }
  if (log.runsLeftOut > 0) {
    write_("<p class=\"leftout\">" + Escape(LeftOutSentence(log)) + "</p>\n");
  }
}

void HtmlReportWriter::Finish() {
  write_("</body>\n</html>\n");
}

}  // namespace report
