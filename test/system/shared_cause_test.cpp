// Networks whose log states what happened in facts the report once read past: the maker's names
// do not exist while every other name resolves; the application's tile requests refused with a
// status while the same host's page answers; a proxy that holds each request about a second.
// Each build of the real checker runs in the simulated internet, then conncheck-report reads its
// log as a desk does: the log's facts first, then the cause the report names from them.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "end_to_end_fixture.h"
#include "shared/addresses.h"

namespace {

// A check's block in the log, its "+++Download NAME: VALUE" lines by NAME and its other lines
// (libcurl's account, "== Info: ...") in order.
struct Block {
  std::string check;  // as its banner names it: an address or a place
  std::string url;    // what it fetched
  std::map<std::string, std::string> value;
  std::vector<std::string> info;
  double Seconds(const std::string& name) const {
    const auto found = value.find(name);
    return found == value.end() ? -1 : std::stod(found->second);
  }
};

// Every check's block, in the order of the run.
std::vector<Block> BlocksOf(const std::vector<std::string>& log) {
  std::vector<Block> blocks;
  for (const std::string& line : log) {
    if (line.starts_with("+++ ") && line.find(" *****") != std::string::npos) {
      blocks.push_back({line.substr(4, line.find(" ****") - 4), "", {}, {}});
    } else if (blocks.empty()) {
      continue;
    } else if (line.starts_with("+++Download ") && line.find(": ") != std::string::npos) {
      const std::size_t colon = line.find(": ");
      blocks.back().value[line.substr(12, colon - 12)] = line.substr(colon + 2);
      if (line.starts_with("+++Download Start: ")) {
        blocks.back().url = line.substr(colon + 2);
      }
    } else if (line.starts_with("+++Download failed! with ") ||
               line.starts_with("+++Download Completed with ")) {
      // "... with 1 try(tries) in MS ms": the transfer's own milliseconds.
      const std::size_t in = line.rfind(" in ");
      blocks.back().value["ms"] = line.substr(in + 4, line.size() - in - 7);
    } else if (line.starts_with("== Info: ")) {
      blocks.back().info.push_back(line.substr(9));
    }
  }
  return blocks;
}

bool Has(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

bool IsTileRequest(const Block& block) {
  return std::find(kLocations.begin(), kLocations.end(), block.check) != kLocations.end();
}

// The proxy that holds each request, as the machine names it, and how long it holds each.
constexpr char kProxy[] = "proxy.corp.example:3128";
constexpr int kHoldMs = 1100;

struct Case {
  std::string name;  // of the test
  std::vector<HostFault> faults = {};
  std::vector<std::string> options = {};  // simnet's further options, beyond each site's own page
  std::vector<std::string> wrapper = {};  // what the program is started through
  std::set<std::string> failed = {};      // the checks whose verdict is red
  // What the log must say of each check, before the report reads it.
  void (*expectBlock)(const Block&) = nullptr;
  // What the report must say above its table: how its cause starts (after "Likely cause: ") and
  // the cause's id, where the case pins them; lines, or parts of lines, it must hold below the
  // cause; and the tempting readings it must not give anywhere above the table.
  std::string cause = "";
  std::string id = "";
  std::vector<std::string> says = {};
  std::vector<std::string> neverSays = {};
};

std::vector<Case> Cases() {
  std::vector<HostFault> makersNamesNotFound;
  std::set<std::string> makersChecks(kLocations.begin(), kLocations.end());
  for (const std::string& address : kAddresses) {
    if (IsMakersHost(HostOf(address))) {
      makersNamesNotFound.push_back({HostOf(address), HostFault::kNoSuchName});
      makersChecks.insert(address);
    }
  }
  return {
      {.name = "NamesNotFoundForTheMakersHosts",
       .faults = makersNamesNotFound,
       .failed = makersChecks,
       .expectBlock =
           [](const Block& block) {
             const std::string host = HostOf(block.url);
             if (IsMakersHost(host)) {
               // Not resolved, and at once: the resolver answered, and its answer was no.
               EXPECT_EQ("6", block.value.at("CURL error code"));
               EXPECT_TRUE(Has(block.info, "Could not resolve host: " + host));
               EXPECT_LT(block.Seconds("ms"), 500);
             } else {
               EXPECT_EQ("0", block.value.at("CURL error code"));
               EXPECT_EQ("200", block.value.at("HTTP Response"));
             }
           },
       // Not "blocked": the how, the names not found, and what makes it true.
       .cause = "The maker's host names are not found: ",
       .id = "makers-names-not-found",
       .says = {"do not exist", "every other name resolves",
                "13 checks: the host name could not be resolved (code 6)"},
       .neverSays = {"blocked", "Some names do not resolve", "\nalso: "}},
      {.name = "TileRequestsRefusedWhileTheirHostsPageAnswers",
       .faults = {{std::string(kTileServiceHost), HostFault::kTileRequestsAnswerStatus, 403}},
       .expectBlock =
           [](const Block& block) {
             EXPECT_EQ("0", block.value.at("CURL error code"));
             EXPECT_EQ(IsTileRequest(block) ? "403" : "200", block.value.at("HTTP Response"));
           },
       // Green verdicts, yet not fine: the refused requests named above the table, with the
       // page that answers.
       .cause = "The application's tile requests (tiles.corvane.com): answered 403",
       .id = "answer.status-403.server.tiles",
       .says = {"the same host's page answers 200", "4 checks green with HTTP 403"},
       .neverSays = {"All checks passed", "nothing to fix", "one page that answers for many"}},
      {.name = "AProxyHoldsEachRequest",
       .options = {"--host", "proxy.corp.example=127.0.0.1", "--holding-proxy",
                   "127.0.0.1:3128:" + std::to_string(kHoldMs)},
       .wrapper = {"/usr/bin/env", std::string("http_proxy=http://") + kProxy,
                   std::string("https_proxy=http://") + kProxy},
       .expectBlock =
           [](const Block& block) {
             EXPECT_EQ("0", block.value.at("CURL error code"));
             EXPECT_EQ("200", block.value.at("HTTP Response"));
             EXPECT_TRUE(Has(block.info, "Uses proxy env variable")) << block.check;
             EXPECT_TRUE(Has(block.info, "Connected to proxy.corp.example (127.0.0.1) port 3128"))
                 << block.check;
             // The hold: over HTTPS, in the tunnel before the handshake; over HTTP, before the
             // answer's first byte.
             const double held =
                 block.url.starts_with("https://")
                     ? block.Seconds("Pre transfer time") - block.Seconds("HTTP Connect time")
                     : block.Seconds("Start transfer time") - block.Seconds("Pre transfer time");
             EXPECT_GE(held, kHoldMs / 1000.0 - 0.05) << block.check;
           },
       // Every check, plain HTTP as well as HTTPS, slow for the one thing they share: the proxy,
       // named; no phase, as the hold falls in the tunnel for some and in the first byte for
       // others.
       .says = {"\n  Slow: 21 of 21 checks through the proxy proxy.corp.example:3128 "},
       .neverSays = {"TLS handshake", "17 of 17"}},
  };
}

class SharedCauseTest : public SimulatedInternetTest,
                        public ::testing::WithParamInterface<std::tuple<Build, std::size_t>> {
 protected:
  SharedCauseTest() : SimulatedInternetTest(std::get<0>(GetParam()), "bin") {}
};

TEST_P(SharedCauseTest, TheLogStatesTheFactsAndTheReportNamesTheCause) {
  const Case c = Cases()[std::get<1>(GetParam())];
  Internet internet;
  internet.faults = c.faults;
  // Each site's page its own ("ok HOST PATH", unpadded), as real sites' are: one page answering
  // many owners' hosts is a filter's.
  internet.options = {"--body-bytes", "0"};
  internet.options.insert(internet.options.end(), c.options.begin(), c.options.end());
  const RunResult run = RunInSimulatedInternet(SimnetArgs(internet), Options(), c.wrapper);
  ASSERT_EQ(0, run.status);
  ExpectConsole(run, c.failed);
  const std::vector<Block> blocks = BlocksOf(run.log);
  ASSERT_EQ(kAddresses.size() + kLocations.size(), blocks.size());
  for (const Block& block : blocks) {
    SCOPED_TRACE(block.check);
    c.expectBlock(block);
  }

  // The report as a desk runs it on the returned log.
  ProcessOptions how;
  how.limit = std::chrono::minutes(1);
  const ProcessResult report = RunProcess({REPORT_BINARY, run.logPath}, how);
  ASSERT_EQ(0, report.status) << report.output;
  const std::string above = report.output.substr(0, report.output.find(" #  check"));
  std::cout << "[ " << (std::get<0>(GetParam()) == Build::kLinux ? "Linux" : "Windows") << " / "
            << c.name << " ]\n"
            << above;
  const std::size_t cause = above.find("\nLikely cause: " + c.cause);
  ASSERT_NE(std::string::npos, cause) << above;
  if (!c.id.empty()) {
    EXPECT_NE(std::string::npos, above.find(" (id: " + c.id + ")\n", cause)) << above;
  }
  for (const std::string& part : c.says) {
    EXPECT_NE(std::string::npos, above.find(part, cause)) << part;
  }
  for (const std::string& part : c.neverSays) {
    EXPECT_EQ(std::string::npos, above.find(part)) << part;
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Build, std::size_t>>& info) {
  return (std::get<0>(info.param) == Build::kLinux ? "Linux_" : "Windows_") +
         Cases()[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Network, SharedCauseTest,
                         ::testing::Combine(::testing::ValuesIn(BuildsUnderTest()),
                                            ::testing::Range<std::size_t>(0, Cases().size())),
                         CaseName);

}  // namespace
