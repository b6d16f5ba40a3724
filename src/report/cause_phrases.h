// The phrase tables a composed cause's sentence is made of: one phrase for each value of each
// kind of fact (a host, an issuer or a proxy stands in its kind's phrase as the log names it),
// one for each scope, one for each contrast, and the advice for each stage and answerer. A
// composed sentence reads "SCOPE: CLAUSE, CLAUSE (HOSTS); CONTRAST." and says nothing the tables
// do not hold.
//
// A caller may rely on: pure functions of their arguments; every phrase is safe to show (the
// values from the log are shown text already); any thread.
#pragma once

#include <string>
#include <string_view>

#include "report/check_facts.h"

namespace report {

// Which checks a cause speaks of, as a sentence and an id name them. kEvery is every check that
// ran; the others are exactly the checks of one scheme, of the maker's hosts, of one other
// owner, the tile requests, one host, or (kHosts) some hosts no shorter scope names.
enum class ScopeKind { kEvery, kHttps, kHttp, kMakers, kOwner, kTiles, kOneHost, kHosts };

// The phrase of a fact value: "names not found: the name servers answer that no such name
// exists", "through the proxy proxy.example:3128", "answered 403"; empty for an empty value.
std::string FactPhrase(const Fact& fact);

// The phrase of the ending `redirected` for checks that were all sent to one host, which it
// names: "redirected to another owner's host, block.filter.example, which answers in their place".
std::string RedirectedPhrase(std::string_view host);

// The scope as a sentence begins with it: "Every check", "The maker's hosts", "The hosts of
// example.org", "3 hosts"; `owner` for kOwner, `count` (its hosts) for kHosts.
std::string ScopePhrase(ScopeKind scope, std::string_view owner, std::size_t count);
// The scope as an id's last part: "every", "https", "http", "makers", "owner", "tiles",
// "one-host", "hosts".
std::string_view ScopeWord(ScopeKind scope);

// What the checks outside a cause did, for the clause that makes it true.
enum class Contrast {
  kNone,
  kOtherNamesResolve,    // every other check's name resolved
  kOtherNamesElsewhere,  // no other check tried an address the cause's checks tried
  kOthersConnect,        // every other check connected (to its server or its proxy)
  kOthersPassTheProxy,   // every other check got through the proxy's tunnel
  kOtherHandshakesEnd,   // every other HTTPS check's handshake ended
  kSameHostAnswers200,   // for each host of the cause, another check of it answered 200
  kOthersAnswer2xx,      // every other check was answered with a 2xx status
};
std::string_view ContrastPhrase(Contrast contrast);

// Advice for a composed cause, from its stage and who answered ("{hosts}" stands for its hosts):
// what a desk can send as it stands.
std::string_view ComposedAdvice(Stage stage, std::string_view answerer);

}  // namespace report
