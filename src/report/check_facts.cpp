#include "report/check_facts.h"

#include <string_view>

#include "report/curl_lines.h"
#include "shared/addresses.h"

namespace report {

bool UsesTls(const Check& check, bool tile) {
  const std::string& address = check.url.empty() ? check.name : check.url;
  return tile || address.rfind("https://", 0) == 0;
}

namespace {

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

// The port of an address: the one it names after its host, else its scheme's.
int PortOf(const std::string& address, bool tls) {
  const std::size_t scheme = address.find("://");
  std::string_view rest =
      std::string_view(address).substr(scheme == std::string::npos ? 0 : scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t close = rest.rfind(']');
  const std::size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close) &&
      colon + 1 < rest.size() && rest.size() - colon - 1 <= 5) {
    int port = 0;
    for (const char ch : rest.substr(colon + 1)) {
      if (ch < '0' || ch > '9') {
        return tls ? 443 : 80;
      }
      port = port * 10 + (ch - '0');
    }
    return port;
  }
  return tls ? 443 : 80;
}

}  // namespace

CheckFacts FactsOf(const Check& check, std::size_t number, bool tile) {
  CheckFacts f;
  f.check = &check;
  f.number = number;
  const std::string& address = check.url.empty() ? check.name : check.url;
  f.host = tile ? std::string(kTileServiceHost) : HostOf(address);
  f.tls = UsesTls(check, tile);
  f.tile = tile;
  f.port = PortOf(address, f.tls);
  f.green = check.verdict == Verdict::kSuccess;
  bool redirected = false;
  for (const std::string& line : check.info) {
    if (line.rfind(curl_lines::kConnected, 0) == 0) {
      f.connectedLine = true;
    } else if (line.rfind(curl_lines::kHandshakeEnded, 0) == 0) {
      f.handshakeEnded = true;
    } else if (const std::size_t tunnel = line.find(curl_lines::kTunnelFailed);
               tunnel != std::string::npos) {
      f.tunnelStatus = StatusAt(line, tunnel + curl_lines::kTunnelFailed.size());
      f.tunnelRefused407 = f.tunnelStatus == 407;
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
  f.names = !check.wrongNameHost.empty() ? CertificateNames::kForAnotherName
            : !check.coveredHost.empty() ? CertificateNames::kForTheHost
                                         : CertificateNames::kNotLogged;
  return f;
}

std::vector<CheckFacts> FactsOf(const Run& run) {
  std::vector<CheckFacts> facts;
  for (std::size_t i = 0; i < run.checks.size(); ++i) {
    const Check& check = run.checks[i];
    if (check.verdict != Verdict::kUnfinished) {
      facts.push_back(FactsOf(check, i + 1, run.tileTestReached && i >= run.firstTileCheck));
    }
  }
  return facts;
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
