// The facts of a run as one compact text, a line for each check and one for the run: what the
// field logs' expected facts (test/report/field-logs/facts) hold, so that a change of any fact
// shows there as a changed line. Built of the facts' own values and names (CauseFactsOf's texts).
#pragma once

#include <string>

#include "report/check_facts.h"

namespace report_test {

inline std::string KnownText(report::Known known) {
  switch (known) {
    case report::Known::kNotLogged:
      return "not-logged";
    case report::Known::kYes:
      return "yes";
    case report::Known::kNo:
      return "no";
    case report::Known::kUnknown:
      return "unknown";
  }
  return "?";
}

inline std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (const std::string& part : parts) {
    text += (text.empty() ? "" : separator) + part;
  }
  return text;
}

inline std::string FactsText(const report::RunFacts& facts) {
  std::string text = "run: default-route-v4 " + KnownText(facts.defaultRouteV4) +
                     ", default-route-v6 " + KnownText(facts.defaultRouteV6) + ", dns [" +
                     Joined(facts.dnsServers, ", ") + "], adapters up " +
                     std::to_string(facts.adaptersUp) + " [" + Joined(facts.adapters, "; ") +
                     "], no_proxy [" + facts.noProxy + "]\n";
  for (const std::string& issuer : facts.refusedIssuers) {
    text += "refused issuer: " + issuer +
            (facts.ShippedBundleHolds(issuer) ? " (the shipped bundle holds it)"
                                              : " (not in the shipped bundle)") +
            "\n";
  }
  for (const report::CheckFacts& f : facts.checks) {
    text += "#" + std::to_string(f.number) + " " + f.scheme + "://" + f.host + ":";
    for (const report::Fact& fact : report::CauseFactsOf(f)) {
      if (!fact.value.empty() && fact.kind != report::FactKind::kScheme &&
          fact.kind != report::FactKind::kHost) {
        text += " " + std::string(report::KindName(fact.kind)) + "=" + fact.value;
      }
    }
    std::string families;
    for (const report::Family family : f.familiesTried) {
      families += (families.empty() ? "" : ",") + std::string(report::FamilyName(family));
    }
    text += " | via=" + f.route.variable + " tried=[" + Joined(f.addressesTried, ",") + "] (" +
            families + ") page=" + std::to_string(f.pageBytes) +
            (f.bodyDigest.empty() ? "" : " digest=" + f.bodyDigest) +
            (f.redirectTo.empty() ? "" : " redirect=" + f.redirectTo) +
            (f.answererIsThirdHost ? " third-host" : "") + "\n";
  }
  return text;
}

}  // namespace report_test
