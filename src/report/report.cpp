#include "report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/addresses.h"
#include "report/curl_codes.h"

namespace report {

namespace {

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The check as the table names it: the address, or the location's name and its address.
std::string CheckName(const Check& check) {
  return check.url.empty() || check.url == check.name ? check.name : check.name + " " + check.url;
}

std::string CodeText(const Check& check) {
  if (check.errorCode < 0) {
    return check.errorText.empty() ? "-" : check.errorText;
  }
  const std::string_view meaning = MeaningOf(check.errorCode);
  return std::to_string(check.errorCode) + " " +
         (meaning.empty() ? check.errorText : std::string(meaning));
}

struct Row {
  std::string number, check, verdict, http, code, connect, tls, wait, total, size;
  Verdict kind = Verdict::kUnfinished;
  bool reached = true;
};

std::vector<Row> RowsOf(const Run& run) {
  std::vector<Row> rows;
  for (const Check& check : run.checks) {
    Row row;
    row.number = std::to_string(rows.size() + 1);
    row.check = CheckName(check);
    row.kind = check.verdict;
    row.verdict = VerdictText(check.verdict);
    row.http = check.httpStatus >= 0 && check.reported ? std::to_string(check.httpStatus) : "-";
    row.code = CodeText(check);
    if (check.reported) {
      const Phases p = PhasesOf(check);
      row.connect = Format("%.3f", p.connectMs);
      row.tls = Format("%.3f", p.tlsMs);
      row.wait = Format("%.0f", p.waitMs);
      row.total = Format("%.0f", p.totalMs);
      row.size = check.size;
    } else {
      row.connect = row.tls = row.wait = row.total = row.size = "-";
    }
    rows.push_back(row);
  }
  // Addresses a run cut short never reached.
  const std::size_t connectionChecks = std::min(run.checks.size(), kConnectionTestAddresses.size());
  if (!run.tileTestReached) {
    for (std::size_t i = connectionChecks; i < kConnectionTestAddresses.size(); ++i) {
      Row row;
      row.number = std::to_string(rows.size() + 1);
      row.check = std::string(kConnectionTestAddresses[i]);
      row.verdict = "not reached";
      row.http = row.code = row.connect = row.tls = row.wait = row.total = row.size = "-";
      row.reached = false;
      rows.push_back(row);
    }
  }
  return rows;
}

struct Counts {
  int green = 0, red = 0, unfinished = 0;
};
Counts CountsOf(const Run& run) {
  Counts counts;
  for (const Check& check : run.checks) {
    (check.verdict == Verdict::kSuccess  ? counts.green
     : check.verdict == Verdict::kFailed ? counts.red
                                         : counts.unfinished)++;
  }
  return counts;
}

std::string RunHeading(const NamedLog& log, const Run& run) {
  const Counts counts = CountsOf(run);
  std::string text =
      log.name + ": run started " + run.startStamp + ", " + std::to_string(run.checks.size()) +
      " checks, " + std::to_string(counts.green) + " green, " + std::to_string(counts.red) + " red";
  if (counts.unfinished > 0 || !run.tileTestReached) {
    text += ", cut short";
  }
  if (!run.stoppedEarly.empty()) {
    text += " (stopped early: " + run.stoppedEarly + ")";
  }
  return text;
}

std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// UTF-8 text's width in characters, for lining up columns.
std::size_t Width(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Pad(const std::string& text, std::size_t width, bool right) {
  const std::size_t w = Width(text);
  const std::string fill(w < width ? width - w : 0, ' ');
  return right ? fill + text : text + fill;
}

}  // namespace

Phases PhasesOf(const Check& check) {
  Phases p;
  p.connectMs = std::max(0.0, check.connectSeconds * 1000);
  p.tlsMs = std::max(0.0, (check.preTransferSeconds - check.connectSeconds) * 1000);
  // Start transfer and total are known to 0.1 s only: so is what is computed from them.
  p.waitMs =
      std::max(0.0, std::round((check.startTransferSeconds - check.preTransferSeconds) * 10) * 100);
  p.totalMs = std::max(0.0, std::round(check.totalSeconds * 10) * 100);
  return p;
}

std::string VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kSuccess:
      return "success";
    case Verdict::kFailed:
      return "failed";
    case Verdict::kUnfinished:
      break;
  }
  return "unfinished";
}

std::string TextSummary(const std::vector<NamedLog>& logs, bool colour) {
  std::string out;
  for (const NamedLog& log : logs) {
    for (const Run& run : log.log.runs) {
      if (!out.empty()) {
        out += "\n";
      }
      out += RunHeading(log, run) + "\n";
      const std::vector<Row> rows = RowsOf(run);
      Row head{"#",
               "check",
               "verdict",
               "HTTP",
               "code",
               "connect ms",
               "TLS ms",
               "wait ms",
               "total ms",
               "size",
               Verdict::kUnfinished,
               true};
      std::size_t w[10] = {};
      const auto widen = [&w](const Row& r) {
        const std::string* cells[] = {&r.number, &r.check, &r.verdict, &r.http, &r.connect,
                                      &r.tls,    &r.wait,  &r.total,   &r.size, &r.code};
        for (std::size_t i = 0; i < 10; ++i) {
          w[i] = std::max(w[i], Width(*cells[i]));
        }
      };
      widen(head);
      for (const Row& r : rows) {
        widen(r);
      }
      const auto line = [&](const Row& r, bool painted) {
        std::string verdict = Pad(r.verdict, w[2], false);
        if (painted) {
          const char* sgr = r.kind == Verdict::kSuccess  ? "\x1b[32m"
                            : r.kind == Verdict::kFailed ? "\x1b[31m"
                                                         : "\x1b[33m";
          verdict = sgr + verdict + "\x1b[0m";
        }
        return Pad(r.number, w[0], true) + "  " + Pad(r.check, w[1], false) + "  " + verdict +
               "  " + Pad(r.http, w[3], true) + "  " + Pad(r.connect, w[4], true) + "  " +
               Pad(r.tls, w[5], true) + "  " + Pad(r.wait, w[6], true) + "  " +
               Pad(r.total, w[7], true) + "  " + Pad(r.size, w[8], true) + "  " + r.code + "\n";
      };
      out += line(head, false);
      for (const Row& r : rows) {
        out += line(r, colour && r.reached);
      }
      bool first = true;
      for (std::size_t i = 0; i < run.checks.size(); ++i) {
        const Check& check = run.checks[i];
        if (check.verdict == Verdict::kSuccess) {
          continue;
        }
        if (first) {
          out += "Why:\n";
          first = false;
        }
        out += Pad(std::to_string(i + 1), w[0], true) + "  " + CheckName(check) + " (" +
               VerdictText(check.verdict) + ")\n";
        for (const std::string& info : WhyItFailed(check)) {
          out += std::string(w[0] + 4, ' ') + info + "\n";
        }
      }
    }
  }
  return out;
}

std::string HtmlReport(const std::vector<NamedLog>& logs) {
  std::string out = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>conncheck report</title>
<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 1em; color: #222; }
h1 { font-size: 1.3em; } h2 { font-size: 1.1em; margin-top: 1.5em; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; }
th, td { padding: 2px 8px; border-bottom: 1px solid #ddd; text-align: left; vertical-align: top; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
tr.failed td.verdict { color: #b00; font-weight: bold; }
tr.success td.verdict { color: #070; }
tr.unfinished td.verdict, tr.notreached td.verdict { color: #a60; font-weight: bold; }
tr.why td { border-bottom: 1px solid #ddd; }
tr.why pre { font: 12px/1.3 monospace; color: #555; margin: 0 0 4px 0; white-space: pre-wrap;
             overflow-wrap: anywhere; }
.waterfall { margin-top: 1em; max-width: 60em; }
.lane { display: flex; align-items: center; margin: 2px 0; }
.label { width: 16em; flex: none; overflow: hidden; text-overflow: ellipsis; white-space: nowrap;
         font-size: 12px; }
.track { flex: 1; position: relative; height: 14px; background: #f4f4f4; }
.bar { position: absolute; top: 0; height: 14px; display: flex; min-width: 2px; }
.bar span { height: 100%; }
.connect { background: #f39c12; } .tls { background: #8e44ad; } .wait { background: #27ae60; }
.receive { background: #2980b9; } .bar.failed { outline: 2px solid #b00; }
.legend span { display: inline-block; width: 1em; height: 0.8em; margin: 0 0.3em 0 1em; }
@media (max-width: 40em) {
  .label { width: 8em; }
  table, tbody, tr, td { display: block; }
  tr.head { display: none; }
  tr.check { padding: 4px 0; border-top: 1px solid #bbb; }
  tr.check td { border: none; padding: 0 4px; text-align: left; }
  tr.check td:first-child, tr.check td:nth-child(2), tr.check td.verdict { display: inline; }
  td[data-label]::before { content: attr(data-label) ": "; color: #777; }
}
@media print { * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
               .scroll { overflow: visible; } }
</style>
</head>
<body>
<h1>conncheck report</h1>
)";
  for (const NamedLog& log : logs) {
    for (const Run& run : log.log.runs) {
      out += "<section class=\"run\">\n<h2>" + Escape(RunHeading(log, run)) + "</h2>\n";
      out +=
          "<div class=\"scroll\"><table>\n<tr "
          "class=\"head\"><th>#</th><th>check</th><th>verdict</th>"
          "<th>HTTP</th><th>code</th><th>connect ms</th><th>TLS ms</th><th>wait ms</th>"
          "<th>total ms</th><th>size</th></tr>\n";
      const std::vector<Row> rows = RowsOf(run);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const std::string kind = !r.reached ? "notreached" : VerdictText(r.kind);
        std::string why;
        if (i < run.checks.size() && run.checks[i].verdict != Verdict::kSuccess) {
          for (const std::string& info : WhyItFailed(run.checks[i])) {
            why += Escape(info) + "\n";
          }
        }
        // data-label names each cell where a narrow window shows a row as a list.
        out += "<tr class=\"check " + kind + "\"><td class=\"n\">" + r.number + "</td><td>" +
               Escape(r.check) + "</td><td class=\"verdict\">" + Escape(r.verdict) +
               "</td><td class=\"n\" data-label=\"HTTP\">" + r.http +
               "</td><td data-label=\"code\">" + Escape(r.code) +
               "</td><td class=\"n\" data-label=\"connect ms\">" + r.connect +
               "</td><td class=\"n\" data-label=\"TLS ms\">" + r.tls +
               "</td><td class=\"n\" data-label=\"wait ms\">" + r.wait +
               "</td><td class=\"n\" data-label=\"total ms\">" + r.total +
               "</td><td class=\"n\" data-label=\"size\">" + Escape(r.size) + "</td></tr>\n";
        if (!why.empty()) {
          // Why it failed, under its row: libcurl's own words.
          out += "<tr class=\"why\"><td></td><td colspan=\"9\"><pre>" + why + "</pre></td></tr>\n";
        }
      }
      out += "</table></div>\n";

      // The waterfall: each transfer from its start, all on one axis of seconds from the run's
      // start. The log's times are whole seconds, its phases finer.
      double axis = 0.1;
      for (const Check& check : run.checks) {
        axis = std::max(axis, SecondsBetween(run.startStamp, check.startStamp) +
                                  PhasesOf(check).totalMs / 1000);
      }
      out +=
          "<div class=\"waterfall\">\n<div class=\"legend\">seconds from the run's start, "
          "0 to " +
          Format("%.1f", axis) +
          ":<span class=\"connect\"></span>connect<span class=\"tls\"></span>TLS"
          "<span class=\"wait\"></span>waiting<span class=\"receive\"></span>receiving</div>\n";
      for (std::size_t i = 0; i < run.checks.size(); ++i) {
        const Check& check = run.checks[i];
        const Phases p = PhasesOf(check);
        const double start = SecondsBetween(run.startStamp, check.startStamp);
        const double total = std::max(p.totalMs, p.connectMs + p.tlsMs + p.waitMs);
        const double receive = std::max(0.0, total - p.connectMs - p.tlsMs - p.waitMs);
        const auto share = [&](double ms) {
          return Format("%.3f", total > 0 ? ms / total * 100 : 0);
        };
        out += "<div class=\"lane\"><div class=\"label\">" + std::to_string(i + 1) + " " +
               Escape(CheckName(check)) + "</div><div class=\"track\"><div class=\"bar " +
               VerdictText(check.verdict) + "\" title=\"" + Escape(CheckName(check)) +
               "\" style=\"left:" + Format("%.3f", start / axis * 100) +
               "%;width:" + Format("%.3f", total / 1000 / axis * 100) + "%\">" +
               "<span class=\"connect\" style=\"width:" + share(p.connectMs) + "%\"></span>" +
               "<span class=\"tls\" style=\"width:" + share(p.tlsMs) + "%\"></span>" +
               "<span class=\"wait\" style=\"width:" + share(p.waitMs) + "%\"></span>" +
               "<span class=\"receive\" style=\"width:" + share(receive) + "%\"></span>" +
               "</div></div></div>\n";
      }
      out += "</div>\n</section>\n";
    }
  }
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace report
