// The HTML report in a real browser: Debian's chromium, headless, inside a private network
// namespace and with its background networking off, so that it reaches nothing.
#include "end_to_end_fixture.h"

namespace {

class ReportInBrowserTest : public EndToEndTest {
 protected:
  // The page's DOM after loading, and what the browser logged of the page's console.
  void Load(const std::string& page, std::string* dom, std::string* console) {
    const std::string html = dir_.File("page.html"), err = dir_.File("browser.err");
    WriteFile(html, page);
    RunOptions options;
    options.expectLog = false;
    const RunResult run = RunCommand({"/usr/bin/unshare",
                                      "--net",
                                      "--",
                                      "/bin/sh",
                                      "-c",
                                      "exec \"$@\" 2>\"$0\"",
                                      err,
                                      "/usr/bin/chromium",
                                      "--headless",
                                      "--no-sandbox",
                                      "--disable-gpu",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--user-data-dir=" + dir_.File("profile"),
                                      "--enable-logging=stderr",
                                      "--v=0",
                                      "--dump-dom",
                                      "file://" + html},
                                     options);
    EXPECT_EQ(0, run.status);
    *dom = run.consoleText;
    console->clear();
    for (const std::string& line : ReadLines(err)) {
      if (line.find(":CONSOLE") != std::string::npos) {
        *console += line + "\n";
      }
    }
  }
};

TEST_F(ReportInBrowserTest, PageLoadsWithOneRowAndOneBarPerCheckAndNoConsoleError) {
  if (access("/usr/bin/chromium", X_OK) != 0) {
    if (std::getenv("CI") != nullptr) {
      FAIL() << "chromium is not installed";
    }
    GTEST_SKIP() << "needs Debian's chromium";
  }
  // A run with red checks: an unknown name and a refused connection.
  std::vector<std::string> args = AllHostsServed();
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--host" && (args[i + 1].rfind("backup1.corvane.com=", 0) == 0 ||
                                args[i + 1].rfind("www.corvane.net=", 0) == 0)) {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      --i;
    }
  }
  args.insert(args.end(), {"--host", "www.corvane.net=127.0.0.3"});
  const RunResult run = RunInSimulatedInternet(args);
  ASSERT_EQ(0, run.status);
  const report::LogFile log = report::ReadLog(ReadFile(run.logPath));
  ASSERT_TRUE(log.error.empty()) << log.error;

  std::string dom, console;
  Load(report::HtmlReport({{"log.txt", log}}), &dom, &console);
  const auto count = [&dom](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = dom.find(what); at != std::string::npos; at = dom.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(21u, count("<tr class=\"check ")) << dom;
  EXPECT_EQ(21u, count("<div class=\"bar ")) << dom;
  EXPECT_EQ(2u, count("<div class=\"bar failed\""));
  EXPECT_EQ(2u, count("<tr class=\"why\""));
  EXPECT_EQ("", console);

  // The control: a page that logs an error, which the test sees.
  Load("<!DOCTYPE html><html><body><script>console.error('seen')</script></body></html>", &dom,
       &console);
  EXPECT_NE(std::string::npos, console.find("seen")) << console;
}

}  // namespace
