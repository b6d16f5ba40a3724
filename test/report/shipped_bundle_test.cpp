// The shipped CA bundle's subjects, compiled in from the cacert.pem the build makes from Debian's
// ca-certificates: what says whether a fresh cacert.pem would hold a refused chain's issuer.
#include "report/shipped_bundle.h"

#include <gtest/gtest.h>

#include <string>

#include "report/check_facts.h"

namespace {

TEST(ShippedBundleTest, HoldsThePublicRootsAndNoTestAuthority) {
  // Debian's public set holds well over a hundred roots.
  EXPECT_GT(report::ShippedSubjectCount(), 100u);
  struct Case {
    const char* issuer;
    bool held;
  };
  const Case kCases[] = {
      {"CN=ISRG Root X1 O=Internet Security Research Group", true},
      {"CN=DigiCert Global Root G2 O=DigiCert Inc", true},
      // Its names in UTF-8, as the checker logs them (a root of the set since 2009: a bundle
      // without it wants another root with a name beyond ASCII here).
      {"CN=NetLock Arany (Class Gold) F\u0151tan\u00fas\u00edtv\u00e1ny O=NetLock Kft.", true},
      // Near misses: the name without its organisation, another organisation, another case.
      {"CN=ISRG Root X1 O=-", false},
      {"CN=ISRG Root X1 O=Internet Security Research", false},
      {"CN=isrg root x1 O=Internet Security Research Group", false},
      // The field logs' authorities, made for the test networks.
      {"CN=Corpnet Inspection CA O=-", false},
      {"CN=Corpnet Unknown CA O=-", false},
      {"", false},
  };
  const report::RunFacts facts;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.issuer);
    EXPECT_EQ(c.held, report::ShippedBundleHoldsSubject(c.issuer));
    EXPECT_EQ(c.held, facts.ShippedBundleHolds(c.issuer));
  }
}

}  // namespace
