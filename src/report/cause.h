// A cause as data: what a diagnosis says of some of a run's odd checks (odd_checks.h), before
// and beside the sentence that says it. The sentence is composed from the cause's scope, facts
// and contrast (cause_phrases.h), or is a named pattern's own (diagnosis.cpp's table); either
// way every fact it names holds for every check it speaks of, as the evaluator in
// cause_engine.h finds before the sentence is said.
//
// A caller may rely on: a plain value, its texts shown text already (from the log, made safe);
// any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/check_facts.h"

namespace report {

// A fact said of every check the cause speaks of.
struct Clause {
  Fact fact;
};

struct Cause {
  std::string id;      // a named pattern's id, or one composed by the id grammar (docs/report.md)
  bool named = false;  // a named pattern (a cell of the grid of causes) or composed
  std::vector<Fact> facts;          // at most three: the clauses the sentence says
  std::string scope;                // "every check", "the maker's hosts", "every HTTPS check", ...
  std::vector<std::size_t> checks;  // the odd checks it explains, 1-based, in run order
  std::string contrast;             // what makes it true: "every other name resolves"; or empty
  std::string sentence, advice;
};

}  // namespace report
