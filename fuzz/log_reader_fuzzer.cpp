// Any bytes as a returned log: the reader and both report forms must neither crash nor hang, and
// what they show must be valid UTF-8 whatever the input held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "log/text_format.h"
#include "report/report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<report::NamedLog> logs = {{"fuzz.txt", report::ReadLog(bytes)}};
  const std::string text = report::TextSummary(logs, true);
  const std::string html = report::HtmlReport(logs);
  std::string back;
  if (!Utf16ToUtf8(Utf8ToUtf16(text), &back) || !Utf16ToUtf8(Utf8ToUtf16(html), &back)) {
    std::abort();  // a report that is not UTF-8
  }
  return 0;
}
