#include "app/driver.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "app/machine.h"
#include "download/download_manager.h"
#include "download/server_authorities.h"
#include "log/log.h"
#include "log/log_lines.h"
#include "log/text_format.h"
#include "shared/addresses.h"
#include "shared/platform.h"

std::vector<std::string> testAddresses;
std::vector<TestLocation> testLocations;

namespace {

void LogBanner(const std::string& text) {
  LogToFile(log_lines::kBanner, text);
}

const char* VerdictText(DownloadState state) {
  return state == DownloadState::Completed ? log_lines::kSuccess : log_lines::kFailure;
}

int VerdictColour(DownloadState state) {
  return state == DownloadState::Completed ? kColourGreen : kColourRed;
}

// Starts the job just added and waits for its end. A job whose thread cannot be started is
// taken back from the manager, so it neither runs later nor holds up the final drain.
DownloadState StartAndWait(const std::shared_ptr<OSM::Download>& job) {
  try {
    downloadManager.Update();
  } catch (const std::system_error& error) {
    downloadManager.Withdraw(job);
    LogToFile(log_lines::kNotStarted, error.what());
    return DownloadState::Failed;
  }
  return WaitForDownload(job);
}

}  // namespace

DownloadState WaitForDownload(const std::shared_ptr<OSM::Download>& job) {
  for (;;) {
    const DownloadState state = job->state.load(std::memory_order_acquire);
    if (IsFinal(state)) {
      return state;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string TileStreamUrl(const TestLocation& location) {
  return "https://" + std::string(kTileServiceHost) + "/api/tiles/binary/stream/" +
         DecimalText(location.latitude) + "/" + DecimalText(location.longitude) + "/" +
         std::to_string(location.size) + "/4";
}

double RandomOffset(int draw) {
  // Single precision, as the tile requests have always been made.
  return static_cast<double>(0.0f + static_cast<float>(draw) / static_cast<float>(kRandMax));
}

void RunConnectionTest() {
  LogPlain(log_lines::kConnectionTestHeading);
  const MachineFacts machine = ReadMachineFacts();
  // Before the first transfer, on this thread: every check's server handshake verifies against
  // these, the certificates the machine line counts.
  SetServerAuthorities(machine.caBundle.authorities);
  LogMachineFacts(machine);
  LogNewLine();
  testAddresses.assign(kConnectionTestAddresses.begin(), kConnectionTestAddresses.end());
  for (const std::string& address : testAddresses) {
    LogBanner(address);
    std::shared_ptr<OSM::Download> job = downloadManager.Add(address, {}, "");
    const DownloadState state = StartAndWait(job);
    LogPrint(VerdictColour(state), true, true, log_lines::kVerdict, address, VerdictText(state));
    LogNewLine();
  }
  LogNewLine();
}

void RunTileServiceTest() {
  LogNotice(log_lines::kTileTestHeading);
  for (const TilePlace& place : kTilePlaces) {
    TestLocation location;
    location.latitude = place.latitude;
    location.longitude = place.longitudeBase + RandomOffset(Rand());
    location.size = 500;
    location.name = std::string(place.name);
    testLocations.push_back(std::move(location));
  }
  for (TestLocation& location : testLocations) {
    LogBanner(location.name);
    location.download = downloadManager.Add(TileStreamUrl(location), {"CorvaneVersion: 9.0"}, "");
    const DownloadState state = StartAndWait(location.download);
    LogPrint(VerdictColour(state), true, false, log_lines::kVerdict, location.name,
             VerdictText(state));
    const DownloadState again = location.download->state.load(std::memory_order_acquire);
    LogToFile(log_lines::kTileVerdict, location.download->url,
              VerdictText(IsFinal(again) ? again : state));
  }
  while (downloadManager.QueuedCount() != 0 || downloadManager.RunningCount() != 0) {
    try {
      downloadManager.Update();
    } catch (const std::system_error&) {
      // Nothing is queued here (a job that could not start was withdrawn), so nothing can fail
      // to start; should it happen anyway, end the drain rather than spin.
      break;
    }
  }
}
