#include "service/ScanJobs.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vardel;

namespace {
struct Case {
  std::int32_t n, o, R, L, P;
  std::optional<JobStart> expected;
};
}  // namespace

TEST(ScanJobsTest, RecordCountMode) {
  const Case cases[] = {
      {150, 1, 1, 100, 1000, JobStart{101, 1}},   // new records since the bookmark
      {5000, 1, 1, 100, 1000, JobStart{4000, 1}}, // never more than P back from the newest
      {100, 1, 1, 100, 1000, std::nullopt},       // nothing new
      {80, 1, 1, 100, 1000, JobStart{1, 1}},      // cleared: read afresh from the start
      {3000, 0, 1, 5000, 1000, JobStart{2000, 1}},// cleared and refilled past P
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordCountStart(c.n, c.L, c.P), c.expected) << c.n << " " << c.L;
  }
}

TEST(ScanJobsTest, OrdinalModeAndWrappingLogs) {
  const Case cases[] = {
      {1000, 4500, 5000, 1000, 1000, JobStart{1000, 5001}},  // from after the bookmark
      {1000, 4500, 5000, 1000, 100, JobStart{1000, 5400}},   // at most P back
      {2500, 300, 1, 2000, 1000, JobStart{2500, 2000}},      // began to wrap since the last scan
      {2500, 300, 1, 2000, 100, JobStart{2500, 2700}},
      {50, 2, 9000, 60, 1000, JobStart{50, 2}},              // renumbered
      {50, 5000, 5049, 50, 10, std::nullopt},                // the newest is the bookmark
      {100, 5000, 6000, 50, 10, JobStart{100, 5090}},        // renumbered lower, b still positive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrdinalStart(c.n, c.o, c.R, c.L, c.P), c.expected) << c.n << " " << c.o << " " << c.R;
  }
}

TEST(ScanJobsTest, ChannelLogs) {
  const Case cases[] = {
      {130, 1, 0, 120, 1000, JobStart{121, 1}},
      {10, 1, 0, 500, 1000, JobStart{1, 1}},       // cleared
      {10, 1, 0, 12, 1000, std::nullopt},          // only 2 below: no job
      {10, 1, 0, 10, 1000, std::nullopt},
      {5000, 1, 0, 100, 1000, JobStart{4001, 1}},  // at most P back
      {2000, 500, 0, 100, 1000, JobStart{1500, 500}},
      {1500, 10, 0, 9000, 1000, JobStart{500, 10}},// renumbered, n above P
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChannelStart(c.n, c.o, c.L, c.P), c.expected) << c.n << " " << c.o << " " << c.L;
  }
}

TEST(ScanJobsTest, JobMessageAndCheckStamp) {
  EXPECT_EQ(BuildJobMessage("SRV11", "CORP", "SRV1", 1, {101, 1}), "SRV11|CORP|SRV1|1|101|1");
  EXPECT_EQ(BuildJobMessage("", "", "", 3, {-5, 7}), "|||3|-5|7");
  EXPECT_EQ(FormatCheckStamp(MakeLocalTime(2008, 8, 14, 9, 5, 0)), "8_14_2008_9_5_0");
}
