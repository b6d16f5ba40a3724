#include "report/shipped_bundle.h"

#include <algorithm>
#include <string>
#include <vector>

#include "shared/text.h"

namespace report {

namespace {

// Each certificate of the shipped bundle: its subject's first common name and organisation,
// "-" where it has none, as the bundle holds them.
struct Subject {
  std::string_view commonName, organisation;
};
constexpr Subject kShippedSubjects[] = {
#include "report/shipped_subjects.inc"
};

// The table's subjects as the log names an issuer, sorted: each field shown as the checker
// shows a certificate's (its ';' and '=' escaped), made once.
const std::vector<std::string>& ShownSubjects() {
  static const std::vector<std::string> shown = [] {
    std::vector<std::string> texts;
    for (const Subject& s : kShippedSubjects) {
      texts.push_back("CN=" + ShownText(s.commonName, std::string_view::npos, ";=") +
                      " O=" + ShownText(s.organisation, std::string_view::npos, ";="));
    }
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
  }();
  return shown;
}

}  // namespace

bool ShippedBundleHoldsSubject(std::string_view subject) {
  const std::vector<std::string>& shown = ShownSubjects();
  return std::binary_search(shown.begin(), shown.end(), subject,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

std::size_t ShippedSubjectCount() {
  return ShownSubjects().size();
}

}  // namespace report
