// What every part of the HTML page shares: text escaped for it, and its one stylesheet, which
// styles the runs' sections (report.cpp), the overview (overview.cpp) and what changed
// (compare.cpp) alike, so that each fragment only names its classes. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace report {

// Text for a page: & < > " ' as entities; shown text stays readable.
std::string HtmlText(std::string_view text);

// The page's style, for its one <style> element.
extern const std::string_view kPageStyle;

}  // namespace report
