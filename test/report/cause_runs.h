// Runs generated from a cause, for the cause engine's property test (cause_property_test.cpp):
// from a seed, the generator picks a cause (a named pattern, one cell of the causes' table, or a
// pattern composed of an ending and a scope), lays the run out (the machine's proxy variables,
// each check's route, address family and address), gives the cause's checks its ending, adds
// unrelated noise where the cause leaves checks normal (one slow green check, one red check that
// ends another way, a second cause of two checks that end alike in a third way), and writes the
// whole run as the checker logs it, libcurl 7.88's account in its own words as the report's
// fixtures write it.
//
// The generator keeps away from neighbours a diagnosis cannot tell its cause from: a composed
// cause's checks all end alike (one stage, ending, answerer and route: else they are two causes);
// one page or one address for many names is for three hosts of two owners or more (fewer are one
// owner's own); slow checks share one proxy; a cell that speaks of every check (or every HTTPS
// check) gets no noise beside it; the red noise ends another way than the cause (not at the
// name or the connection where the cause ends there), on a check that goes directly; a second
// cause stands only beside one of three checks or more, so that the first explains more.
//
// A caller may rely on: the same seed gives the same run, byte for byte, on every build (the
// generator draws from its own splitmix64, never from a standard distribution, whose results
// differ between libraries); every run holds the 17 addresses and the 4 tile requests in the
// checker's order; each check's plan says what its block was written to show, which is what its
// facts must say. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cause_runs {

// How a check ended, as the generator writes it (the facts' Ending, one for one).
enum class End {
  kAnswered,
  kNameNotFound,
  kNameNoAnswer,
  kSinkhole,
  kSharedAddress,  // refused at one address that the names of many owners resolved to
  kRefused,
  kUnreachable,
  kConnectTimedOut,
  kReset,
  kTunnelRefused,
  kProxyUnreachable,
  kHandshakeCut,
  kHandshakeStalled,
  kCertificateRefused,
  kAnswerStalled,
  kOther,  // cacert.pem missing: libcurl's 77
};

enum class Certificate { kNone, kIssuer, kName, kDates };
enum class Slow { kNone, kConnect, kTls, kWait };  // the phase a slow check spent its time in
// What a check is to the run's cause: normal, the cause's, or noise beside it (a slow green
// check, one red check, or a second cause of two checks that end alike, another way).
enum class Role { kNormal, kCause, kSlowNoise, kRedNoise, kSecondCause };

// One check as the generator wrote it.
struct Plan {
  std::size_t number = 0;  // 1-based, as the report numbers it
  std::string name;        // the banner's: the address, or a tile request's place
  std::string url;
  std::string host;
  bool https = false;
  bool tile = false;
  std::string owner;  // the generator's own table: "the maker", "openstreetmap.org", ...
  // The route libcurl took: through the proxy a variable names, or directly.
  bool viaProxy = false;
  std::string proxy;     // "HOST:PORT"; empty when direct
  std::string variable;  // the variable that named it; "no_proxy" or "none set" when direct
  bool ipv6 = false;     // the family of the last connection attempt
  std::string address;   // of the last connection attempt (the proxy's, through one)
  End end = End::kAnswered;
  int status = 0;              // the HTTP status of whoever answered; 0 for none
  bool proxyAnswered = false;  // the status is the proxy's (to CONNECT, or to a plain request)
  std::string redirectTo;      // the first redirect's host; empty for none
  Certificate certificate = Certificate::kNone;
  std::string issuer;  // the refused chain's top issuer, "CN=... O=..."
  Slow slow = Slow::kNone;
  long long bytes = 0;
  bool onePage = false;  // its page is the one page of many owners' hosts: a third host's
  Role role = Role::kNormal;
  bool green = true;
};

struct GeneratedRun {
  std::uint64_t seed = 0;
  std::string pattern;  // what the generator chose, for messages: "cell proxy-wrong", ...
  std::string id;       // a named pattern's cause id; empty for a composed one
  std::string scope;    // the generator's name for the cause's checks: "the maker's hosts", ...
  std::vector<Plan> checks;
  std::string log;
  std::vector<std::size_t> CauseChecks() const;   // the cause's, 1-based
  std::vector<std::size_t> SecondChecks() const;  // the second cause's, 1-based; or none
  std::vector<std::size_t> OddChecks() const;     // the cause's and the noise's
};

// A cause asked for by name: a pattern as PatternNames() names it ("cell makers-blocked",
// "composed answered 403"), for a composed one a scope ("the tile requests"), and the noise; the
// seed chooses the rest (the layout, which checks the noise falls on). Empty: the seed chooses
// all.
struct Chosen {
  std::string pattern, scope;
  // -1: the seed's; else the sum of 1 for the slow check, 2 for the red one, 4 for a second cause
  int noise = -1;
};

// The run of one seed.
GeneratedRun Generate(std::uint64_t seed, const Chosen& chosen = {});

// Every pattern the generator can choose, by name, for the test's count of them.
std::vector<std::string> PatternNames();

}  // namespace cause_runs
