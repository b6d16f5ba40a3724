// conncheck-report in linear time and bounded memory, whatever the log. Each shape of
// hostile_logs.h is made at two sizes, the larger four times the smaller, and each stage the
// program runs on it is measured: reading it, and each view written from what was read (the text
// summary, the page, the JSON, each working out the runs' views itself, as a program asked for
// that view alone does). For every shape and stage the larger must take at most kTimeRatio times
// the smaller's time (four for linear, with slack) and its heap at most kHeapRatio times the
// smaller's, under a fixed bound per log byte; the summary must stay a few times the log's size.
//
// Robust where it runs: each figure is the best of a few runs (a loaded machine only adds time),
// the sizes alternate so that a burst of load falls on both, and the heap is counted in
// allocations (this program's operator new), the same under the sanitizers as without them,
// where resident memory is not. Each run is a child process of its own, with a time limit and a
// heap cap: a view that went cubic, or a summary that would take gigabytes, fails with its figure
// instead of hanging the suite or taking the machine's memory.
//
// Linux only (fork, poll, malloc_usable_size): the views are the same code on Windows, with
// nothing of the system in them, and under Wine the figures would be Wine's start-up and heap.
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "hostile_logs.h"
#include "report/log_reader.h"
#include "report/report.h"
#include "report/report_json.h"
#include "report_views.h"

// ---- The heap, counted ----
// Every operator new of this program goes through here: the bytes live and the most there were,
// and a cap past which an allocation fails as memory running out would (std::bad_alloc).

namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
std::atomic<std::size_t> capBytes{static_cast<std::size_t>(-1)};
}  // namespace

void* operator new(std::size_t size) {
  const std::size_t live = liveBytes.load(std::memory_order_relaxed);
  const std::size_t cap = capBytes.load(std::memory_order_relaxed);
  if (live > cap || size > cap - live) {
    throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  const std::size_t usable = malloc_usable_size(p);
  const std::size_t now = liveBytes.fetch_add(usable, std::memory_order_relaxed) + usable;
  std::size_t peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void operator delete(void* p) noexcept {
  if (p != nullptr) {
    liveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
  }
}

void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

// The nothrow forms too (std::stable_sort's buffer comes from them): each pairs with the delete
// above, under the sanitizers as without them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
  operator delete(p);
}

namespace hostile_logs {
// A shape by its name in test output, not its bytes.
void PrintTo(const ShapeName& shape, std::ostream* out) {
  *out << shape.name;
}
}  // namespace hostile_logs

namespace {

using hostile_logs::Shape;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The sanitizers slow the code several times over (ThreadSanitizer most, up to some 15 times):
// under them the sizes are a quarter, which still holds thousands of checks and lines, and the
// limits stay as they are.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kSmall = kMiB / 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t kSmall = kMiB / 4;
#else
constexpr std::size_t kSmall = kMiB;
#endif
#else
constexpr std::size_t kSmall = kMiB;
#endif
constexpr std::size_t kLarge = 4 * kSmall;

// Linear with slack: four times the log in at most eight times the time (plus a few milliseconds,
// the clock's and the scheduler's), and in at most five times the heap. Time gets more slack than
// the heap: a linear view of a 4 MiB log writes a page of 70 MiB, far out of the caches that the
// smaller one's fits in, and on a loaded machine it was seen to take 5.5 times as long. Work that
// grows with the square of the log takes sixteen times as long here, and fails either way.
constexpr double kTimeRatio = 8;
constexpr double kHeapRatio = 5;
constexpr double kSlackSeconds = 0.005;
// The smaller log takes well under a second; past this, a stage has gone wrong already.
constexpr double kSmallLimitSeconds = 5;
// The larger one's limit: twice its allowed time, within these.
constexpr double kLargeLimitSeconds[] = {5, 20};
constexpr int kRounds = 3;  // the best of at most this many runs of each size
// The heap a stage may hold at its most, per byte of the log: the log read, the views, the
// output and JSON's tree of it.
constexpr std::size_t kHeapPerLogByte = 40;
// The summary's size at most, per byte of the log.
constexpr std::size_t kSummaryPerLogByte = 4;

enum class Stage { kRead, kText, kPage, kJson };
constexpr Stage kStages[] = {Stage::kRead, Stage::kText, Stage::kPage, Stage::kJson};

const char* NameOf(Stage stage) {
  switch (stage) {
    case Stage::kRead:
      return "read";
    case Stage::kText:
      return "text";
    case Stage::kPage:
      return "page";
    case Stage::kJson:
      break;
  }
  return "JSON";
}

// One run of a stage, as its child process saw it.
struct Figures {
  double seconds = 0;
  std::size_t heapBytes = 0;    // the most the stage held at once, above what was held before
  std::size_t outputBytes = 0;  // what it wrote
  bool ranOut = false;          // an allocation would have passed the cap
};

struct Outcome {
  bool finished = false;  // within the limit, and the child ended as it should
  std::string failure;    // why not
  Figures figures;
};

// Runs `work` (which returns the size of what it wrote) in a child process, stopped after
// `limitSeconds`, its heap capped at `cap` bytes above what it starts with.
Outcome InChild(const std::function<std::size_t()>& work, double limitSeconds, std::size_t cap) {
  Outcome outcome;
  int fds[2];
  if (pipe(fds) != 0) {
    outcome.failure = "no pipe";
    return outcome;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Figures figures;
    const std::size_t before = liveBytes.load();
    peakBytes = before;
    capBytes = before + cap;
    const auto start = std::chrono::steady_clock::now();
    try {
      figures.outputBytes = work();
    } catch (const std::bad_alloc&) {
      figures.ranOut = true;
    }
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.heapBytes = peakBytes.load() - before;
    const bool written = write(fds[1], &figures, sizeof figures) == sizeof figures;
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    outcome.failure = "no child process";
    return outcome;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(limitSeconds));
  pollfd ready{fds[0], POLLIN, 0};
  int polled = 0;
  do {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    polled = poll(&ready, 1, static_cast<int>(std::max<long long>(0, left.count())));
  } while (polled < 0 && errno == EINTR);
  // Read as bytes: GCC under ThreadSanitizer takes the struct's first member for the whole.
  char bytes[sizeof(Figures)];
  if (polled > 0 && read(fds[0], bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes)) {
    std::memcpy(&outcome.figures, bytes, sizeof bytes);
    outcome.finished = true;
  } else if (polled == 0) {
    kill(pid, SIGKILL);
    char text[64];
    std::snprintf(text, sizeof text, "did not finish within %.1f s", limitSeconds);
    outcome.failure = text;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  if (outcome.finished && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    outcome.finished = false;
  }
  if (!outcome.finished && outcome.failure.empty()) {
    outcome.failure = "ended with status " + std::to_string(status);
  }
  return outcome;
}

// A log of one shape and size, and what the reader made of it.
struct Sample {
  std::size_t size = 0;  // the size asked for; the log is a little under it
  std::string bytes;
  std::vector<report::NamedLog> logs;
};

Sample MakeSample(Shape shape, std::size_t size) {
  Sample sample;
  sample.size = size;
  sample.bytes = hostile_logs::MakeLog(shape, size);
  sample.logs = {{"log_2026-12-15_07-06-11.txt", report::ReadLog(sample.bytes)}};
  return sample;
}

std::function<std::size_t()> WorkOf(Stage stage, const Sample& sample) {
  switch (stage) {
    case Stage::kRead:
      return [&sample] { return report::ReadLog(sample.bytes).runs.size(); };
    case Stage::kText:
      return [&sample] { return report_test::TextSummary(sample.logs, false).size(); };
    case Stage::kPage:
      return [&sample] { return report_test::HtmlReport(sample.logs).size(); };
    case Stage::kJson:
      break;
  }
  return [&sample] { return report_test::JsonReport(sample.logs).size(); };
}

std::string MiB(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", bytes / static_cast<double>(kMiB));
  return text;
}

std::string FiguresText(const Sample& sample, const Figures& f) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: %.3f s, heap %s, output %s%s",
                MiB(static_cast<double>(sample.size)).c_str(), f.seconds,
                MiB(static_cast<double>(f.heapBytes)).c_str(),
                MiB(static_cast<double>(f.outputBytes)).c_str(),
                f.ranOut ? " (ran out at the cap)" : "");
  return text;
}

// Measures one stage at both sizes, the best of up to kRounds runs each, and checks both figures.
void ExpectLinear(const char* shape, Stage stage, const Sample& small, const Sample& large) {
  SCOPED_TRACE(std::string(shape) + ", " + NameOf(stage));
  Figures best[2];
  bool measured[2] = {false, false};
  for (int round = 0; round < kRounds; ++round) {
    for (int which = 0; which < 2; ++which) {
      const Sample& sample = which == 0 ? small : large;
      const double limit = which == 0 ? kSmallLimitSeconds
                                      : std::clamp(2 * kTimeRatio * best[0].seconds,
                                                   kLargeLimitSeconds[0], kLargeLimitSeconds[1]);
      const Outcome outcome = InChild(WorkOf(stage, sample), limit, kHeapPerLogByte * sample.size);
      if (!outcome.finished) {
        ADD_FAILURE() << MiB(static_cast<double>(sample.size)) << ": " << outcome.failure
                      << (which == 1 ? " (the smaller: " + FiguresText(small, best[0]) + ")"
                                     : std::string());
        std::printf("%-16s %-5s %s%s: %s\n", shape, NameOf(stage),
                    which == 1 ? (FiguresText(small, best[0]) + " | ").c_str() : "",
                    MiB(static_cast<double>(sample.size)).c_str(), outcome.failure.c_str());
        return;
      }
      const Figures& f = outcome.figures;
      if (!measured[which] || f.seconds < best[which].seconds) {
        best[which] = f;
      }
      measured[which] = true;
    }
    if (best[1].seconds <= kTimeRatio * best[0].seconds + kSlackSeconds) {
      break;  // holds; further rounds could only lower it
    }
  }
  std::printf("%-16s %-5s %s | %s | time x%.1f, heap x%.1f\n", shape, NameOf(stage),
              FiguresText(small, best[0]).c_str(), FiguresText(large, best[1]).c_str(),
              best[1].seconds / std::max(best[0].seconds, 1e-9),
              static_cast<double>(best[1].heapBytes) /
                  static_cast<double>(std::max<std::size_t>(best[0].heapBytes, 1)));
  for (int which = 0; which < 2; ++which) {
    const Sample& sample = which == 0 ? small : large;
    EXPECT_FALSE(best[which].ranOut) << "over the heap's bound of " << kHeapPerLogByte
                                     << " bytes per log byte: " << FiguresText(sample, best[which]);
    if (stage == Stage::kText) {
      EXPECT_LE(best[which].outputBytes, kSummaryPerLogByte * sample.bytes.size())
          << "the summary is over " << kSummaryPerLogByte
          << " times the log: " << FiguresText(sample, best[which]);
    }
  }
  EXPECT_LE(best[1].seconds, kTimeRatio * best[0].seconds + kSlackSeconds)
      << "not linear in time: " << FiguresText(small, best[0]) << "; "
      << FiguresText(large, best[1]);
  EXPECT_LE(best[1].heapBytes,
            static_cast<std::size_t>(kHeapRatio * static_cast<double>(best[0].heapBytes)) + kMiB)
      << "not linear in memory: " << FiguresText(small, best[0]) << "; "
      << FiguresText(large, best[1]);
}

class ScaleTest : public testing::TestWithParam<hostile_logs::ShapeName> {};

TEST_P(ScaleTest, EachViewInLinearTimeAndBoundedMemory) {
  const Sample small = MakeSample(GetParam().shape, kSmall);
  const Sample large = MakeSample(GetParam().shape, kLarge);
  // The shape is what it says, at both sizes: read whole, near the size asked for.
  for (const Sample* sample : {&small, &large}) {
    ASSERT_TRUE(sample->logs[0].log.error.empty()) << sample->logs[0].log.error;
    ASSERT_FALSE(sample->logs[0].log.runs.empty());
    ASSERT_LE(sample->bytes.size(), sample->size);
    ASSERT_GE(sample->bytes.size(), sample->size * 9 / 10);
  }
  const std::string shape(GetParam().name);
  for (const Stage stage : kStages) {
    ExpectLinear(shape.c_str(), stage, small, large);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ScaleTest, testing::ValuesIn(hostile_logs::kShapes),
                         [](const testing::TestParamInfo<hostile_logs::ShapeName>& shape) {
                           return std::string(shape.param.name);
                         });

// The largest log the reader takes, one wide check and the rest tiny: the summary stays a few
// times the log, where padding every row to the widest cell made gigabytes.
TEST(ScaleTest, SummaryOfTheLargestLogIsAFewTimesItsSize) {
  const Sample sample = MakeSample(Shape::kWideCell, report::kMaxLogBytes);
  ASSERT_TRUE(sample.logs[0].log.error.empty()) << sample.logs[0].log.error;
  ASSERT_GT(sample.logs[0].log.runs.at(0).checks.size(), 50000u);
  const Outcome outcome = InChild(WorkOf(Stage::kText, sample), 120, kHeapPerLogByte * sample.size);
  ASSERT_TRUE(outcome.finished) << outcome.failure;
  std::printf("WideCell         text  %s\n", FiguresText(sample, outcome.figures).c_str());
  EXPECT_FALSE(outcome.figures.ranOut) << FiguresText(sample, outcome.figures);
  EXPECT_LE(outcome.figures.outputBytes, kSummaryPerLogByte * sample.bytes.size())
      << FiguresText(sample, outcome.figures);
}

}  // namespace
