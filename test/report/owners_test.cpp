// Which hosts belong together: the registrable domain by the public suffix list Debian ships, one
// rule for the diagnosis and the checks' facts alike.
#include "report/owners.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "report/check_facts.h"

namespace {

TEST(OwnersTest, OwnerIsTheRegistrableDomain) {
  struct Case {
    std::string host, owner;
  };
  const std::vector<Case> cases = {
      {"a.tile.openstreetmap.org", "openstreetmap.org"},
      {"nominatim.openstreetmap.org", "openstreetmap.org"},
      {"www.example.co.uk", "example.co.uk"},
      {"other.co.uk", "other.co.uk"},
      {"co.uk", "co.uk"},  // a public suffix is its own
      {"WWW.Example.COM.", "example.com"},
      {"example.com", "example.com"},
      {"localhost", "localhost"},
      {"a.b.unlisted-tld", "b.unlisted-tld"},  // the default rule: the last label
      {"user.github.io", "user.github.io"},    // the list's private section
      {"a.b.ck", "a.b.ck"},                    // *.ck
      {"www.ck", "www.ck"},                    // !www.ck
      {"a.www.ck", "www.ck"},
      {"192.0.2.3", "192.0.2.3"},
      {"2001:db8::1", "2001:db8::1"},
      {"www.corvane.com", "the maker"},
      {"api.corvane.net", "the maker"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.owner, report::OwnerOf(c.host)) << c.host;
  }
  // A host of many labels is read by its last few, in time linear in its length.
  std::string deep;
  for (int i = 0; i < 20000; ++i) {
    deep += "a.";
  }
  EXPECT_EQ("example.co.uk", report::OwnerOf(deep + "example.co.uk"));
}

// Every rule of the list Debian ships reads as the list means it: the table compiled from it is
// whole and in the order its lookup needs (a rule out of order would go unfound).
TEST(OwnersTest, EveryRuleOfTheListAsItMeansIt) {
  std::ifstream list("/usr/share/publicsuffix/public_suffix_list.dat");
  ASSERT_TRUE(list) << "Debian's publicsuffix package";
  std::set<std::string> rules;
  for (std::string line; std::getline(list, line);) {
    line = line.substr(0, line.find_first_of(" \t\r"));
    if (!line.empty() && !line.starts_with("//")) {
      rules.insert(line);
    }
  }
  ASSERT_GT(rules.size(), 5000u);
  // "zz9" is a label no rule names: under a wildcard it is still a suffix's.
  for (const std::string& rule : rules) {
    if (rule.starts_with("!")) {
      const std::string name = rule.substr(1);
      EXPECT_EQ(name, report::OwnerOf("a." + name)) << rule;
    } else if (rule.starts_with("*.")) {
      const std::string suffix = "zz9." + rule.substr(2);
      EXPECT_EQ("a." + suffix, report::OwnerOf("x.a." + suffix)) << rule;
    } else if (rules.count("*." + rule) == 0) {
      EXPECT_EQ("zz9." + rule, report::OwnerOf("y.zz9." + rule)) << rule;
    }
  }
}

// The checks' facts read owners by the same rule: a redirect to another host of the check's own
// owner is no foreign redirect, one to another owner's is.
TEST(OwnersTest, ARedirectWithinOneOwnerIsNotForeign) {
  struct Case {
    std::string from, to;
    bool foreign;
  };
  const std::vector<Case> cases = {
      {"https://a.tile.openstreetmap.org/", "www.openstreetmap.org", false},
      {"https://www.example.co.uk/", "login.example.co.uk", false},
      {"https://www.example.co.uk/", "other.co.uk", true},
      {"https://www.corvane.com/", "shop.corvane.net", false},
      {"http://www.google.com/", "portal.corpnet.test", true},
  };
  for (const Case& c : cases) {
    report::Run run;
    report::Check check;
    check.name = check.url = c.from;
    check.verdict = report::Verdict::kSuccess;
    check.info = {"Issue another request to this URL: 'https://" + c.to + "/'"};
    run.checks.push_back(check);
    const report::RunFacts facts = report::FactsOf(run);
    EXPECT_EQ(c.foreign ? c.to : "", facts.checks[0].foreignRedirect) << c.from << " -> " << c.to;
  }
}

}  // namespace
