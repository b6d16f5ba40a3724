#include "report/check_facts.h"

#include <string_view>

#include "report/curl_lines.h"
#include "shared/addresses.h"

namespace report {

bool UsesTls(const Check& check, bool tile) {
  const std::string& address = check.url.empty() ? check.name : check.url;
  return tile || address.rfind("https://", 0) == 0;
}

CheckFacts FactsOf(const Check& check, std::size_t number, bool tile) {
  CheckFacts f;
  f.check = &check;
  f.number = number;
  const std::string& address = check.url.empty() ? check.name : check.url;
  f.host = tile ? std::string(kTileServiceHost) : HostOf(address);
  f.tls = UsesTls(check, tile);
  f.tile = tile;
  f.green = check.verdict == Verdict::kSuccess;
  bool redirected = false;
  for (const std::string& line : check.info) {
    if (line.rfind(curl_lines::kConnected, 0) == 0) {
      f.connectedLine = true;
    } else if (line.rfind(curl_lines::kHandshakeEnded, 0) == 0) {
      f.handshakeEnded = true;
    } else if (line.find(curl_lines::kTunnelRefused407) != std::string::npos) {
      f.tunnelRefused407 = true;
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
