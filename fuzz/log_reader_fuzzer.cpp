// Any bytes as a returned log: the reader and both report forms must neither crash nor hang, and
// what they show must be valid UTF-8 and safe to show whatever the input held: no control
// character but line ends and tabs (no bidirectional control either), and in the coloured summary
// the program's own colours. Run with a time limit per input, a slow input fails it too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/report.h"
#include "shared/text.h"

namespace {

void ExpectShowable(std::string text, bool colour) {
  std::string back;
  if (!Utf16ToUtf8(Utf8ToUtf16(text), &back)) {
    std::abort();  // a report that is not UTF-8
  }
  if (colour) {
    for (const std::string_view sgr : {"\x1b[31m", "\x1b[32m", "\x1b[33m", "\x1b[0m"}) {
      for (std::size_t at = text.find(sgr); at != std::string::npos; at = text.find(sgr, at)) {
        text.erase(at, sgr.size());
      }
    }
  }
  const std::u16string units = Utf8ToUtf16(text);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if ((c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c <= 0x9F) ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x061C ||
        c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
        (c == 0xDB40 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDC7F)) {
      std::abort();  // a control or invisible character a terminal or a browser would act on
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The file name is outside input too: the first line of the input doubles as one.
  const std::string name(bytes.substr(0, std::min<std::size_t>(bytes.find('\n'), 64)));
  // The program's road: the log's view once, then each writer over it.
  const report::LogView view = report::ViewOfLog(name, report::ReadLog(bytes));
  for (const bool colour : {false, true}) {
    std::string text;
    report::TextSummaryWriter(colour, [&text](std::string_view piece) { text += piece; }).Add(view);
    ExpectShowable(text, colour);
  }
  std::string page;
  report::HtmlReportWriter html({}, [&page](std::string_view piece) { page += piece; });
  html.Add(view);
  html.Finish();
  ExpectShowable(page, false);
  return 0;
}
