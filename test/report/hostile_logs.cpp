#include "hostile_logs.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "log/log_lines.h"
#include "report/log_reader.h"

namespace hostile_logs {

namespace {

constexpr std::string_view kStamp = "2026-12-15 07:06:11";

std::string Line(std::string_view message) {
  std::string line(kStamp);
  line += message;
  line += '\n';
  return line;
}

// The log's format with its one "%s" (or "%i") replaced by `value`.
std::string Formatted(std::string_view format, const std::string& value) {
  std::string text(format);
  const std::size_t at = text.find('%');
  return text.replace(at, text[at + 1] == 'i' || text[at + 1] == 's' ? 2 : 3, value);
}

std::string Banner(const std::string& name) {
  return Line(Formatted(log_lines::kBanner, name));
}

// A run's first lines: its heading and what it says of the machine.
std::string Heading() {
  std::string text = Line(log_lines::kConnectionTestHeading);
  text += Line("+++Machine program: conncheck 1.0.0; libcurl/7.88.1 OpenSSL/3.0.19");
  text += Line("+++Machine system: Debian GNU/Linux 12 (bookworm), Linux 6.1.0 x86_64");
  text += Line("+++Machine DNS servers: 192.0.2.53");
  text += Line(
      "+++Machine network: default route yes, adapters up beyond loopback 1: eth0 (up, IPv4, "
      "IPv6)");
  text += Line(log_lines::kMachineNoProxy);
  text += Line(
      "+++Machine CA bundle cacert.pem: 219742 bytes, 146 certificates, newest valid from "
      "2023-06-01 00:00:00 UTC, SHA-256 ab12, shipped SHA-256 ab12, one load 20.3 ms");
  return text + "\n";
}

// One transfer's block as the checker writes it.
struct Block {
  std::string name;  // also what was requested
  bool green = true;
  int code = 0;
  int status = 200;
  std::string size = "19.04 kB";
  std::string connect = "0.021387";  // seconds, as the log gives them
  std::string preTransfer = "0.051471";
  std::string errorText;           // libcurl's words for the code; empty: the usual ones
  std::vector<std::string> info;   // libcurl's account, the "== Info:" texts
  std::vector<std::string> lines;  // after the account: certificate lines
};

Block Green(const std::string& name, int status = 200) {
  Block b;
  b.name = name;
  b.status = status;
  return b;
}

Block Red(const std::string& name, int code) {
  Block b;
  b.name = name;
  b.green = false;
  b.code = code;
  b.status = 0;
  return b;
}

std::string Text(const Block& b) {
  std::string text = Banner(b.name);
  text += Line("+++Download Start: " + b.name);
  for (const std::string& info : b.info) {
    text += Line("== Info: " + info);
  }
  for (const std::string& line : b.lines) {
    text += Line(line);
  }
  text += Line("+++Download Performed: " + b.name);
  text += Line("+++Download HTTP Connect on local port: 39442");
  text += Line("+++Download HTTP Connect on destination port: 443");
  text += Line("+++Download HTTP Connect time: " + b.connect + " seconds");
  text += Line("+++Download Pre transfer time: " + b.preTransfer + " seconds");
  text += Line("+++Download Start transfer time: 0.1 seconds");
  text += Line("+++Download Download speed: 96.61 kB/sec");
  text += Line("+++Download Download size: " + b.size + " - (19497)");
  text += Line("+++Download HTTP Response: " + std::to_string(b.status));
  const std::string errorText = !b.errorText.empty() ? b.errorText
                                : b.code == 0        ? "No error"
                                                     : "Couldn't connect to server";
  text += Line("+++Download CURL error: " + errorText);
  text += Line("+++Download CURL error code: " + std::to_string(b.code));
  text += Line("+++Download Total Time: 0.2 seconds");
  text += Line(std::string(b.green ? "+++Download Completed" : "+++Download failed!") +
               " with 1 try(tries) in 205 ms");
  text += Line(b.name + " - " + (b.green ? "success" : "failed"));
  return text + "\n";
}

// A check that never started: its banner and its verdict alone.
std::string Tiny(const std::string& name) {
  return Banner(name) + Line(name + " - failed") + "\n";
}

std::string CertificateLine(int depth, const std::string& subject, const std::string& issuer) {
  return "+++Certificate depth " + std::to_string(depth) + ": subject CN=" + subject +
         " O=Inspector Ltd; issuer CN=" + issuer +
         " O=Inspector Ltd; valid 2026-01-01 00:00:00 UTC to 2027-01-01 00:00:00 UTC";
}

// `unit` repeated to at least `bytes`.
std::string Repeated(std::string_view unit, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    text += unit;
  }
  return text;
}

// Appends unit(1), unit(2), ... to `log` while the next fits in `bytes`; returns how many.
template <typename Unit>
std::size_t Fill(std::string* log, std::size_t bytes, Unit unit) {
  std::size_t i = 1;
  for (; log->size() < bytes; ++i) {
    const std::string next = unit(i);
    if (log->size() + next.size() > bytes) {
      break;
    }
    *log += next;
  }
  return i - 1;
}

// Checks of every kind the report tells apart, each of a host of its own.
std::string ManyChecks(std::size_t bytes) {
  std::string log = Heading();
  Fill(&log, bytes, [](std::size_t i) {
    const std::string n = std::to_string(i);
    const std::string trying = "  Trying 192.0.2." + std::to_string(i % 250) + ":443...";
    Block b;
    switch (i % 6) {
      case 0:
        b.name = "http://c" + n + ".example/";
        b.info = {trying, "Connected to c" + n + ".example (192.0.2.1) port 80 (#0)"};
        break;
      case 1:
        b = Red("https://c" + n + ".example/", 7);
        b.info = {trying, "connect to 192.0.2.1 port 443 failed: Connection refused",
                  "Failed to connect to c" + n + ".example port 443 after 3 ms: Couldn't connect",
                  "Closing connection 0"};
        break;
      case 2:
        b = Red("https://c" + n + ".example/", 6);
        b.info = {"Could not resolve host: c" + n + ".example", "Closing connection 0"};
        break;
      case 3:
        b = Red("https://c" + n + ".example/", 28);
        b.info = {trying, "Operation timed out after 360000 milliseconds with 0 bytes received"};
        break;
      case 4:
        b = Green("https://m" + n + ".corvane.com/", 403);
        b.info = {trying, "Connected to m" + n + ".corvane.com (192.0.2.1) port 443 (#0)"};
        break;
      default:
        b = Red("https://c" + n + ".example/", 60);
        b.info = {trying, "Connected to c" + n + ".example (192.0.2.1) port 443 (#0)",
                  "SSL certificate problem: unable to get local issuer certificate"};
        b.lines = {CertificateLine(0, "c" + n + ".example", "Inspector CA"),
                   CertificateLine(1, "Inspector CA", "Inspector CA"),
                   "+++Certificate verification failed at depth 1: unable to get local issuer "
                   "certificate"};
    }
    return Text(b);
  });
  return log;
}

// Green checks that a filter redirected to its own host; the first was first redirected many
// times to the host of the last check, which a rule that looks each redirect up among the checks
// walks to its end.
std::string ManyRedirects(std::size_t bytes) {
  const std::string heading = Heading();
  const auto redirect = [](const std::string& host) {
    return "Issue another request to this URL: 'http://" + host + "/'";
  };
  std::string rest;
  const std::size_t checks = Fill(&rest, (bytes - heading.size()) / 2, [&](std::size_t i) {
    const std::string host = "h" + std::to_string(i) + ".example";
    Block b = Green("http://" + host + "/");
    b.info = {"  Trying 192.0.2.1:80...", "Connected to " + host + " (192.0.2.1) port 80 (#0)",
              redirect("filter.example")};
    return Text(b);
  });
  const std::string last = "h" + std::to_string(checks) + ".example";
  Block first = Green("http://h0.example/");
  first.info = {"  Trying 192.0.2.1:80...", "Connected to h0.example (192.0.2.1) port 80 (#0)",
                redirect("filter.example")};
  const std::size_t used = heading.size() + rest.size() + Text(first).size();
  const std::size_t each = Line("== Info: " + redirect(last)).size();
  const std::size_t count = used < bytes ? (bytes - used) / each : 0;
  first.info.insert(first.info.end() - 1, count, redirect(last));
  return heading + Text(first) + rest;
}

// A check refused with a chain of many certificates, then as many refused checks as fit, each
// with the least lines a refusal with a certificate takes, for a name no check asked for (an
// inspecting proxy's or a sign-in page's): a rule that looks each name up among the checks walks
// them all for each.
std::string ManyCertificates(std::size_t bytes) {
  const std::string heading = Heading();
  std::string rest;
  // Names of one length that differ late, as a rule comparing them must read them to their end.
  const auto host = [](std::size_t i) {
    const std::string n = std::to_string(i);
    return "inspected-host-" + std::string(8 - std::min<std::size_t>(8, n.size()), '0') + n +
           ".example";
  };
  const std::string portal = "inspected-host-99999999.example";
  Fill(&rest, (bytes - heading.size()) * 15 / 16, [&](std::size_t i) {
    const std::string name = "https://" + host(i) + "/";
    return Banner(name) +
           Line("+++Certificate depth 0: subject CN=" + portal + " O=; issuer CN= O=; valid  to ") +
           Line("+++Download CURL error code: 60") + Line(name + " - failed") + "\n";
  });
  Block first = Red("https://" + host(0) + "/", 60);
  first.info = {"  Trying 192.0.2.1:443...", "Connected to " + host(0) + " (192.0.2.1) port 443",
                "SSL certificate problem: unable to get local issuer certificate"};
  const std::string failure =
      "+++Certificate verification failed at depth 0: unable to get local issuer certificate";
  first.lines = {failure};
  const std::size_t used = heading.size() + rest.size() + Text(first).size();
  const std::size_t each = Line(CertificateLine(99999, "CA 99999", "CA 99999")).size();
  const std::size_t depths = used < bytes ? (bytes - used) / each : 0;
  first.lines.clear();
  for (std::size_t d = 0; d < depths; ++d) {
    first.lines.push_back(CertificateLine(static_cast<int>(d),
                                          d == 0 ? portal : "CA " + std::to_string(d),
                                          "CA " + std::to_string(d + 1)));
  }
  first.lines.push_back(failure);
  return heading + Text(first) + rest;
}

// Red checks whose last libcurl lines are each the same under all of them, under pairs, under
// threes, or under one alone: the grouping of lines shared by several checks meets every kind.
std::string ManyWhyLines(std::size_t bytes) {
  std::string log = Heading();
  Fill(&log, bytes, [](std::size_t i) {
    const std::string n = std::to_string(i);
    Block b = Red("https://w" + n + ".example/", i % 2 == 0 ? 28 : 7);
    b.info = {"  Trying 192.0.2.1:443...",
              "an earlier attempt's line " + n,
              "  Trying 192.0.2.2:443...",
              "under every check: Closing connection 0",
              "under two checks " + std::to_string(i / 2),
              "under three checks " + std::to_string(i / 3),
              "under every other check " + std::to_string(i % 2),
              "under this check alone " + n,
              "under every check: Operation timed out"};
    return Text(b);
  });
  return log;
}

// A quarter of the log in sets of wide checks, as wide as a line may be (narrower in a log under
// 1 MiB): one whose address is that wide, one whose size is, one whose error text is and one with
// such a libcurl line, and one whose times are the largest numbers a log can give; then tiny
// checks, as many as fit. The quarter keeps the shape the
// same at every size.
std::string WideCell(std::size_t bytes) {
  const std::size_t quarter = bytes / 4;
  const std::size_t frame = Formatted(log_lines::kBanner, "").size() + 64;
  const std::size_t sets = std::max<std::size_t>(1, quarter / (4 * report::kMaxLineBytes));
  const std::size_t width = std::min(report::kMaxLineBytes, quarter / (4 * sets)) - frame;
  std::string log = Heading();
  for (std::size_t set = 0; set < sets; ++set) {
    const std::string n = std::to_string(set);
    const std::string wide = Repeated("wide ", width);
    Block size = Green("https://size" + n + ".example/");
    size.size = wide;
    Block code = Red("https://code" + n + ".example/", 99999);
    code.errorText = wide;
    Block why = Red("https://why" + n + ".example/", 7);
    why.info = {"  Trying 192.0.2.1:443...", wide};
    const std::string address = "https://wide" + n + ".example/";
    Block times = Green("https://times" + n + ".example/");
    // Times of some 300 digits, a connect and a TLS cell as wide: in milliseconds still under the
    // largest double, which would print as "inf".
    times.connect = std::string(300, '9') + ".000000";
    times.preTransfer = "1" + std::string(301, '0') + ".000000";
    log += Text(Red(address + Repeated("a", width - address.size()), 7)) + Text(size) + Text(code) +
           Text(why) + Text(times);
  }
  Fill(&log, bytes, [](std::size_t i) { return Tiny("t" + std::to_string(i)); });
  return log;
}

// Names, sizes, libcurl lines and certificate values made of the separators of the log's line
// shapes: a reader that tried every place of every separator would take the square of the line.
std::string Separators(std::size_t bytes) {
  std::string log = Heading();
  Fill(&log, bytes, [](std::size_t i) {
    Block b = Red(
        "https://s" + std::to_string(i) + ".example/" + Repeated(" - +++ ****; O=, (", 1500), 60);
    b.size = Repeated(" - (1", 800);
    b.info = {"  Trying 192.0.2.1:443...", Repeated("Issue another request to this URL: '", 900),
              Repeated("Connected to  (", 600)};
    b.lines = {"+++Certificate depth 0: subject CN=" + Repeated(" O=; issuer CN= O=; valid ", 900) +
                   " O=x; issuer CN=y O=z; valid a to b",
               "+++Certificate verification failed at depth 0: " + Repeated(": ", 300)};
    return Text(b);
  });
  return log;
}

// Run after run, each with its machine and three checks; a file shows the first few.
std::string ManyRuns(std::size_t bytes) {
  std::string log;
  Fill(&log, bytes, [](std::size_t i) {
    const std::string n = std::to_string(i);
    const Block green = Green("http://r" + n + ".example/");
    Block refused = Red("https://r" + n + ".example/", 7);
    refused.info = {"  Trying 192.0.2.1:443...",
                    "connect to 192.0.2.1 port 443 failed: Connection refused"};
    Block unknown = Red("https://u" + n + ".example/", 6);
    unknown.info = {"Could not resolve host: u" + n + ".example"};
    return Heading() + Text(green) + Text(refused) + Text(unknown);
  });
  return log;
}

// One run whose machine line names proxy variables for half the log, none of them one libcurl
// reads but the last (all_proxy), then bare HTTPS checks: a view that looks a check's proxy up
// among the run's variables walks them all for each check.
std::string ManyProxyVariables(std::size_t bytes) {
  const std::string last = Line(Formatted(Formatted(log_lines::kMachineProxyVariable, "all_proxy"),
                                          "http://proxy.example:3128"));
  std::string log = Line(log_lines::kConnectionTestHeading);
  Fill(&log, bytes / 2 - last.size(), [](std::size_t i) {
    return Line(Formatted(Formatted(log_lines::kMachineProxyVariable, "v" + std::to_string(i)),
                          "http://p.example:1"));
  });
  log += last + "\n";
  Fill(&log, bytes,
       [](std::size_t i) { return Tiny("https://p" + std::to_string(i) + ".example/"); });
  return log;
}

// Check banners alone, each a check that never started: the most rows a log of this size gives.
std::string BareBanners(std::size_t bytes) {
  std::string log = Heading();
  Fill(&log, bytes,
       [](std::size_t i) { return Banner("https://b" + std::to_string(i) + ".example/"); });
  return log;
}

// Red checks whose hosts are as wide as a line may be (narrower under 1 MiB), made of quotes,
// which a page writes as &quot;: every view that names a host names each of these.
std::string WideHosts(std::size_t bytes) {
  const std::size_t width = std::min(report::kMaxLineBytes, bytes / 64) - 200;
  std::string log = Heading();
  Fill(&log, bytes, [width](std::size_t i) {
    const std::string host = "h" + std::to_string(i) + Repeated("\"a", width) + ".example";
    Block b = Red("https://" + host + "/", 6);
    b.info = {"Could not resolve host: " + host};
    return Text(b);
  });
  return log;
}

// Green checks each refused with a status of its own, through a proxy of its own, and red ones
// each ending its own way, among normal ones: odd checks of as many kinds as a log can name,
// which a diagnosis that groups them by every value it meets, and looks at every normal check
// for each group, is slow on.
std::string ManyOddWays(std::size_t bytes) {
  constexpr int kCodes[] = {5, 6, 7, 28, 35, 52, 56, 60};
  std::string log = Heading();
  Fill(&log, bytes, [&kCodes](std::size_t i) {
    const std::string n = std::to_string(i);
    const std::string name = "http://o" + n + ".example/";
    if (i % 3 == 0) {
      return Text(Green(name));  // a normal check, which every group is told apart from
    }
    Block b = i % 3 == 1 ? Green(name, 400 + static_cast<int>(i % 200))
                         : Red(name, kCodes[(i / 3) % std::size(kCodes)]);
    b.info = {
        "Uses proxy env variable http_proxy == 'http://p" + n + ".example:3128'",
        "  Trying 192.0.2." + std::to_string(i % 250) + ":3128...",
        "Connected to p" + n + ".example (192.0.2." + std::to_string(i % 250) + ") port 3128 (#0)"};
    return Text(b);
  });
  return log;
}

}  // namespace

std::string MakeLog(Shape shape, std::size_t bytes) {
  switch (shape) {
    case Shape::kManyChecks:
      return ManyChecks(bytes);
    case Shape::kManyRedirects:
      return ManyRedirects(bytes);
    case Shape::kManyCertificates:
      return ManyCertificates(bytes);
    case Shape::kManyWhyLines:
      return ManyWhyLines(bytes);
    case Shape::kWideCell:
      return WideCell(bytes);
    case Shape::kSeparators:
      return Separators(bytes);
    case Shape::kManyRuns:
      return ManyRuns(bytes);
    case Shape::kManyProxyVariables:
      return ManyProxyVariables(bytes);
    case Shape::kBareBanners:
      return BareBanners(bytes);
    case Shape::kWideHosts:
      return WideHosts(bytes);
    case Shape::kManyOddWays:
      break;
  }
  return ManyOddWays(bytes);
}

}  // namespace hostile_logs
