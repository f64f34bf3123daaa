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
      {150, 1, 1, 100, 1000, JobStart{101, 1, 0}},      // new records since the bookmark
      {5000, 1, 1, 100, 1000, JobStart{4000, 1, 3899}}, // never more than P back from the newest
      {100, 1, 1, 100, 1000, std::nullopt},             // nothing new
      {80, 1, 1, 100, 1000, JobStart{1, 1, 0}},         // cleared: read afresh from the start
      {3000, 0, 1, 5000, 1000, JobStart{2000, 1, 1999}},// cleared and refilled past P
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordCountStart(c.n, c.L, c.P), c.expected) << c.n << " " << c.L;
  }
}

TEST(ScanJobsTest, OrdinalModeAndWrappingLogs) {
  const Case cases[] = {
      {1000, 4500, 5000, 1000, 1000, JobStart{1000, 5001, 0}},   // from after the bookmark
      {1000, 4500, 5000, 1000, 100, JobStart{1000, 5400, 399}},  // at most P back
      // Began to wrap since the last scan, which read up to record L: from the record after it.
      {2500, 300, 1, 2000, 1000, JobStart{2500, 2001, 0}},
      {2500, 300, 1, 2000, 100, JobStart{2500, 2700, 699}},
      {4000, 1200, 1, 5000, 1000, JobStart{4000, 5001, 0}},     // oldest above P: still not record L again
      {4000, 1200, 1, 5199, 1000, std::nullopt},                // the newest is the record last read
      {100, 300, 1, 5000, 1000, JobStart{100, 300, 0}},         // wrapped, and cleared since: all is new
      {100, 300, 0, 0, 1000, JobStart{100, 300, 0}},            // never scanned: never below the oldest
      {50, 2, 9000, 60, 1000, JobStart{50, 2, 0}},              // renumbered
      {50, 5000, 5049, 50, 10, std::nullopt},                   // the newest is the bookmark
      {100, 5000, 6000, 50, 10, JobStart{100, 5090, 90}},       // renumbered lower, b still positive
      {50, 5000, 9000, 50, 1000, JobStart{50, 5000, 0}},        // renumbered, b below the oldest
      {100, 5000, 4000, 100, 1000, JobStart{100, 5000, 0}},     // records after the bookmark overwritten
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrdinalStart(c.n, c.o, c.R, c.L, c.P), c.expected) << c.n << " " << c.o << " " << c.R << " " << c.L;
  }
}

TEST(ScanJobsTest, ChannelLogs) {
  const Case cases[] = {
      {130, 1, 0, 120, 1000, JobStart{121, 1, 0}},
      {10, 1, 0, 500, 1000, JobStart{1, 1, 0}},          // cleared
      {10, 1, 0, 12, 1000, std::nullopt},                // only 2 below: no job
      {10, 1, 0, 10, 1000, std::nullopt},
      {5000, 1, 0, 100, 1000, JobStart{4001, 1, 3900}},  // at most P back
      {2000, 500, 0, 100, 1000, JobStart{1500, 500, 1000}},
      {1500, 10, 0, 9000, 1000, JobStart{509, 10, 499}}, // renumbered, n above P: position n - P
      // A copied log with high record numbers and fewer than P records: from its oldest.
      {4, 137222, 0, 0, 1000, JobStart{137222, 137222, 0}},
      {4, 137222, 0, 136229, 1000, JobStart{137222, 137222, 0}},
      {4, 137222, 0, 300000, 1000, JobStart{137222, 137222, 0}},  // renumbered lower
      {5000, 137222, 0, 300000, 1000, JobStart{141221, 137222, 3999}},
      {4, 137222, 0, 137225, 1000, std::nullopt},        // all read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChannelStart(c.n, c.o, c.L, c.P), c.expected) << c.n << " " << c.o << " " << c.L;
  }
}

TEST(ScanJobsTest, CheckStamp) {
  EXPECT_EQ(FormatCheckStamp(MakeLocalTime(2008, 8, 14, 9, 5, 0)), "8_14_2008_9_5_0");
}
