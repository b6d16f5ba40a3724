#include "report/check_facts.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "report/curl_lines.h"
#include "shared/addresses.h"
#include "shared/proxy_variables.h"

namespace report {

namespace {

std::string Lowercase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// The scheme of a check's address, in lower case: "https" for a tile request, which the tile
// service serves over HTTPS.
std::string SchemeOf(const Check& check, bool tile) {
  const std::string& address = check.url.empty() ? check.name : check.url;
  return tile ? std::string("https") : Lowercase(PartsOf(address).scheme);
}

// The three digits of an HTTP status at `at`, or 0 where there are none.
int StatusAt(const std::string& line, std::size_t at) {
  int status = 0;
  for (std::size_t i = at; i < at + 3; ++i) {
    if (i >= line.size() || line[i] < '0' || line[i] > '9') {
      return 0;
    }
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// The port of an address: the one it names after its host (five digits at most), else its
// scheme's.
int PortOf(const std::string& address, bool tls) {
  const std::string_view port = PartsOf(address).port;
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return tls ? 443 : 80;
  }
  int value = 0;
  for (const char c : port) {
    value = value * 10 + (c - '0');
  }
  return value;
}

// The phases from the check's figures; `connectedLine`: libcurl's account says it connected.
Phases PhasesFrom(const Check& check, bool connectedLine) {
  Phases p;
  // The reader gives NaN for a time that is no figure.
  p.unknownFigure = std::isnan(check.connectSeconds) || std::isnan(check.preTransferSeconds) ||
                    std::isnan(check.startTransferSeconds);
  p.unreported = !p.unknownFigure && check.connectSeconds <= 0 && connectedLine;
  p.connectMs = std::max(0.0, check.connectSeconds * 1000);
  p.tlsMs = std::max(0.0, (check.preTransferSeconds - check.connectSeconds) * 1000);
  // Start transfer and total are known to 0.1 s only: so is what is computed from them.
  p.waitMs =
      std::max(0.0, std::round((check.startTransferSeconds - check.preTransferSeconds) * 10) * 100);
  p.firstByteMs = std::max(0.0, std::round(check.startTransferSeconds * 10) * 100);
  p.totalMs = std::isnan(check.totalSeconds)
                  ? check.totalSeconds
                  : std::max(0.0, std::round(check.totalSeconds * 10) * 100);
  p.preTransferTimed = check.preTransferSeconds > 0;
  p.firstByteTimed = check.startTransferSeconds > 0;
  return p;
}

// Whether `other` is `host`'s own: the same, or under its parent domain (www.example.com's is
// example.com; a name of two labels is its own parent).
bool SameSite(const std::string& host, const std::string& other) {
  const std::size_t dot = host.find('.');
  const bool threeLabels = dot != std::string::npos && host.find('.', dot + 1) != std::string::npos;
  const std::string parent = threeLabels ? host.substr(dot + 1) : host;
  return other == parent || (other.size() > parent.size() && other.ends_with("." + parent));
}

// Who answered, and with what status, once the account is read: a refused tunnel is the proxy's
// answer to CONNECT; any other status is the server's, or through a proxy to a plain-HTTP request
// the proxy's (its own or passed on).
void SetAnswer(CheckFacts& f, int tunnelStatus) {
  const int status = f.check->httpStatus;
  if (tunnelStatus > 0) {
    f.answerer = Answerer::kProxyToConnect;
    f.status = tunnelStatus;
  } else if (status > 0) {
    f.answerer = f.viaProxy && !f.tls ? Answerer::kProxyToRequest : Answerer::kServer;
    f.status = status;
  } else {
    f.answerer = Answerer::kNobody;
    f.status = 0;
  }
}

}  // namespace

bool UsesTls(const Check& check, bool tile) {
  return SchemeOf(check, tile) == "https";
}

CheckFacts FactsOf(const Check& check, std::size_t number, bool tile) {
  CheckFacts f;
  f.check = &check;
  f.number = number;
  const std::string& address = check.url.empty() ? check.name : check.url;
  f.scheme = SchemeOf(check, tile);
  f.host = tile ? std::string(kTileServiceHost) : HostOf(address);
  f.tls = f.scheme == "https";
  f.tile = tile;
  f.port = PortOf(address, f.tls);
  f.green = check.verdict == Verdict::kSuccess;
  bool redirected = false;
  int tunnelStatus = 0;
  for (std::size_t i = 0; i < check.info.size(); ++i) {
    const std::string& line = check.info[i];
    if (line.rfind(curl_lines::kTrying, 0) == 0) {
      f.lastTry = i;
    }
    if (line.rfind(curl_lines::kConnected, 0) == 0) {
      f.connectedLine = true;
    } else if (line.rfind(curl_lines::kHandshakeEnded, 0) == 0) {
      f.handshakeEnded = true;
    } else if (line.rfind(curl_lines::kUsesProxy, 0) == 0) {
      f.viaProxy = true;
    } else if (const std::size_t tunnel = line.find(curl_lines::kTunnelFailed);
               tunnel != std::string::npos) {
      tunnelStatus = StatusAt(line, tunnel + curl_lines::kTunnelFailed.size());
    } else if (line.find(curl_lines::kConnectionRefused) != std::string::npos) {
      f.refusedLine = true;
    } else if (line.rfind(curl_lines::kRedirect, 0) == 0) {
      redirected = true;
      if (f.redirectHosts.size() < kMaxRedirects) {
        const std::size_t start = curl_lines::kRedirect.size();
        const std::size_t end = line.size() - (line.back() == '\'' ? 1 : 0);
        f.redirectHosts.push_back(HostOf(std::string_view(line).substr(start, end - start)));
      }
    } else if (!redirected && line.rfind(curl_lines::kTrying, 0) == 0) {
      std::string_view at = std::string_view(line).substr(curl_lines::kTrying.size());
      if (!at.empty() && at.front() == '[') {
        at = at.substr(1, at.find(']') - 1);
      } else {
        at = at.substr(0, at.rfind(':'));
      }
      f.resolvedTo.emplace(at);
    }
  }
  // libcurl 7.88 logs 0 for the connect time of a transfer that failed during the TLS handshake,
  // though it had connected; pre transfer time is set once the handshake is done.
  f.connected = check.connectSeconds > 0 || f.connectedLine;
  f.handshakeEnded = f.handshakeEnded || check.preTransferSeconds > 0;
  f.phases = PhasesFrom(check, f.connectedLine);
  f.names = !check.wrongNameHost.empty() ? CertificateNames::kForAnotherName
            : !check.coveredHost.empty() ? CertificateNames::kForTheHost
                                         : CertificateNames::kNotLogged;
  SetAnswer(f, tunnelStatus);
  return f;
}

std::vector<CheckFacts> FactsOf(const Run& run) {
  std::vector<CheckFacts> facts;
  std::unordered_set<std::string> checked;  // the hosts of the checks that reached a verdict
  for (std::size_t i = 0; i < run.checks.size(); ++i) {
    const Check& check = run.checks[i];
    if (check.verdict != Verdict::kUnfinished) {
      facts.push_back(FactsOf(check, i + 1, run.tileTestReached && i >= run.firstTileCheck));
      checked.insert(facts.back().host);
    }
  }
  // libcurl names the proxy variable it used in each transfer's account: where no account of the
  // run names one (a log written without them), the run's variable for a check's scheme stands
  // for it. Where some do, a check whose account names none went directly (no_proxy).
  const bool accountsNameProxies =
      std::any_of(facts.begin(), facts.end(), [](const CheckFacts& f) { return f.viaProxy; });
  const RunProxies proxies = ProxiesOf(run.machine);
  for (CheckFacts& f : facts) {
    for (const std::string& to : f.redirectHosts) {
      if (!SameSite(f.host, to) && checked.count(to) == 0) {
        f.foreignRedirect = to;
        break;
      }
    }
    if (!accountsNameProxies && proxies.For(f.tls) != nullptr) {
      f.viaProxy = true;
      SetAnswer(f, f.answerer == Answerer::kProxyToConnect ? f.status : 0);
    }
  }
  return facts;
}

std::string FigureText(long long value) {
  return value >= 0 ? std::to_string(value) : "unknown";
}

Phases PhasesOf(const Check& check) {
  const bool connectedLine = std::any_of(
      check.info.begin(), check.info.end(),
      [](const std::string& line) { return line.rfind(curl_lines::kConnected, 0) == 0; });
  return PhasesFrom(check, connectedLine);
}

RunProxies ProxiesOf(const Machine& machine) {
  // One pass over the run's variables, each looked up in libcurl's short table: the first of a
  // name stands, as the environment holds one value per name.
  RunProxies proxies;
  std::size_t httpRank = kProxyVariables.size();
  std::size_t httpsRank = kProxyVariables.size();
  for (const auto& variable : machine.proxyVariables) {
    for (std::size_t rank = 0; rank < kProxyVariables.size(); ++rank) {
      const ProxyVariable& name = kProxyVariables[rank];
      if (variable.first != name.name) {
        continue;
      }
      if (name.http && rank < httpRank) {
        httpRank = rank;
        proxies.http = &variable;
      }
      if (name.https && rank < httpsRank) {
        httpsRank = rank;
        proxies.https = &variable;
      }
      break;
    }
  }
  return proxies;
}

std::vector<std::string> WhyItFailed(const CheckFacts& facts, std::size_t limit) {
  // The last `limit` lines from the last try on, less libcurl's closing of the connection, which
  // ends every failed transfer alike: shown, it would read as a reason all checks share.
  const std::vector<std::string>& info = facts.check->info;
  std::vector<std::string> why;
  for (std::size_t i = info.size(); i > facts.lastTry && why.size() < limit; --i) {
    if (info[i - 1].rfind(curl_lines::kClosingConnection, 0) != 0) {
      why.push_back(info[i - 1]);
    }
  }
  std::reverse(why.begin(), why.end());
  return why;
}

std::vector<std::string> WhyItFailed(const Check& check, std::size_t limit) {
  return WhyItFailed(FactsOf(check, 0, false), limit);
}

std::string CheckNumbersText(const std::vector<std::size_t>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t last = i;
    while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) {
      ++last;
    }
    text += (text.empty() ? "#" : ", #") + std::to_string(numbers[i]);
    if (last >= i + 2) {
      text += "-#" + std::to_string(numbers[last]);
      i = last + 1;
    } else {
      ++i;
    }
  }
  return text;
}

}  // namespace report
