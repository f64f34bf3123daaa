#include "common/ChannelNames.h"

#include <gtest/gtest.h>

#include <string>

// Peers of other versions find each other by these names: they stay exactly as shipped.
TEST(ChannelNamesTest, TheNamesPeersFindEachOtherBy) {
  const struct {
    std::string name;
    const char* shipped;
  } cases[] = {
      {vardel::ScanQueueName(1), "VDScanQueue1"},
      {vardel::ScanQueueName(12), "VDScanQueue12"},
      {std::string(vardel::kJobDoneSlotName), "VDJobDoneSlot"},
      {std::string(vardel::kNotificationQueueName), "VDNotQueue"},
      {std::string(vardel::kConsoleMailslot), "VardelEngine"},
      {std::string(vardel::kSweepMutexName), "VardelSweep"},
      {std::string(vardel::kJobDoneMutexName), "VDJobDone"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, c.shipped);
}
