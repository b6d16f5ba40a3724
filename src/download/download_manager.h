// The download manager: turns addresses into download jobs, one job per address, queues them,
// starts them on detached threads of their own (at most MaxRunning at once), takes finished jobs
// out of its running list and orders its queue by priority.
//
// There is one process-wide manager, `downloadManager`, which exists before main runs and clears
// itself at normal exit; more instances may be made, e.g. by tests. It never performs a transfer
// itself, and a failed transfer shows only in its job. The one error it raises is
// std::system_error from Update when a thread cannot be started; that job then stays at the front
// of the queue, Queued.
//
// Threads: every operation may be called from any thread; one lock guards the collections and is
// never held while sleeping or transferring. Worker threads never touch the manager.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "download/download.h"

namespace OSM {

class DownloadManager {
 public:
  static constexpr std::size_t MaxRunning = 9;

  DownloadManager() = default;
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // The job for this address (decoded from UTF-8), made and queued the first time; later calls
  // return the same job in whatever state it is and ignore their headers and encoding.
  std::shared_ptr<Download> Add(std::string url, std::vector<std::string> headers,
                                std::string encoding);

  // Starts queued jobs while fewer than MaxRunning run, sleeping 10 ms after each start; then
  // drops finished jobs from the running list; then sorts the queue, highest priority first.
  void Update();

  // Takes a job that is still queued (e.g. one whose thread could not be started) out of the
  // queue and the URL map, so it is never started. Returns whether it was queued.
  bool Withdraw(const std::shared_ptr<Download>& job);

  // Forgets every job. Running transfers go on and still record their results in their jobs.
  void Clear();

  std::size_t QueuedCount();
  std::size_t RunningCount();

 private:
  std::mutex mutex_;
  // Guarded by mutex_: queue_, running_, jobsByUrl_.
  std::deque<std::shared_ptr<Download>> queue_;
  std::vector<std::shared_ptr<Download>> running_;
  std::unordered_map<std::u16string, std::shared_ptr<Download>> jobsByUrl_;
};

}  // namespace OSM

extern OSM::DownloadManager downloadManager;
