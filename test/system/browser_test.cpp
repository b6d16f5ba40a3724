// The HTML report in a real browser: Debian's chromium, headless, inside a private network
// namespace and with its background networking off, so that it reaches nothing.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../report/report_views.h"
#include "end_to_end_fixture.h"
#include "report/diagnosis.h"
#include "report/overview.h"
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

  // What is wrong with the overview on the page, measured in the browser: a cause's bar outside
  // its row or not as long as its share of its cell, and a run's link that leads to no section or
  // to a section of another log, or that does not bring its section to the window's top. Empty when
  // all holds. The page is in a frame of a window's height, so that following a link scrolls it.
  std::string LinkFaults(const std::string& page) {
    std::string quoted;
    for (const char c : page) {
      quoted += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    }
    const std::string frame =
        "<!DOCTYPE html>\n<html><body style=\"margin:0\"><iframe id=\"page\" width=\"1024\" "
        "height=\"400\" style=\"border:0\" srcdoc=\"" +
        quoted + "\"></iframe>" + kFollow + "</body></html>\n";
    std::string dom, console;
    Load(frame, &dom, &console, 1124);
    EXPECT_EQ("", console);
    const std::size_t from = dom.find("<pre id=\"links\">"), to = dom.find("</pre>", from);
    if (from == std::string::npos || to == std::string::npos) {
      return "no measurement: " + dom.substr(0, 2000);
    }
    const std::string found = dom.substr(from + 16, to - from - 16);
    return found.rfind("links ", 0) == 0 && found.find("links 0\n") != 0
               ? found.substr(found.find('\n') + 1)
               : "no link followed: " + found;
  }

  static constexpr const char* kFollow = R"follow(<script>
window.addEventListener("load", function () {
  const w = document.getElementById("page").contentWindow, d = w.document;
  const style = function (e) { return w.getComputedStyle(e); };
  const faults = [];
  const rows = d.querySelectorAll(".overview table.causes tr:not(.head)");
  let total = 0;
  rows.forEach(function(r) { total += Number(r.querySelector("td.n").textContent); });
  rows.forEach(function(r, i) {
    const td = r.querySelector("td.share"), padding = style(td);
    const row = r.getBoundingClientRect(), box = r.querySelector(".causebar").getBoundingClientRect();
    if (box.top < row.top || box.bottom > row.bottom || box.left < row.left) {
      faults.push("bar " + (i + 1) + " outside its row");
    }
    const cell = {width: td.getBoundingClientRect().width - parseFloat(padding.paddingLeft) -
                             parseFloat(padding.paddingRight)};
    const bar = r.querySelector(".causebar").getBoundingClientRect();
    const share = Number(r.querySelector("td.n").textContent) / total;
    if (Math.abs(bar.width - share * cell.width) > 2 || bar.height <= 0) {
      faults.push("bar " + (i + 1) + " is " + bar.width + " px of " + cell.width + " for " + share);
    }
  });
  const links = d.querySelectorAll(".overview table.runs a[href^='#run-']");
  links.forEach(function(a) {
    const href = a.getAttribute("href"), target = d.getElementById(href.substring(1));
    if (!target) {
      faults.push(href + " leads nowhere");
      return;
    }
    const section = target.nextElementSibling;
    if (!section || !section.matches("section.run") ||
            section.querySelector("h2").textContent.indexOf(a.textContent + ":") !== 0) {
      faults.push(href + " leads to another run than " + a.textContent);
    }
    // What following the link does (a click inside a srcdoc frame navigates later than this
    // script can wait for): go to its fragment, as resolved by the link itself.
    w.scrollTo(0, 0);
    w.location.hash = a.hash;
    const top = target.getBoundingClientRect().top;
    if (w.location.hash !== href || Math.abs(top) > 1) {
      faults.push(href + " followed: at " + w.location.hash + ", its section " + top + " px down");
    }
  });
  const out = document.createElement("pre");
  out.id = "links";
  out.textContent = ["links " + links.length].concat(faults).join("\n") + "\n";
  document.body.appendChild(out);
});
</script>
)follow";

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
  Load(report_test::HtmlReport({{"log.txt", log}}), &dom, &console);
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
  const std::string page = report_test::HtmlReport({{"log_2026-12-15_07-06-11.txt", log}});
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

// The overview of several runs on the page: each cause's bar as long as its share of the runs,
// and each run's line a link that takes the reader to that run's section.
TEST_F(ReportInBrowserTest, OverviewBarsShowSharesAndItsLinksReachEachRun) {
  if (!HaveChromium()) {
    if (std::getenv("CI") != nullptr) {
      FAIL() << "chromium is not installed";
    }
    GTEST_SKIP() << "needs Debian's chromium";
  }
  // Three logs: a run with red checks twice (the same log named twice) and a green one.
  // Each log read before the next run, which starts in the same folder.
  const RunResult red = RunInSimulatedInternet(WithRedChecks());
  ASSERT_EQ(0, red.status);
  const report::LogFile redLog = report::ReadLog(ReadFile(red.logPath));
  const RunResult green = RunInSimulatedInternet(SimnetArgs(Internet{}));
  ASSERT_EQ(0, green.status);
  const std::vector<report::NamedLog> logs = {
      {"a/log_1.txt", redLog},
      {"b/log_2.txt", report::ReadLog(ReadFile(green.logPath))},
      {"c/log_3.txt", redLog}};
  std::vector<report::RunSummary> runs;
  for (const report::NamedLog& log : logs) {
    ASSERT_TRUE(log.log.error.empty()) << log.log.error;
    report::Run run = log.log.runs.at(0);
    runs.push_back(report::SummaryOf(log.name, report::FactsOf(run), report_test::Diagnose(run)));
    runs.back().section = runs.size();
  }
  const std::string page = report_test::HtmlReportOf(
      report_test::ViewsOf(logs), report::OverviewHtml(report::OverviewOf(runs, {}, 3, 0)));
  EXPECT_EQ("", LinkFaults(page));
  // The controls: a link to a section the page lacks, a bar of the wrong length, and a bar taken
  // out of its row (as the waterfall's bars are placed), are seen.
  std::string broken = page;
  broken.replace(broken.find("href=\"#run-2\""), 13, "href=\"#run-9\"");
  const std::size_t bar = broken.find("class=\"causebar ");
  broken.replace(broken.find("width:", bar), 6, "width:9");
  const std::string faults = LinkFaults(broken);
  EXPECT_NE(std::string::npos, faults.find("#run-9 leads nowhere")) << faults;
  EXPECT_NE(std::string::npos, faults.find("bar 1 ")) << faults;
  std::string moved = page;
  moved.replace(moved.find("<td class=\"share\">"), 18, "<td class=\"share bar\">");
  EXPECT_NE(std::string::npos, LinkFaults(moved).find("bar 1 outside its row"));
}

}  // namespace
