// The HTML report in a real browser: Debian's chromium, headless, inside a private network
// namespace and with its background networking off, so that it reaches nothing.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "end_to_end_fixture.h"
#include "report/report.h"

namespace {

class ReportInBrowserTest : public EndToEndTest {
 protected:
  // The page's DOM after loading in a window `width` pixels wide, and what the browser logged of
  // the page's console.
  void Load(const std::string& page, std::string* dom, std::string* console, int width = 1024) {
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
                                      "--window-size=" + std::to_string(width) + ",800",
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

  // What the page's layout breaks, measured in the browser at `width` pixels: a bar outside its
  // track, anything that scrolls sideways, and, in a narrow window, a table that is not shown as
  // a list. Empty when nothing breaks. The page itself has no script: it is measured in a frame
  // `width` wide (a window cannot be made narrower than 500 px) by a script around it.
  std::string LayoutFaults(const std::string& page, int width) {
    std::string quoted;
    for (const char c : page) {
      quoted += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    }
    const std::string frame =
        "<!DOCTYPE html>\n<html><body style=\"margin:0\"><iframe id=\"page\" width=\"" +
        std::to_string(width) + "\" height=\"8000\" style=\"border:0\" srcdoc=\"" + quoted +
        "\"></iframe>" + kMeasure + "</body></html>\n";
    std::string dom, console;
    Load(frame, &dom, &console, width + 100);
    EXPECT_EQ("", console);
    const std::size_t from = dom.find("<pre id=\"layout\">"), to = dom.find("</pre>", from);
    if (from == std::string::npos || to == std::string::npos) {
      return "no measurement: " + dom.substr(0, 2000);
    }
    const std::string found = dom.substr(from + 17, to - from - 17);
    const std::string want = "frame " + std::to_string(width) + "\n";
    return found.rfind(want, 0) == 0 ? found.substr(want.size())
                                     : "not measured at that width: " + found;
  }

  // A run with red checks: an unknown name and a refused connection; `options` are further
  // options for the simulated internet.
  std::vector<std::string> WithRedChecks(const std::vector<std::string>& options = {}) const {
    Internet internet;
    internet.faults = {{"backup1.corvane.com", HostFault::kUnknownName},
                       {"www.corvane.net", HostFault::kRefused}};
    internet.options = options;
    return SimnetArgs(internet);
  }

  static constexpr const char* kMeasure = R"(<script>
window.addEventListener("load", function () {
  const w = document.getElementById("page").contentWindow, d = w.document;
  const style = function (e, pseudo) { return w.getComputedStyle(e, pseudo); };
  const faults = ["frame " + w.innerWidth];
  d.querySelectorAll(".lane").forEach(function (lane, i) {
    const track = lane.querySelector(".track").getBoundingClientRect();
    const bar = lane.querySelector(".bar").getBoundingClientRect();
    if (bar.left < track.left - 0.5 || bar.right > track.right + 0.5 || bar.width <= 0) {
      faults.push("bar " + (i + 1) + " at " + bar.left + ".." + bar.right + " outside its track " +
                  track.left + ".." + track.right);
    }
  });
  if (d.documentElement.scrollWidth > w.innerWidth) {
    faults.push("the page scrolls sideways: " + d.documentElement.scrollWidth + " px wide");
  }
  d.querySelectorAll("body *").forEach(function (e) {
    if (e.scrollWidth > e.clientWidth + 1 && /auto|scroll/.test(style(e).overflowX)) {
      faults.push(e.tagName + "." + e.className + " scrolls sideways: " + e.scrollWidth + " in " +
                  e.clientWidth + " px");
    }
  });
  if (w.innerWidth <= 480) {
    d.querySelectorAll("tr.head").forEach(function (r) {
      if (style(r).display !== "none") faults.push("the column heads are shown");
    });
    d.querySelectorAll("tr.check").forEach(function (r, i) {
      if (style(r).display !== "block") faults.push("row " + (i + 1) + " is not a list item");
    });
    d.querySelectorAll("td[data-label]").forEach(function (c) {
      if (style(c, "::before").content.indexOf(c.dataset.label) < 0) {
        faults.push("a cell without its name: " + c.dataset.label);
      }
    });
  }
  const out = document.createElement("pre");
  out.id = "layout";
  out.textContent = faults.join("\n") + "\n";
  document.body.appendChild(out);
});
</script>
)";
};

bool HaveChromium() {
  return access("/usr/bin/chromium", X_OK) == 0;
}

TEST_F(ReportInBrowserTest, PageLoadsWithOneRowAndOneBarPerCheckAndNoConsoleError) {
  if (!HaveChromium()) {
    if (std::getenv("CI") != nullptr) {
      FAIL() << "chromium is not installed";
    }
    GTEST_SKIP() << "needs Debian's chromium";
  }
  const RunResult run = RunInSimulatedInternet(WithRedChecks());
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

// What only a browser shows: the bars inside their tracks, nothing that scrolls sideways in a
// desktop window, and in a phone's width the table as a list; on a run with waits and red checks.
TEST_F(ReportInBrowserTest, LayoutHoldsFromDesktopToPhoneWidth) {
  if (!HaveChromium()) {
    if (std::getenv("CI") != nullptr) {
      FAIL() << "chromium is not installed";
    }
    GTEST_SKIP() << "needs Debian's chromium";
  }
  const RunResult run = RunInSimulatedInternet(
      WithRedChecks({"--delay", "api.corvane.com=2000", "--relay-delay-ms", "20"}));
  ASSERT_EQ(0, run.status);
  const report::LogFile log = report::ReadLog(ReadFile(run.logPath));
  ASSERT_TRUE(log.error.empty()) << log.error;
  const std::string page = report::HtmlReport({{"log_2026-12-15_07-06-11.txt", log}});
  for (const int width : {1280, 1024, 400}) {
    EXPECT_EQ("", LayoutFaults(page, width)) << width << " px";
  }
  // The control: a bar pushed out of its track is seen.
  std::string broken = page;
  const std::size_t left = broken.find("style=\"left:");
  ASSERT_NE(std::string::npos, left);
  broken.replace(left, 12, "style=\"left:150%;");
  EXPECT_NE(std::string::npos, LayoutFaults(broken, 1024).find("outside its track"));
}

}  // namespace
