#include "report/log_reader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "log/line_shape.h"
#include "log/log_lines.h"
#include "report/check_facts.h"
#include "shared/text.h"

namespace report {

namespace {

// Tests shape, not ranges: each 'd' needs a digit and the other characters must match exactly, so
// month 13 passes. True means at least 19 characters, which the callers' substr calls rely on.
bool StartsWithStamp(std::string_view line) {
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (line.size() < kShape.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) {
      return false;
    }
  }
  return true;
}

// No figure the checker writes (a size, a count, a time in ms or s) has more digits than this
// before its point; one that does is no real figure, but a log made up or damaged.
constexpr std::size_t kMaxFigureDigits = 15;

bool RealFigure(const std::string& text) {
  const std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  const std::size_t end = std::min(text.find_first_not_of("0123456789", start), text.size());
  return end > start && end - start <= kMaxFigureDigits;
}

// A figure of the log (the line shape let only digits through), or -1, unknown, as every figure
// not read is: the line is read all the same.
long long ToNumber(const std::string& text) {
  return RealFigure(text) ? std::strtoll(text.c_str(), nullptr, 10) : -1;
}

int ToInt(const std::string& text) {
  const long long value = ToNumber(text);
  return value >= INT_MIN && value <= INT_MAX ? static_cast<int>(value) : -1;
}

// A decimal figure, or NaN, unknown: one too long, or that is not finite, is no figure.
double ToDecimal(const std::string& text) {
  const double value = RealFigure(text) ? std::strtod(text.c_str(), nullptr) : NAN;
  return std::isfinite(value) ? value : NAN;
}

// A default route as the checker writes one; any other text in its place is no fact: "unknown".
std::string RouteKnown(const std::string& text) {
  return text == "yes" || text == "no" ? text : "unknown";
}

// A digest as the checker writes one, 64 lowercase hex digits; any other text is none.
bool IsSha256Hex(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class Reader {
 public:
  void Line(int number, const std::string& stamp, const std::string& message) {
    std::vector<std::string> f;
    const auto is = [&](const char* format) {
      f.clear();
      auto [at, added] = shapes_.try_emplace(format);
      if (added) {
        at->second = LineShape(format);  // each format split once per file, not once per line
      }
      return at->second.Match(message, &f);
    };
    if (message == log_lines::kConnectionTestHeading) {
      skipping_ = file_.runs.size() == kMaxRuns;
      if (skipping_) {
        ++file_.runsLeftOut;
        return;
      }
      Run run;
      run.line = number;
      run.startStamp = stamp;
      file_.runs.push_back(std::move(run));
      return;
    }
    if (file_.runs.empty() || skipping_) {
      return;  // before the first run, or in a run not read: nothing of a run read
    }
    Run& run = file_.runs.back();
    if (message == log_lines::kTileTestHeading) {
      run.tileTestReached = true;
      run.firstTileCheck = run.checks.size();
    } else if (is(log_lines::kBanner)) {
      Check check;
      check.name = f[0];
      check.line = number;
      check.bannerStamp = stamp;
      run.checks.push_back(std::move(check));
    } else if (is(log_lines::kStoppedEarly)) {
      run.stoppedEarly = f[0];
    } else if (is(log_lines::kMachineProgram)) {
      run.machine.program = "conncheck " + f[0] + "; " + f[1];
    } else if (is(log_lines::kMachineSystem)) {
      run.machine.system = f[0];
    } else if (is(log_lines::kMachineDns)) {
      run.machine.dnsServers = f[0];
    } else if (is(log_lines::kMachineNetwork)) {
      run.machine.defaultRoute = f[0];
      run.machine.adaptersUp = ToInt(f[1]);
      run.machine.adapters = f[2];
    } else if (is(log_lines::kMachineDefaultRoutes)) {
      run.machine.defaultRouteV4 = RouteKnown(f[0]);
      run.machine.defaultRouteV6 = RouteKnown(f[1]);
    } else if (is(log_lines::kMachineProxyVariable)) {
      run.machine.proxyVariables.emplace_back(f[0], f[1]);
    } else if (is(log_lines::kMachineSystemProxy)) {
      run.machine.systemProxy = f[0];
    } else if (const bool once = is(log_lines::kMachineCaBundleParsedOnce);
               once || is(log_lines::kMachineCaBundle)) {
      Machine::CaBundle& b = run.machine.caBundle;
      b = {f[0], true, ToNumber(f[1]), ToInt(f[2]),
           f[3], f[4], f[5],           std::isnan(ToDecimal(f[6])) ? -1 : ToDecimal(f[6]),
           once};
    } else if (is(log_lines::kMachineCaBundleUnread)) {
      run.machine.caBundle = {};
      run.machine.caBundle.file = f[0];
    } else if (run.checks.empty()) {
      // A line of no check: not one of this program's runs, or damaged; left out.
    } else if (Check& c = run.checks.back(); is(log_lines::kInfo)) {
      c.info.push_back(f[0]);
    } else if (is(log_lines::kCertificate)) {
      c.chain.push_back({ToInt(f[0]), f[1], f[2], f[3], f[4], f[5], f[6]});
    } else if (is(log_lines::kCertificateFailure)) {
      c.failedDepth = ToInt(f[0]);
      c.verifyError = f[1];
    } else if (is(log_lines::kProxyCertificate)) {
      c.proxyChain.push_back({ToInt(f[0]), f[1], f[2], f[3], f[4], f[5], f[6]});
    } else if (is(log_lines::kProxyCertificateFailure)) {
      c.proxyFailedDepth = ToInt(f[0]);
      c.proxyVerifyError = f[1];
    } else if (is(log_lines::kCertificateForHost)) {
      c.coveredHost = f[0];
    } else if (is(log_lines::kCertificateNames)) {
      c.wrongNameHost = f[0];
      c.certificateNames = f[1];
    } else if (is(log_lines::kStart)) {
      c.url = f[0];
      c.startStamp = stamp;
    } else if (is(log_lines::kInvalidAddress) || is(log_lines::kNotStarted)) {
      c.errorText = f[0];
    } else if (is(log_lines::kPerformed)) {
      c.reported = true;
    } else if (is(log_lines::kLocalPort)) {
      c.localPort = ToInt(f[0]);
    } else if (is(log_lines::kRemotePort)) {
      c.remotePort = ToInt(f[0]);
    } else if (is(log_lines::kConnectTime)) {
      c.connectSeconds = ToDecimal(f[0]);
    } else if (is(log_lines::kPreTransferTime)) {
      c.preTransferSeconds = ToDecimal(f[0]);
    } else if (is(log_lines::kStartTransferTime)) {
      c.startTransferSeconds = ToDecimal(f[0]);
    } else if (is(log_lines::kSpeed)) {
      c.speed = f[0];
    } else if (is(log_lines::kSize)) {
      c.size = f[0];
      c.bytes = ToNumber(f[1]);
    } else if (is(log_lines::kBodyDigest)) {
      c.bodyDigest = IsSha256Hex(f[0]) ? f[0] : std::string();
    } else if (is(log_lines::kHttpStatus)) {
      c.httpStatus = ToInt(f[0]);
    } else if (is(log_lines::kErrorText)) {
      c.errorText = f[0];
    } else if (is(log_lines::kErrorCode)) {
      c.errorCode = ToInt(f[0]);
    } else if (is(log_lines::kTotalTime)) {
      c.totalSeconds = ToDecimal(f[0]);
    } else if (is(log_lines::kCompleted) || is(log_lines::kFailed)) {
      c.tries = ToInt(f[0]);
      c.elapsedMs = ToNumber(f[1]);
    } else if (is(log_lines::kVerdict) &&
               (f[1] == log_lines::kSuccess || f[1] == log_lines::kFailure)) {
      // The verdict closes its block, whatever it names: a tile request's verdict names its
      // address, which a block with no "Start" line never gave.
      c.verdict = f[1] == log_lines::kSuccess ? Verdict::kSuccess : Verdict::kFailed;
    }
  }

  // Moves the file out, so call it once, after the last line.
  LogFile Take() { return std::move(file_); }

 private:
  LogFile file_;
  bool skipping_ = false;                              // in a run past kMaxRuns
  std::unordered_map<const char*, LineShape> shapes_;  // by format
};

// The start of a run's program line, before the version: "+++Machine program: conncheck ".
std::string_view ProgramLead() {
  const std::string_view format = log_lines::kMachineProgram;
  return format.substr(0, format.find('%'));
}

// How the checker of this version ("1.1.0; libcurl/...") wrote a backslash of outside text:
// escaped from log_lines::kBackslashEscapedSince on, bare before it (and where the version
// cannot be read).
ShownBackslash BackslashOfVersion(std::string_view text) {
  const auto number = [&](long long* value) {
    std::size_t digits = 0;
    *value = 0;
    while (digits < text.size() && digits < 9 &&
           std::isdigit(static_cast<unsigned char>(text[digits])) != 0) {
      *value = *value * 10 + (text[digits] - '0');
      ++digits;
    }
    text.remove_prefix(digits);
    return digits > 0;
  };
  long long major = 0, minor = 0;
  if (!number(&major) || text.empty() || text[0] != '.') {
    return ShownBackslash::kBare;
  }
  text.remove_prefix(1);
  if (!number(&minor)) {
    return ShownBackslash::kBare;
  }
  const auto [sinceMajor, sinceMinor] = log_lines::kBackslashEscapedSince;
  return major > sinceMajor || (major == sinceMajor && minor >= sinceMinor)
             ? ShownBackslash::kEscaped
             : ShownBackslash::kBare;
}

// Counts days from 1970-01-01 in the Gregorian calendar. Years are taken to start in March, which
// puts the leap day last, and are grouped in 400-year eras of 146097 days. For 1970-01-01, y
// becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is 0.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

// Reads the stamp as it stands, with no time zone, so the result is meant for differences. On
// false, *seconds is left untouched; text after the 19th character is ignored. "1970-01-02
// 00:01:05" gives 86400 + 65 = 86465.
bool SecondsOf(const std::string& stamp, long long* seconds) {
  if (!StartsWithStamp(stamp)) {
    return false;
  }
  const auto part = [&](std::size_t at, std::size_t length) {
    return std::atoi(stamp.substr(at, length).c_str());
  };
  const long long days = DaysFromCivil(part(0, 4), static_cast<unsigned>(part(5, 2)),
                                       static_cast<unsigned>(part(8, 2)));
  *seconds = days * 86400 + part(11, 2) * 3600 + part(14, 2) * 60 + part(17, 2);
  return true;
}

std::optional<std::string> FromUtf16(std::string_view bytes) {
  const bool little = bytes.substr(0, 2) == "\xFF\xFE";
  if (!little && bytes.substr(0, 2) != "\xFE\xFF") {
    return std::nullopt;
  }
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(little ? first | second << 8 : first << 8 | second));
  }
  return Utf16ToUtf8ForDisplay(units);
}

bool StartsLikeLog(std::string_view bytes) {
  // Enough of the file for its first lines, in whole UTF-16 units.
  const std::optional<std::string> decoded = FromUtf16(bytes.substr(0, std::size_t{64} << 10));
  std::string_view text = decoded ? std::string_view(*decoded) : bytes;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) {
    return false;
  }
  std::string_view line = text.substr(start, text.find('\n', start) - start);
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return StartsWithStamp(line) &&
         line.substr(19) == std::string_view(log_lines::kConnectionTestHeading);
}

LogFile ReadLog(std::string_view bytes) {
  // The bound is on the file's bytes as stored, whatever they start with and however encoded.
  if (bytes.size() > kMaxLogBytes) {
    LogFile refused;
    refused.error = "too large for a conncheck log: over " + std::to_string(kMaxLogBytes >> 20) +
                    " MiB, not read (a run writes well under 1 MiB)";
    refused.errorLine = 1;
    return refused;
  }
  // Notepad, saving the file as "Unicode", writes UTF-16 with its byte-order mark: read as the
  // same log in UTF-8 (at most one and a half times the bytes).
  const std::optional<std::string> decoded = FromUtf16(bytes);
  if (decoded) {
    bytes = *decoded;
  }
  // Notepad, saving the file again, starts it with a byte-order mark.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  Reader reader;
  ShownBackslash backslash = ShownBackslash::kBare;
  int number = 0;
  int firstLine = 0;  // the first line that is not blank
  bool sawRun = false;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) {
      end = bytes.size();
    }
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
      continue;
    }
    if (firstLine == 0) {
      firstLine = number;
      if (!StartsWithStamp(line) ||
          line.substr(19) != std::string_view(log_lines::kConnectionTestHeading)) {
        LogFile refused;
        refused.error = "not a conncheck log (it does not start with a time and \"" +
                        std::string(log_lines::kConnectionTestHeading) + "\")";
        refused.errorLine = number;
        return refused;
      }
    }
    if (!StartsWithStamp(line)) {
      continue;  // no line of the checker; a message never holds a line end
    }
    sawRun = true;
    const std::string_view raw = line.substr(19, kMaxLineBytes);
    if (raw == std::string_view(log_lines::kConnectionTestHeading)) {
      backslash = ShownBackslash::kBare;  // a run's own program line says how it was written
    } else if (raw.substr(0, ProgramLead().size()) == ProgramLead()) {
      backslash = BackslashOfVersion(raw.substr(ProgramLead().size()));
    }
    std::string message = ShownAgain(raw, kMaxLineBytes, backslash);
    if (line.size() - 19 > kMaxLineBytes) {
      message += " [line cut: " + std::to_string(line.size() - 19) + " bytes]";
    }
    reader.Line(number, std::string(line.substr(0, 19)), message);
  }
  if (!sawRun) {
    LogFile refused;
    refused.error = "empty: no line at all";
    refused.errorLine = 1;
    return refused;
  }
  LogFile file = reader.Take();
  for (const Run& run : file.runs) {
    CountRead(run);
  }
  return file;
}

// An empty route stands for a run without a network line, and gives empty text rather than a
// sentence with gaps.
std::string Machine::NetworkText() const {
  return defaultRoute.empty() ? std::string()
                              : "default route " + defaultRoute + ", adapters up beyond loopback " +
                                    std::to_string(adaptersUp) + ": " + adapters;
}

// Whole seconds, negative when "to" is the earlier. The date counts, so 23:59:58 to 00:00:03 the
// next day is 5. An unreadable stamp gives 0, the same as two equal stamps.
double SecondsBetween(const std::string& from, const std::string& to) {
  long long a = 0, b = 0;
  if (!SecondsOf(from, &a) || !SecondsOf(to, &b)) {
    return 0;
  }
  return static_cast<double>(b - a);
}

}  // namespace report
