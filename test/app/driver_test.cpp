/*
 * Checks how a random draw becomes a longitude offset and then part of a tile address, and how a
 * caller waits for a download that another thread finishes. The offset has exact cases of its own
 * because the six decimals of an address are too coarse to tell single from double precision.
 */
#include "app/driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shared/platform.h"

namespace {

TEST(TileStreamUrlTest, BuildsAddressFromLocationAndDraw) {
  struct Case {
    double latitude, longitudeBase;
    int draw;
    std::string_view want;
  };
  constexpr Case kCases[] = {
      {52.373, 4.878, 0,
       "https://tiles.corvane.com/api/tiles/binary/stream/52.373000/4.878000/500/4"},
      {52.373, 4.878, kRandMax,
       "https://tiles.corvane.com/api/tiles/binary/stream/52.373000/5.878000/500/4"},
      {52.373, 4.878, 16384,
       "https://tiles.corvane.com/api/tiles/binary/stream/52.373000/5.378015/500/4"},
      {51.4398, 5.4766, 0,
       "https://tiles.corvane.com/api/tiles/binary/stream/51.439800/5.476600/500/4"},
      // The first four draws of every run.
      {52.373, 4.878, 41,
       "https://tiles.corvane.com/api/tiles/binary/stream/52.373000/4.879251/500/4"},
      {52.075, 4.301, 18467,
       "https://tiles.corvane.com/api/tiles/binary/stream/52.075000/4.864585/500/4"},
      {52.908, 4.488, 6334,
       "https://tiles.corvane.com/api/tiles/binary/stream/52.908000/4.681304/500/4"},
      {51.4398, 5.4766, 26500,
       "https://tiles.corvane.com/api/tiles/binary/stream/51.439800/6.285340/500/4"},
  };
  for (const Case& c : kCases) {
    TestLocation location;
    location.latitude = c.latitude;
    // A draw of 41 adds 41 / 32767, about 0.001251, so 4.878 appears as 4.879251 in the address.
    location.longitude = c.longitudeBase + RandomOffset(c.draw);
    location.size = 500;
    EXPECT_EQ(c.want, TileStreamUrl(location)) << c.draw;
  }
}

TEST(RandomOffsetTest, SpansZeroToOneInSinglePrecision) {
  // Computed in single precision, as the tile requests have always been made: the float nearest
  // the quotient, widened (16384 / 32767 in double precision is 0.500015259254738).
  struct Case {
    int draw;
    double want;
  };
  // 1 / 32767 is 2^-15 * (1 + 2^-15 + 2^-30 + ...); a float has no room for the 2^-30 term, which
  // leaves 0x1.0002p-15.
  constexpr Case kCases[] = {{0, 0.0}, {1, 0x1.0002p-15}, {16384, 0x1.0002p-1}, {kRandMax, 1.0}};
  for (const Case& c : kCases)
    EXPECT_EQ(c.want, RandomOffset(c.draw)) << c.draw;
}

TEST(WaitForDownloadTest, ReturnsTheFinalStateOnceStored) {
  for (const DownloadState final : {DownloadState::Completed, DownloadState::Failed}) {
    auto job = std::make_shared<OSM::Download>(u"http://h/");
    // Before the worker starts: it may sleep before this thread runs again.
    const auto started = std::chrono::steady_clock::now();
    std::thread worker([&] {
      job->state.store(DownloadState::Running, std::memory_order_release);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Set before the final store: in the other order the waiting thread could see the final
      // state and still read an old status.
      job->httpStatus = 204;
      job->state.store(final, std::memory_order_release);
    });
    // EXPECT rather than ASSERT, which would return before the join and destroy a running thread,
    // ending the process.
    EXPECT_EQ(final, WaitForDownload(job));
    // A wait that ended at Running would return well before the worker's 50 ms; 45 leaves some
    // slack for the clock.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(45));
    EXPECT_EQ(204, job->httpStatus);  // published by the final store
    worker.join();
  }
}

}  // namespace
