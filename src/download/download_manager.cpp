/*
 * A job enters the queue and the address map together in Add, moves from the queue to the running
 * list in Update, and leaves that list once its state is final. Its map entry stays until Withdraw
 * or Clear, so a finished address gets its old job back and is not fetched again. Starting and
 * reaping happen only inside Update, so it has to be called repeatedly.
 */
#include "download/download_manager.h"
#include "shared/text.h"

#include <algorithm>
#include <chrono>
#include <thread>

OSM::DownloadManager downloadManager;

namespace OSM {

DownloadManager::~DownloadManager() {
  Clear();
}

std::shared_ptr<Download> DownloadManager::Add(std::string url, std::vector<std::string> headers,
                                               std::string encoding) {
  // Decoded, not widened byte by byte: the address libcurl is given must be the one passed here.
  std::u16string wideUrl = Utf8ToUtf16(url);
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto found = jobsByUrl_.find(wideUrl); found != jobsByUrl_.end()) {
    return found->second;
  }
  auto job = std::make_shared<Download>(wideUrl);
  job->headers = std::move(headers);
  job->acceptEncoding = std::move(encoding);
  queue_.push_back(job);
  jobsByUrl_.emplace(std::move(wideUrl), job);
  return job;
}

void DownloadManager::Update() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (running_.size() >= MaxRunning || queue_.empty()) {
        break;
      }
      // This refers to the deque's own element: the lambda copies the shared_ptr, which keeps the
      // job alive after Clear, and pop_front must follow push_back because it destroys that
      // element.
      const std::shared_ptr<Download>& job = queue_.front();
      // Throws std::system_error when no thread can be made; the job then stays queued.
      std::thread([job] { job->Run(); }).detach();
      running_.push_back(job);
      queue_.pop_front();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Reaping: finished jobs leave; the others keep their order.
  std::erase_if(running_, [](const std::shared_ptr<Download>& job) {
    return IsFinal(job->state.load(std::memory_order_acquire));
  });
  // Being stable, the sort keeps equal priorities in arrival order: 0, 5, 0 becomes 5, then both
  // zeros as they came.
  std::stable_sort(queue_.begin(), queue_.end(),
                   [](const auto& a, const auto& b) { return a->priority > b->priority; });
}

bool DownloadManager::Withdraw(const std::shared_ptr<Download>& job) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto queued = std::find(queue_.begin(), queue_.end(), job);
  if (queued == queue_.end()) {
    return false;
  }
  queue_.erase(queued);
  // Otherwise a later Add of this address would return the withdrawn job, which is no longer
  // queued to start.
  jobsByUrl_.erase(job->url);
  return true;
}

void DownloadManager::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
  running_.clear();
  jobsByUrl_.clear();
}

std::size_t DownloadManager::QueuedCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

std::size_t DownloadManager::RunningCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_.size();
}

}  // namespace OSM
