// Names the likely cause of a run's odd checks (odd_checks.h: the red ones, the green ones whose
// answer refuses or diverts, the slow ones), the way a help desk would read its log: one
// sentence, and the lines of the log it rests on. The named patterns live in one ordered table
// (diagnosis.cpp), each a small function of the run's facts, tried in order, the more specific
// first; the odd checks none of them explains go to the cause engine (cause_engine.h), which
// composes a cause from what they share. The causes are ordered by how many odd checks each
// explains: the first is the cause, the rest are "also". Where none holds, it says so and points
// at the red checks. Each cause carries advice a desk can send the customer as it stands (no
// error code, no libcurl words), and every odd check no cause covers is named with what happened
// to it. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/cause.h"
#include "report/check_facts.h"
#include "report/interception_products.h"

namespace report {

// The likely cause and the lines that show it; every text is from the log, safe to show.
struct Diagnosis {
  std::string sentence;
  std::vector<std::string> evidence;
  std::string advice;  // what a desk can send the customer as it stands; empty only if nothing ran
  std::vector<std::string> also;     // the sentences of later rules that also hold
  std::vector<std::size_t> covered;  // the checks the cause and the "also" lines cover, 1-based
  // One line for each odd check that neither the cause nor an "also" line (nor the slow line)
  // covers, in run order: "HOST: WHAT", WHAT in the table's words (the code's meaning, else the
  // HTTP status or libcurl's text; for a green check its answer or its speed); a tile request's
  // host carries its place, "HOST (PLACE)", as they share one host.
  std::vector<std::string> unexplained;
  // The cause in a word that stays the same across versions, for scripts: the rule's ("tls-
  // inspection"), "no-single-cause" where none holds, "nothing-ran" where no check finished.
  std::string id = {};
  std::vector<std::string> alsoIds = {};  // the ids of the "also" lines' rules, in their order
  // The inspecting product the cause names, where its certificates' issuer is one the table of
  // inspecting products knows (interception_products.h): set only for the inspection causes
  // ("tls-inspection", "some-hosts-inspected") and a proxy's refused certificate.
  std::optional<InspectingProduct> product = {};
  // The causes as data: the cause first, then its "also" ones, by how many odd checks each
  // explains (the named and composed alike; sentence, id, also and alsoIds above are theirs).
  std::vector<Cause> causes = {};
  std::vector<std::size_t> odd = {};  // every odd check, 1-based, in run order
  // The slow line's cause ("Slow: ..."), where slow checks speak for the run; its sentence stands
  // in the cause's evidence.
  std::optional<Cause> slow = {};
  // Some line of `unexplained` is a green check's (odd for its answer or speed): the views head
  // them "Also odd" rather than "Also red".
  bool unexplainedGreen = false;
};

Diagnosis Diagnose(const RunFacts& facts);

// Each rule's cause id and the advice its row carries, in the order the rules are tried ("{hosts}"
// in the advice stands for the hosts the cause covers; a rule that can say two things names the
// other in its finding). docs/report.md's table of causes is this table, as a test holds it, as
// the codes' table is kCodeMeanings.
struct CauseAdvice {
  std::string_view id, advice;
};
std::vector<CauseAdvice> CausesAndAdvice();

}  // namespace report
