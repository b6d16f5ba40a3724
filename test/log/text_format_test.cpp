#include "log/text_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

namespace {

TEST(ByteSizeTextTest, PicksUnitAtEachBound) {
  struct Case {
    std::uint32_t count;
    std::string_view want;
  };
  constexpr Case kCases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 kB"},
      {1536, "1.50 kB"},
      {1048575, "1024.00 kB"},
      {1048576, "1.00 MB"},
      {1073741823, "1024.00 MB"},
      {1073741824, "1.00 GB"},
      {4294967295u, "4.00 GB"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, ByteSizeText(c.count)) << c.count;
  }
}

TEST(DecimalTextTest, SixDecimalsNeverCutOff) {
  struct Case {
    double value;
    std::string_view want;
  };
  constexpr Case kCases[] = {
      {52.373, "52.373000"},
      {4.878, "4.878000"},
      {0, "0.000000"},
      {-0.5, "-0.500000"},
      {51.4398, "51.439800"},
      {1e20, "100000000000000000000.000000"},
      {4.878 + 16384.0f / 32767.0f, "5.378015"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, DecimalText(c.value)) << c.value;
  }
}

// Fixes the time zone for one test; the tests run in processes of their own.
void UseTimeZone(const char* zone) {
#ifdef _WIN32
  _putenv_s("TZ", zone);
  _tzset();
#else
  setenv("TZ", zone, 1);
  tzset();
#endif
}

TEST(TimestampTextTest, KeywordsAreExact) {
  UseTimeZone("UTC0");
  constexpr std::time_t kMoment = 1614848707;  // 2021-03-04 09:05:07 UTC
  struct Case {
    std::string_view keyword;
    std::string_view want;
  };
  constexpr Case kCases[] = {
      {"now", "2021-03-04 09:05:07"},
      {"date", "2021-03-04"},
      {"Now", ""},
      {"now ", ""},
      {"", ""},
      {"today", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.want, TimestampText(c.keyword, kMoment)) << '"' << c.keyword << '"';
  }
}

TEST(TimestampTextTest, FollowsLocalClockBackAcrossDaylightSavingEnd) {
  struct Case {
    const char* zone;
    std::time_t lastSummerSecond;
    std::string_view summer, winter;  // that second, and the next
  };
  const Case kCases[] = {
#ifndef _WIN32
      // With its own rule; the C runtime of Windows reads only a zone's names and offset.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1635641999, "2021-10-31 02:59:59", "2021-10-31 02:00:00"},
#endif
      // Without a rule: the United States' rule on both platforms.
      {"EST5EDT", 1636264799, "2021-11-07 01:59:59", "2021-11-07 01:00:00"},
  };
  for (const Case& c : kCases) {
    UseTimeZone(c.zone);
    EXPECT_EQ(c.summer, TimestampText("now", c.lastSummerSecond)) << c.zone;
    EXPECT_EQ(c.winter, TimestampText("now", c.lastSummerSecond + 1)) << c.zone;
  }
}

TEST(TimestampTextTest, NowIsTheCurrentTime) {
  UseTimeZone("UTC0");
  const std::time_t before = std::time(nullptr);
  const std::string now = TimestampText("now");
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(now == TimestampText("now", before) || now == TimestampText("now", after)) << now;
}

}  // namespace
