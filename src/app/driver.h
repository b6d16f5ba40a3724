// The two tests the checker runs, in order: the connection test (each fixed address fetched once,
// a green "success" or red "failed" verdict each) and the tile service test (a tile stream asked
// for four fixed locations). Both run on the main thread, one transfer at a time, through the
// process-wide download manager, and return only when their last transfer has ended.
//
// A verdict depends on the job's final state alone: Completed is "success", Failed is "failed".
// A job whose thread cannot be started counts as failed and is withdrawn from the manager.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "download/download.h"

struct TestLocation {
  double latitude = 0;
  double longitude = 0;  // base value plus a random offset from 0 to 1
  std::int32_t size = 500;
  std::string name;
  std::shared_ptr<OSM::Download> download;
};

extern std::vector<std::string> testAddresses;
extern std::vector<TestLocation> testLocations;

// Polls the job's state every 10 ms until it is final, and returns it.
DownloadState WaitForDownload(const std::shared_ptr<OSM::Download>& job);

// The address of a location's tile stream request.
std::string TileStreamUrl(const TestLocation& location);

// The longitude offset for one draw of the random generator (0 to 32767): from 0 to 1.
double RandomOffset(int draw);

void RunConnectionTest();
void RunTileServiceTest();
