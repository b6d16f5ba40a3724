// Checks as the log reader makes them, for the report's tests: one of each verdict with every
// timing set (connect 10 ms, TLS 20 ms, first byte at 0.1 s, 0.2 s in all) and outside text in
// its name and libcurl lines that a page or terminal must show, not obey.
#pragma once

#include <cstddef>
#include <string>

#include "report/log_reader.h"

// How often `what` occurs in `text`.
inline std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

inline report::Check MakeCheck(const std::string& name, report::Verdict verdict, int code) {
  report::Check check;
  check.name = check.url = name;
  check.startStamp = "2026-12-15 07:06:12";
  check.verdict = verdict;
  check.reported = true;
  check.connectSeconds = 0.010;
  check.preTransferSeconds = 0.030;
  check.startTransferSeconds = 0.1;
  check.totalSeconds = 0.2;
  check.httpStatus = code == 0 ? 200 : 0;
  check.errorCode = code;
  check.errorText = code == 0 ? "No error" : "Couldn't connect to server";
  check.info = {"  Trying 192.0.2.3:443...",
                "connect to 192.0.2.3 port 443 failed: <refused> & gone"};
  return check;
}
