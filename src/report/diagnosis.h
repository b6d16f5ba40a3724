// Names the likely cause of a run's red checks, the way a help desk would read its log: one
// sentence, and the lines of the log it rests on. The rules live in one table (diagnosis.cpp),
// each a small function of the run's checks and machine lines, tried in order, the more specific
// first: the first that holds speaks; any later one that also holds is listed as "also". Each
// names the checks it covers. Where none holds, it says so and points at the red checks. Pure;
// any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/log_reader.h"

namespace report {

// The likely cause and the lines that show it; every text is from the log, safe to show.
struct Diagnosis {
  std::string sentence;
  std::vector<std::string> evidence;
  std::vector<std::string> also;     // the sentences of later rules that also hold
  std::vector<std::size_t> covered;  // the checks the cause and the "also" lines cover, 1-based
};

Diagnosis Diagnose(const Run& run);

}  // namespace report
