#include "report/curl_codes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

namespace {

// The table of codes the documentation gives a support desk is this table.
TEST(CodeMeaningTest, DocumentedTableIsTheReportsTable) {
  std::ifstream readme(std::string(SOURCE_DIR) + "/docs/report.md");
  ASSERT_TRUE(readme) << "docs/report.md";
  std::string seen;
  const std::regex row(R"(\| ([0-9]+)(?:, ([0-9]+))? \| (.+) \| (.+) \|)");
  for (std::string line; std::getline(readme, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      for (const std::string& code : {m[1].str(), m[2].str()}) {
        if (!code.empty()) {
          seen += code + "|" + m[3].str() + "|" + m[4].str() + "\n";
        }
      }
    }
  }
  std::string want;
  for (const report::CodeMeaning& c : report::kCodeMeanings) {
    want +=
        std::to_string(c.code) + "|" + std::string(c.meaning) + "|" + std::string(c.lookAt) + "\n";
  }
  EXPECT_EQ(want, seen);
}

}  // namespace
