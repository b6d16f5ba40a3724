// The named patterns of the answers: a filter that answers for the sites, a sign-in page, and every
// check passed; their rows, in the order they are tried, stand in diagnosis.cpp's table.
#include "report/named_patterns.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "report/curl_codes.h"
#include "report/owners.h"
#include "shared/addresses.h"
#include "shared/proxy_variables.h"
#include "shared/text.h"

namespace report::patterns {

using namespace curl_code;

constexpr std::string_view kFilterEverySiteAdvice =
    "A web filter on this network answers for every site: ask your IT department why this "
    "computer may not reach the web, and to allow the addresses this program checks.";

// A filter that answers for the sites itself: the maker's hosts all green with one refusal
// (403, 451, or a redirect to a host of its own) while others answer, or every check with one
// answer and one size. A single 403 is that site's: public services may refuse a request
// without a user agent.
std::optional<Finding> FilterAnswers(const Facts& f) {
  const auto oneAnswer = [](const std::vector<const Ran*>& checks, bool oneSize) {
    if (checks.empty() || checks.front()->filterAnswer.None()) {
      return false;
    }
    const Ran& first = *checks.front();
    return std::all_of(checks.begin(), checks.end(), [&](const Ran* r) {
      return r->filterAnswer == first.filterAnswer &&
             (!oneSize || r->check->bytes == first.check->bytes);
    });
  };
  const auto makers = f.Where([](const Ran& r) { return IsMakersHost(r.host); });
  const auto others = f.Where([](const Ran& r) { return !IsMakersHost(r.host); });
  // The others answered 2xx by their servers (one red for a reason of its own is its own).
  const auto answered2xx = [](const Ran* r) {
    return r->green && r->check->httpStatus / 100 == 2 && r->filterAnswer.None();
  };
  const bool makersOnly = oneAnswer(makers, false) &&
                          std::any_of(others.begin(), others.end(), answered2xx) &&
                          std::all_of(others.begin(), others.end(),
                                      [&](const Ran* r) { return !r->green || answered2xx(r); });
  const auto all = f.Where([](const Ran&) { return true; });
  if (!makersOnly && !oneAnswer(all, true)) {
    return std::nullopt;
  }
  const auto& answered = makersOnly ? makers : all;
  const Check& first = *answered.front()->check;
  const std::string answer = AnswerText(answered.front()->filterAnswer);
  const bool redirect = !answered.front()->filterAnswer.redirectTo.empty();
  return Finding{
      "A filter answers for " + std::string(makersOnly ? "the maker's hosts" : "every site") +
          " with " + answer + " instead of the servers: " + Hosts(answered) + ".",
      {std::to_string(answered.size()) + " checks green " +
           (redirect ? "after " + answer : "with HTTP " + answer) +
           " (an answer, so the rows stay green)",
       makersOnly ? std::to_string(std::count_if(others.begin(), others.end(), answered2xx)) +
                        " other checks answered 2xx"
                  : "one answer and one size: " + std::to_string(first.bytes) + " bytes"},
      answered,
      makersOnly ? std::string_view() : kFilterEverySiteAdvice};
}

// Every check green, and none odd but for its speed: no answer refused or sent elsewhere (a slow
// run says why in the slow line under it).
std::optional<Finding> AllPassed(const Facts& f) {
  if (f.ran.empty() || !f.Red().empty() || f.ran.size() != f.run.checks.size() ||
      std::any_of(f.engine.odd.begin(), f.engine.odd.end(),
                  [](const CheckOddness& o) { return IsOdd(o) && o.why != Oddness::kSlow; })) {
    return std::nullopt;
  }
  return Finding{
      "All checks passed: nothing to fix.",
      {std::to_string(f.ran.size()) + " of " + std::to_string(f.ran.size()) + " checks green"},
      f.Where([](const Ran&) { return true; })};
}

// Before the rules of the servers' certificates, which a portal's own would read as: a guest
// network's sign-in page answers every plain-HTTP check (a redirect to its own host, or one
// page for all), and HTTPS meets it too: refused, or shown a certificate for none of the hosts
// asked for.
std::optional<Finding> SignInPage(const Facts& f) {
  const auto http = f.Where([](const Ran& r) { return !r.tls; });
  const auto https = f.Where([](const Ran& r) { return r.tls; });
  if (http.size() < 2 || https.empty()) {
    return std::nullopt;
  }
  const std::string& portal = f.portal;
  const bool redirected = !portal.empty();
  const Check& page = *http.front()->check;
  const bool onePage = All(http, [&page](const Ran& r) {
    const Check& c = *r.check;
    return c.verdict == Verdict::kSuccess && c.httpStatus == page.httpStatus &&
           c.bytes == page.bytes;
  });
  // What HTTPS met: the portal's own certificate, for another name as its line says. Where the
  // log does not say (an older checker), the redirect of every plain-HTTP check to the portal
  // stands for it; one page alone does not, as an inspecting product's certificate would read so.
  std::string shown;
  const bool metPortal = std::all_of(https.begin(), https.end(), [&](const Ran* r) {
    const Check& c = *r->check;
    if (r->green) {
      return false;
    }
    if (c.chain.empty()) {
      return c.errorCode == kCouldNotConnect || c.errorCode == kOperationTimedOut ||
             c.errorCode == kSslConnectError;
    }
    if (r->names == CertificateNames::kForAnotherName) {
      shown = ", shown a certificate for other names: " + c.certificateNames;
    } else if (shown.empty()) {
      shown = ", shown a certificate of CN=" + c.chain.front().subjectName +
              " (its names were not logged)";
    }
    return (c.errorCode == kPeerFailedVerification || c.errorCode == kSslConnectError) &&
           (ForAnotherName(*r) || (r->names == CertificateNames::kNotLogged && redirected));
  });
  if ((!redirected && !onePage) || !metPortal) {
    return std::nullopt;
  }
  std::vector<std::string> evidence = {
      redirected
          ? std::to_string(http.size()) + " HTTP checks redirected to " + portal
          : std::to_string(http.size()) + " HTTP checks answered with one page: HTTP " +
                std::to_string(page.httpStatus) + ", " + std::to_string(page.bytes) + " bytes",
      std::to_string(https.size()) + " HTTPS checks red" +
          (shown.empty() ? std::string(" without a certificate") : shown)};
  // The strongest sign: every name leads to one address.
  std::set<std::string> addresses;
  for (const Ran* rp : f.ran) {
    const Ran& r = *rp;
    addresses.insert(r.resolvedTo.begin(), r.resolvedTo.end());
    if (addresses.size() > 1) {
      break;
    }
  }
  if (addresses.size() == 1) {
    evidence.push_back("every name resolves to " + *addresses.begin());
  }
  return Finding{"A sign-in page holds this network's traffic" +
                     (portal.empty() ? std::string() : " (" + portal + ")") +
                     ", as guest networks do until someone signs in: it answers for every site.",
                 evidence, f.Where([](const Ran& r) { return !r.green || !r.tls; })};
}

}  // namespace report::patterns
