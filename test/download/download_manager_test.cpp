#include "download/download_manager.h"

#include <httplib.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "transfer_fixture.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class DownloadManagerTest : public TransferTest {
 protected:
  void TearDown() override {
    // Every job a test started must end before its servers go.
    held_.Release();
    // A job still Queued after this pause was never started and never will be.
    std::this_thread::sleep_for(milliseconds(50));
    for (const auto& job : started_) {
      if (job->state.load() != DownloadState::Queued) {
        EXPECT_TRUE(WaitFinal(job)) << "a job did not end";
      }
    }
    TransferTest::TearDown();
  }

  // Adds an address that the held server answers only after Release.
  std::shared_ptr<OSM::Download> AddHeld(const std::string& path) {
    auto job = manager_.Add(held_.Url(path), {}, "");
    started_.push_back(job);
    return job;
  }
  std::shared_ptr<OSM::Download> AddPlain(const std::string& url) {
    auto job = manager_.Add(url, {}, "");
    started_.push_back(job);
    return job;
  }
  // Waits (bounded) until the held server has seen n requests.
  bool WaitForHeldRequests(std::size_t n) {
    for (int i = 0; i < 2000 && held_.RequestHeads().size() < n; ++i) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    return held_.RequestHeads().size() >= n;
  }

  RawServer held_{[this](TestSocket socket, const std::string&) {
    held_.WaitForRelease(15000);
    SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nheld");
  }};
  OSM::DownloadManager manager_;
  std::vector<std::shared_ptr<OSM::Download>> started_;
};

TEST_F(DownloadManagerTest, SameAddressGivesSameJobThatRunsOnce) {
  const std::string url = http_.Url("/hello");
  const auto first = AddPlain(url);
  const auto second = manager_.Add(url, {"X-Ignored: 1"}, "gzip");
  EXPECT_EQ(first, second);
  EXPECT_TRUE(first->headers.empty());
  EXPECT_TRUE(first->acceptEncoding.empty());
  EXPECT_EQ(1u, manager_.QueuedCount());
  EXPECT_EQ(DownloadState::Queued, first->state.load());
  EXPECT_TRUE(http_.Requests().empty()) << "Add must not start the job";

  manager_.Update();
  ASSERT_TRUE(WaitFinal(first));
  EXPECT_EQ(DownloadState::Completed, first->state.load());
  // Asked again after its end: the same finished job, nothing queued, no second request.
  EXPECT_EQ(first, manager_.Add(url, {}, ""));
  EXPECT_EQ(0u, manager_.QueuedCount());
  manager_.Update();
  EXPECT_EQ(0u, manager_.RunningCount());
  EXPECT_EQ(1u, http_.Requests().size());
}

TEST_F(DownloadManagerTest, AddKeepsSettingsAndDecodesAddress) {
  const auto plain = AddPlain("http://h/a");
  EXPECT_TRUE(plain->headers.empty());
  EXPECT_TRUE(plain->acceptEncoding.empty());
  EXPECT_EQ(0u, plain->priority);
  EXPECT_EQ(360, plain->timeoutSeconds);
  EXPECT_EQ(-1, plain->httpStatus);
  EXPECT_EQ(0, plain->resultCode);
  EXPECT_EQ(0u, plain->sink.byteCount);

  const auto withHeaders = manager_.Add("http://h/b", {"A: 1", "B: 2"}, "br");
  EXPECT_EQ((std::vector<std::string>{"A: 1", "B: 2"}), withHeaders->headers);
  EXPECT_EQ("br", withHeaders->acceptEncoding);
  // Letter case and a trailing slash make different addresses.
  EXPECT_NE(plain, manager_.Add("http://h/A", {}, ""));
  EXPECT_NE(plain, manager_.Add("http://h/a/", {}, ""));
  EXPECT_EQ(u"http://h/caf\u00e9", manager_.Add("http://h/caf\xc3\xa9", {}, "")->url);
  EXPECT_NE(manager_.Add("http://h/caf\xe9", {}, ""), manager_.Add("http://h/caf\xe8", {}, ""));
  EXPECT_EQ(7u, manager_.QueuedCount());
  EXPECT_EQ(0u, manager_.RunningCount());
  manager_.Clear();
}

TEST_F(DownloadManagerTest, UpdateWithNothingToDoReturnsAtOnce) {
  // Any pause would take 10 ms every time; the quickest of a few calls shows there is none.
  auto quickest = Clock::duration::max();
  for (int i = 0; i < 5; ++i) {
    const auto started = Clock::now();
    manager_.Update();
    quickest = std::min(quickest, Clock::now() - started);
  }
  EXPECT_LT(quickest, milliseconds(5));
  EXPECT_EQ(0u, manager_.QueuedCount());
  EXPECT_EQ(0u, manager_.RunningCount());
}

TEST_F(DownloadManagerTest, StartsAtMostNineAndReapsOnlyAfterLaunching) {
  std::vector<std::shared_ptr<OSM::Download>> jobs;
  for (int i = 0; i < 12; ++i) {
    jobs.push_back(AddHeld("/" + std::to_string(i)));
  }
  const auto started = Clock::now();
  manager_.Update();
  EXPECT_GE(Clock::now() - started, milliseconds(90));
  EXPECT_EQ(9u, manager_.RunningCount());
  EXPECT_EQ(3u, manager_.QueuedCount());
  ASSERT_TRUE(WaitForHeldRequests(9));
  std::vector<std::string> paths;
  for (const std::string& head : held_.RequestHeads()) {
    paths.push_back(head.substr(4, head.find(' ', 4) - 4));
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ((std::vector<std::string>{"/0", "/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"}),
            paths);
  for (int i = 9; i < 12; ++i) {
    EXPECT_EQ(DownloadState::Queued, jobs[i]->state.load());
  }

  held_.Release();
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(WaitFinal(jobs[i]));
  }
  // Nine finished jobs still count in the launch loop; the reaping pass then removes them all.
  manager_.Update();
  EXPECT_EQ(0u, manager_.RunningCount());
  EXPECT_EQ(3u, manager_.QueuedCount());
  manager_.Update();
  EXPECT_EQ(0u, manager_.QueuedCount());
  for (int i = 9; i < 12; ++i) {
    EXPECT_TRUE(WaitFinal(jobs[i]));
  }
}

TEST_F(DownloadManagerTest, ReapingKeepsOnlyUnfinishedJobsInOrder) {
  const auto completed = AddPlain(http_.Url("/hello"));
  manager_.Update();
  ASSERT_TRUE(WaitFinal(completed));
  const auto running = AddHeld("/running");
  const auto failed = AddPlain("http://127.0.0.1:1/");
  const auto running2 = AddHeld("/running2");
  // One call starts the three; the finished first one is removed afterwards.
  manager_.Update();
  ASSERT_TRUE(WaitFinal(failed));
  ASSERT_TRUE(WaitForHeldRequests(2));
  EXPECT_EQ(DownloadState::Completed, completed->state.load());
  EXPECT_EQ(DownloadState::Failed, failed->state.load());
  EXPECT_EQ(DownloadState::Running, running->state.load());
  manager_.Update();
  EXPECT_EQ(2u, manager_.RunningCount());
  held_.Release();
  ASSERT_TRUE(WaitFinal(running));
  ASSERT_TRUE(WaitFinal(running2));
  manager_.Update();
  EXPECT_EQ(0u, manager_.RunningCount());
}

TEST_F(DownloadManagerTest, RaisedPriorityMovesQueuedJobAhead) {
  // Eight held jobs and one behind a gate fill the running list; when the gated job ends,
  // exactly one slot opens, and the job that takes it is the front of the ordered queue.
  RawServer gate([&gate](TestSocket socket, const std::string&) {
    gate.WaitForRelease(15000);
    SendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ngate");
  });
  for (int i = 0; i < 8; ++i) {
    AddHeld("/fill" + std::to_string(i));
  }
  const auto gated = AddPlain(gate.Url("/gate"));
  manager_.Update();
  ASSERT_EQ(9u, manager_.RunningCount());
  const auto low1 = AddHeld("/low1");
  const auto low2 = AddHeld("/low2");
  const auto high = AddHeld("/high");
  high->priority = 0xFFFFFFFFu;  // compared unsigned: the highest there is
  low2->priority = 1;
  manager_.Update();  // nothing can start; the queue is ordered at the end
  gate.Release();
  ASSERT_TRUE(WaitFinal(gated));
  manager_.Update();  // the running list is full during the launch loop; the gated job is reaped
  manager_.Update();  // one slot: the front of the queue starts
  EXPECT_EQ(9u, manager_.RunningCount());
  EXPECT_EQ(2u, manager_.QueuedCount());
  ASSERT_TRUE(WaitForHeldRequests(9));
  std::vector<std::string> started;
  for (const std::string& head : held_.RequestHeads()) {
    started.push_back(head.substr(0, head.find(" HTTP/")));
  }
  EXPECT_NE(started.end(), std::find(started.begin(), started.end(), "GET /high"));
  EXPECT_EQ(DownloadState::Queued, low1->state.load());
  EXPECT_EQ(DownloadState::Queued, low2->state.load());
}

TEST_F(DownloadManagerTest, ClearWhileJobsRunLetsThemFinish) {
  const auto a = AddHeld("/a");
  const auto b = AddHeld("/b");
  const auto queued = AddHeld("/c");
  manager_.Update();
  EXPECT_EQ(3u, manager_.RunningCount());
  const auto notStarted = AddHeld("/d");
  manager_.Clear();
  EXPECT_EQ(0u, manager_.QueuedCount());
  EXPECT_EQ(0u, manager_.RunningCount());
  held_.Release();
  for (const auto& job : {a, b, queued}) {
    ASSERT_TRUE(WaitFinal(job));
    EXPECT_EQ(DownloadState::Completed, job->state.load());
    EXPECT_EQ("held", job->sink.body.view());
  }
  EXPECT_EQ(DownloadState::Queued, notStarted->state.load());
  // Forgotten: the same address makes a new job.
  EXPECT_NE(a, manager_.Add(held_.Url("/a"), {}, ""));
  manager_.Clear();
}

TEST_F(DownloadManagerTest, WithdrawTakesOnlyQueuedJobs) {
  const auto queued = AddHeld("/queued");
  EXPECT_TRUE(manager_.Withdraw(queued));
  EXPECT_EQ(0u, manager_.QueuedCount());
  EXPECT_FALSE(manager_.Withdraw(queued));
  EXPECT_NE(queued, manager_.Add(held_.Url("/queued"), {}, ""));
  manager_.Update();
  EXPECT_FALSE(manager_.Withdraw(started_.back()));
}

TEST_F(DownloadManagerTest, NineTransfersAtOnce) {
  // Each request is held until all nine are in (or 15 s pass): only transfers that run at the
  // same time can all be answered.
  std::mutex mutex;
  std::condition_variable allIn;
  int arrived = 0;
  TestHttpServer slow;
  slow.routes().Get("/n/([0-9]+)",
                    [&](const httplib::Request& request, httplib::Response& response) {
                      std::unique_lock<std::mutex> lock(mutex);
                      ++arrived;
                      allIn.notify_all();
                      allIn.wait_for(lock, std::chrono::seconds(15), [&] { return arrived >= 9; });
                      response.set_content("body " + std::string(request.matches[1]), "text/plain");
                    });
  ASSERT_TRUE(slow.Start());
  std::vector<std::shared_ptr<OSM::Download>> jobs;
  for (int i = 0; i < 9; ++i) {
    jobs.push_back(AddPlain(slow.Url("/n/" + std::to_string(i))));
  }
  manager_.Update();
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(WaitFinal(jobs[i]));
    EXPECT_EQ(DownloadState::Completed, jobs[i]->state.load());
    EXPECT_EQ("body " + std::to_string(i), jobs[i]->sink.body.view());
  }
  EXPECT_EQ(9, arrived);
  // Nine report blocks, every line whole, however the lines of the jobs interleave.
  std::map<std::string, int> linesByKind;
  for (const std::string& line : LogLines()) {
    if (line.rfind("== Info: ", 0) != 0) {
      linesByKind[line.substr(0, line.find_first_of(":0123456789"))]++;
    }
  }
  EXPECT_EQ(15u, linesByKind.size()) << ::testing::PrintToString(linesByKind);
  for (const auto& [kind, count] : linesByKind) {
    EXPECT_EQ(9, count) << kind;
  }
  slow.Stop();
}

// Fork and a process limit: Linux only.
#ifndef _WIN32
// No fixture: the process must have one thread when it forks (ThreadSanitizer requires it).
TEST(DownloadManagerThreadTest, ThreadThatCannotStartLeavesJobQueued) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // No new thread for this process: as root, become an unprivileged user first.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) {
      _exit(10);
    }
    rlimit none{0, 0};
    setrlimit(RLIMIT_NPROC, &none);
    OSM::DownloadManager manager;
    auto job = manager.Add("http://127.0.0.1:1/", {}, "");
    try {
      manager.Update();
      _exit(11);
    } catch (const std::system_error& error) {
      const bool kept = error.code() == std::errc::resource_unavailable_try_again &&
                        manager.QueuedCount() == 1 && manager.RunningCount() == 0 &&
                        job->state.load() == DownloadState::Queued;
      _exit(kept ? 0 : 12);
    }
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}
#endif

}  // namespace
