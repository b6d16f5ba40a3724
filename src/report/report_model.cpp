#include "report/report_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "report/check_facts.h"
#include "report/curl_codes.h"
#include "shared/addresses.h"
#include "shared/text.h"

namespace report {

namespace {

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

// The check's elapsed time: the whole job, to the millisecond, or the log's total when the block
// has no last line.
double LengthMs(const CheckFacts& facts) {
  const Check& check = *facts.check;
  if (check.elapsedMs >= 0) {
    return static_cast<double>(check.elapsedMs);
  }
  return check.reported ? facts.phases.totalMs : 0;
}

// The CA bundle's part of a TLS phase: the load the log timed at the start, at most the phase;
// 0 when the log has no such time, or when its program parsed the bundle once before the checks.
// An upper bound: libcurl loads the bundle after sending its first message, so a load shorter
// than the server's reply time costs the phase little.
double BundleMs(const Machine& machine, double tlsMs) {
  const Machine::CaBundle& b = machine.caBundle;
  return b.read && !b.parsedOnce && b.loadMs >= 0 ? std::min(b.loadMs, tlsMs) : 0;
}

// A time as a number for scripts, to the microsecond the log gives: 4.559, not the
// 4.558999999999999 that seconds times 1000 comes to.
double ToMicroseconds(double ms) {
  return std::round(ms * 1000) / 1000;
}

Bar BarOf(const CheckFacts& facts, const Machine& machine, double startMs) {
  const Check& check = *facts.check;
  const Phases& p = facts.phases;
  Bar bar;
  bar.startMs = startMs;
  double rest = std::isnan(LengthMs(facts)) ? 0 : LengthMs(facts);
  const auto take = [&rest](double ms) {
    const double taken = std::min(rest, ms);
    rest -= taken;
    return taken;
  };
  if (check.reported && (p.unreported || p.unknownFigure)) {
    // Drawing the zeros libcurl gave would paint the whole job as receiving.
    bar.unreportedMs = take(p.firstByteMs > 0 ? p.firstByteMs : rest);
  } else if (check.reported) {
    bar.connectMs = take(p.connectMs);
    bar.tlsMs = facts.tls ? take(p.tlsMs) : 0;
    bar.bundleMs = BundleMs(machine, bar.tlsMs);
    bar.waitMs = take(p.waitMs);
  }
  bar.receiveMs = rest;
  return bar;
}

RowKind KindOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::kSuccess:
      return RowKind::kSuccess;
    case Verdict::kFailed:
      return RowKind::kFailed;
    case Verdict::kUnfinished:
      break;
  }
  return RowKind::kUnfinished;
}

std::string Heading(const std::string& logName, const Run& run, bool cutShort) {
  int green = 0, red = 0;
  for (const Check& check : run.checks) {
    green += check.verdict == Verdict::kSuccess ? 1 : 0;
    red += check.verdict == Verdict::kFailed ? 1 : 0;
  }
  std::string text = ShownText(logName) + ": run started " + run.startStamp + ", " +
                     std::to_string(run.checks.size()) + " checks, " + std::to_string(green) +
                     " green, " + std::to_string(red) + " red";
  if (cutShort) {
    text += ", cut short";
  }
  if (!run.stoppedEarly.empty()) {
    text += " (stopped early: " + run.stoppedEarly + ")";
  }
  return text;
}

// What the log says of a certificate that failed verification, after libcurl's own words: the
// proxy's first (its handshake comes first), then the server's.
std::vector<std::string> CertificateLines(const Check& check) {
  std::vector<std::string> lines;
  const auto chain = [&lines](const std::string& who, const std::vector<PresentedCertificate>& sent,
                              int failedDepth, const std::string& verifyError) {
    for (const PresentedCertificate& c : sent) {
      lines.push_back(who + "sent, depth " + std::to_string(c.depth) + ": CN=" + c.subjectName +
                      " O=" + c.subjectOrganisation + ", issued by CN=" + c.issuerName +
                      " O=" + c.issuerOrganisation + ", valid " + c.validFrom + " to " + c.validTo);
    }
    if (failedDepth >= 0) {
      lines.push_back(who + "refused at depth " + std::to_string(failedDepth) + ": " + verifyError);
    }
  };
  chain("the proxy ", check.proxyChain, check.proxyFailedDepth, check.proxyVerifyError);
  chain("", check.chain, check.failedDepth, check.verifyError);
  if (!check.wrongNameHost.empty()) {
    lines.push_back("not for " + check.wrongNameHost + ": for " + check.certificateNames);
  }
  return lines;
}

// The bundle line as the views show it: whether it is the shipped one, in words.
std::string CaBundleText(const Machine::CaBundle& b) {
  if (!b.read) {
    return "cannot be read";
  }
  const std::string hash = b.Shipped() ? "as shipped (SHA-256 " + b.sha256 + ")"
                                       : "not the shipped one: SHA-256 " + b.sha256 + " (shipped " +
                                             b.shippedSha256 + ")";
  return FigureText(b.bytes) + " bytes, " + FigureText(b.certificates) +
         " certificates, newest valid from " + b.newestFrom + ", " + hash +
         (b.parsedOnce ? ", parsed once for the run in " : ", one load ") +
         (b.loadMs >= 0 ? Fixed(b.loadMs, 1) : "unknown") + " ms";
}

// Moves each why-line that stands under two or more rows out of them into groups, one a set of
// rows: 13 checks failing the same way print their common lines once. A line repeated within one
// row is not shared by that alone.
std::vector<SharedWhy> ShareRepeatedWhy(std::vector<RowView>* rows) {
  std::unordered_map<std::string, std::vector<std::size_t>> under;  // row numbers, ascending
  for (std::size_t i = 0; i < rows->size(); ++i) {
    for (const std::string& line : (*rows)[i].why) {
      std::vector<std::size_t>& numbers = under[line];
      if (numbers.empty() || numbers.back() != i + 1) {
        numbers.push_back(i + 1);
      }
    }
  }
  std::vector<SharedWhy> groups;
  std::map<std::vector<std::size_t>, std::size_t> groupOf;
  std::unordered_set<std::string> placed;
  for (RowView& row : *rows) {
    std::vector<std::string> own;
    for (std::string& line : row.why) {
      const std::vector<std::size_t>& numbers = under.at(line);
      if (numbers.size() < 2) {
        own.push_back(std::move(line));
        continue;
      }
      row.whyShared = true;
      if (!placed.insert(line).second) {
        continue;
      }
      const auto [at, added] = groupOf.try_emplace(numbers, groups.size());
      if (added) {
        groups.push_back({numbers, CheckNumbersText(numbers), {}});
      }
      groups[at->second].lines.push_back(std::move(line));
    }
    row.why = std::move(own);
  }
  return groups;
}

std::vector<std::string> MachineLines(const Machine& machine) {
  std::vector<std::string> lines;
  const auto add = [&lines](const std::string& what, const std::string& value) {
    if (!value.empty()) {
      lines.push_back(what + ": " + value);
    }
  };
  add("program", machine.program);
  add("system", machine.system);
  add("DNS servers", machine.dnsServers);
  add("network", machine.NetworkText());
  for (const auto& [name, value] : machine.proxyVariables) {
    add("proxy variable " + name, value);
  }
  if (!machine.program.empty() && machine.proxyVariables.empty()) {
    add("proxy variables", "none set");
  }
  add("system proxy settings (not used)", machine.systemProxy);
  const Machine::CaBundle& b = machine.caBundle;
  if (!b.file.empty()) {
    add("CA bundle " + b.file, CaBundleText(b));
  }
  return lines;
}

}  // namespace

std::string Fixed(double value, int decimals) {
  if (!std::isfinite(value)) {
    return "unknown";  // the reader gives none such; a caller's own sum might
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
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

RunView ViewOf(const std::string& logName, const Run& run) {
  RunView view;
  double endMs = 0;  // where the previous check ended
  bool unreported = false;
  for (std::size_t i = 0; i < run.checks.size(); ++i) {
    const Check& check = run.checks[i];
    // The table judges TLS by the address the check requested (a tile request's is https://), as
    // its cells show that address.
    const CheckFacts facts = FactsOf(check, i + 1, false);
    const bool tls = facts.tls;
    RowView row;
    row.kind = KindOf(check.verdict);
    std::array<std::string, kColumnCount>& cell = row.cells;
    cell[kNumberColumn] = std::to_string(view.rows.size() + 1);
    cell[kCheckColumn] = CheckName(check);
    cell[kVerdictColumn] = VerdictText(check.verdict);
    cell[kHttpColumn] =
        check.httpStatus >= 0 && check.reported ? std::to_string(check.httpStatus) : "-";
    cell[kCodeColumn] = CodeText(check);
    if (check.reported) {
      const Phases& p = facts.phases;
      PhasesMs& ms = row.phasesMs;
      if (p.unreported) {
        cell[kConnectColumn] = kNotReported;
        cell[kTlsColumn] = tls ? kNotReported : "-";
        cell[kWaitColumn] = p.firstByteTimed ? std::string(kNotReported) : "0";
        if (!p.firstByteTimed) {
          ms.wait = 0;
        }
        unreported = true;
      } else if (p.unknownFigure) {
        cell[kConnectColumn] = cell[kTlsColumn] = cell[kWaitColumn] = "-";  // unknown
      } else {
        cell[kConnectColumn] = Fixed(p.connectMs, 3);
        ms.connect = ToMicroseconds(p.connectMs);
        cell[kTlsColumn] = tls ? Fixed(p.tlsMs, 3) : "-";
        if (tls) {
          ms.tls = ToMicroseconds(p.tlsMs);
        }
        if (const double bundleMs = BundleMs(run.machine, p.tlsMs); tls && bundleMs > 0) {
          cell[kTlsColumn] += " (bundle ~" + Fixed(bundleMs, 1) + ")";
          ms.bundle = ToMicroseconds(bundleMs);
        }
        cell[kWaitColumn] = Fixed(p.waitMs, 0);
        ms.wait = p.waitMs;
      }
      cell[kTotalColumn] = std::isnan(LengthMs(facts)) ? "-" : Fixed(LengthMs(facts), 0);
      if (!std::isnan(LengthMs(facts))) {
        ms.total = LengthMs(facts);
      }
      cell[kSizeColumn] = check.size;
    } else {
      cell[kConnectColumn] = cell[kTlsColumn] = cell[kWaitColumn] = cell[kSizeColumn] = "-";
      cell[kTotalColumn] = check.elapsedMs >= 0 ? std::to_string(check.elapsedMs) : "-";
      if (check.elapsedMs >= 0) {
        row.phasesMs.total = static_cast<double>(check.elapsedMs);
      }
    }
    if (check.verdict != Verdict::kSuccess) {
      row.why = WhyItFailed(facts);
      const std::vector<std::string> certificates = CertificateLines(check);
      row.why.insert(row.why.end(), certificates.begin(), certificates.end());
    }
    const std::string& stamp = check.startStamp.empty() ? check.bannerStamp : check.startStamp;
    const double ownSecondMs = std::max(0.0, SecondsBetween(run.startStamp, stamp) * 1000);
    row.hasBar = true;
    row.bar = BarOf(facts, run.machine, std::max(endMs, ownSecondMs));
    endMs = row.bar.EndMs();
    view.axisMs = std::max(view.axisMs, endMs);
    view.rows.push_back(std::move(row));
  }
  // What a run cut short never reached, the rest of the addresses, then the rest of the places:
  // one line, not a row each, however small the run.
  const std::size_t checks = run.checks.size();
  const std::size_t tileChecks = run.tileTestReached ? checks - run.firstTileCheck : 0;
  std::vector<std::size_t> numbers;
  std::string names;
  const auto notReached = [&](std::string_view name) {
    numbers.push_back(view.rows.size() + numbers.size() + 1);
    names += (names.empty() ? "" : ", ") + std::string(name);
  };
  if (!run.tileTestReached) {
    for (std::size_t i = std::min(checks, kConnectionTestAddresses.size());
         i < kConnectionTestAddresses.size(); ++i) {
      notReached(kConnectionTestAddresses[i]);
    }
  }
  for (std::size_t i = tileChecks; i < kTilePlaces.size(); ++i) {
    notReached(kTilePlaces[i].name);
  }
  if (!numbers.empty()) {
    view.notReached = "Not reached (the run ended before them): " + CheckNumbersText(numbers) +
                      ": " + names + ".";
  }
  const bool unfinished = std::any_of(run.checks.begin(), run.checks.end(), [](const Check& c) {
    return c.verdict == Verdict::kUnfinished;
  });
  view.heading = Heading(logName, run, unfinished || tileChecks < kTilePlaces.size());
  view.machine = MachineLines(run.machine);
  if (BundleMs(run.machine, 1) > 0) {
    view.bundleNote = "TLS ms: \"bundle ~N\" is the part loading " + run.machine.caBundle.file +
                      " may take, an estimate (one load timed at the start: " +
                      Fixed(run.machine.caBundle.loadMs, 1) +
                      " ms) and an upper bound: libcurl loads it while it waits for the server's "
                      "first reply";
  }
  if (unreported) {
    view.unreportedNote =
        std::string(kNotReported) +
        ": not reported. libcurl gave 0 for these times though its account says the connection "
        "stood, as it does for a transfer that failed during the TLS handshake; the time they "
        "took is in the total";
  }
  view.sharedWhy = ShareRepeatedWhy(&view.rows);
  view.diagnosis = Diagnose(run);
  return view;
}

std::string_view KindName(RowKind kind) {
  switch (kind) {
    case RowKind::kSuccess:
      return "success";
    case RowKind::kFailed:
      return "failed";
    case RowKind::kUnfinished:
      return "unfinished";
    case RowKind::kNotReached:
      break;
  }
  return "not-reached";
}

}  // namespace report
