/*
 * Checks ParseJobDoneStatement, the reader of the job-done UPDATE statements the engines write.
 * Every form the JobMessages builders produce reads back into a JobDone with its names, its
 * bookmark values and whether it frees the row. Every other text is refused, including extra
 * clauses and statements appended after the WHERE. JobDoneUpdateSql then turns a JobDone into a
 * statement with a placeholder for every value.
 */
#include "common/JobDoneStatement.h"

#include <gtest/gtest.h>

#include "common/JobMessages.h"

using namespace vardel;

TEST(JobDoneParsingTest, ReadsEveryFormTheEnginesWrite) {
  JobFields job;
  job.IDName = "SRV11";
  job.Domain = "O'Brien Corp";
  job.Field5 = 101;
  job.Field6 = 1;
  // The release form sets only CurrentStatus = 0, so no record count comes back, and the doubled
  // quote of the domain reads back as one.
  auto release = ParseJobDoneStatement(ReleaseStatement(job));
  ASSERT_TRUE(release);
  EXPECT_EQ(release->IDName, "SRV11");
  EXPECT_EQ(release->Domain, "O'Brien Corp");
  EXPECT_FALSE(release->LastRecordCount);

  // PositionStatement(job, 5) gives LastRecordCount = Field5 + 5 = 101 + 5 = 105 and OldestRecord
  // = Field6 = 1.
  auto position = ParseJobDoneStatement(PositionStatement(job, 5));
  ASSERT_TRUE(position);
  EXPECT_EQ(*position->LastRecordCount, 105);
  EXPECT_EQ(*position->OldestRecord, 1);

  job.Field5 = 5000;
  // The ordinal form keeps LastRecordCount at Field5 (5000) and takes OldestRecord from the two
  // arguments: 1300 and 3 give 1302.
  auto ordinal = ParseJobDoneStatement(OrdinalStatement(job, 1300, 3));
  ASSERT_TRUE(ordinal);
  EXPECT_EQ(*ordinal->LastRecordCount, 5000);
  EXPECT_EQ(*ordinal->OldestRecord, 1302);

  // The channel form frees the row, with its count as LastRecordCount and OldestRecord always 1
  // here.
  auto channel = ParseJobDoneStatement(ChannelStatement(job, 137225));
  ASSERT_TRUE(channel);
  EXPECT_TRUE(channel->Frees);
  EXPECT_EQ(*channel->LastRecordCount, 137225);
  EXPECT_EQ(*channel->OldestRecord, 1);

  // The progress of a job that goes on: the bookmark moves, the row keeps its job.
  auto progress = ParseJobDoneStatement(ProgressStatement(job, {5000, 1301}));
  ASSERT_TRUE(progress);
  EXPECT_FALSE(progress->Frees);
  EXPECT_EQ(*progress->LastRecordCount, 5000);
  EXPECT_EQ(*progress->OldestRecord, 1301);
  EXPECT_EQ(progress->Domain, "O'Brien Corp");
  // Release and ordinal free the row as well; only the progress form leaves CurrentStatus alone.
  EXPECT_TRUE(release->Frees);
  EXPECT_TRUE(ordinal->Frees);

  // An empty domain is written as two quotes and reads back as an empty string.
  job.Domain = "";
  auto empty = ParseJobDoneStatement(ReleaseStatement(job));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Domain, "");

  // Keywords and column names match without regard to case; the bracketed [domain] is still
  // required.
  EXPECT_TRUE(ParseJobDoneStatement("update registeredservers set currentstatus = 0 where idname = 'A' and "
                                    "[domain] = 'B'"));
}

// Refused: empty and partial texts, other tables and DELETE, a missing domain clause, a trailing
// statement or OR, OR placed between the conditions, an unclosed quote, a count without
// OldestRecord, a non-number or an out-of-range number, status 1, an empty SET, OldestRecord
// alone, the columns in another order, and a leading space.
TEST(JobDoneParsingTest, AnythingElseIsRefused) {
  const char* refused[] = {
      "",
      "UPDATE",
      "DELETE FROM RegisteredServers",
      "UPDATE RegisteredServers SET CurrentStatus = 0",
      "UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = 'A'",
      "UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = 'A' AND [Domain] = 'B'; DROP TABLE Alarms",
      "UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = 'A' AND [Domain] = 'B' OR 1=1",
      "UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = 'A' OR 'x'='x' AND [Domain] = 'B'",
      "UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = 'A AND [Domain] = 'B'",
      "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 1 WHERE IDName = 'A' AND [Domain] = 'B'",
      "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = x, OldestRecord = 1 WHERE IDName = 'A' "
      "AND [Domain] = 'B'",
      "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 99999999999, OldestRecord = 1 WHERE "
      "IDName = 'A' AND [Domain] = 'B'",
      "UPDATE RegisteredServers SET CurrentStatus = 1 WHERE IDName = 'A' AND [Domain] = 'B'",
      "UPDATE RegisteredServers SET WHERE IDName = 'A' AND [Domain] = 'B'",
      "UPDATE RegisteredServers SET LastRecordCount = 5 WHERE IDName = 'A' AND [Domain] = 'B'",
      "UPDATE RegisteredServers SET LastRecordCount = 5, OldestRecord = 1, CurrentStatus = 0 WHERE IDName = 'A' "
      "AND [Domain] = 'B'",
      "UPDATE RegisteredServers SET OldestRecord = 1 WHERE IDName = 'A' AND [Domain] = 'B'",
      "UPDATE Alarms SET CurrentStatus = 0 WHERE IDName = 'A' AND [Domain] = 'B'",
      " UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = 'A' AND [Domain] = 'B'",
  };
  // The text is streamed with each failure so that the offending case shows in the report.
  for (const char* text : refused) EXPECT_FALSE(ParseJobDoneStatement(text)) << text;
}

// No counts give the status-only form; counts give status plus both counts; the fifth value false
// gives both counts without CurrentStatus. Names and numbers are always bound, never spliced into
// the text.
TEST(JobDoneParsingTest, TheServicesOwnStatementBindsEveryValue) {
  JobDone release{"A", "B", std::nullopt, std::nullopt};
  JobDone bookmark{"A", "B", 5, 1};
  JobDone progress{"A", "B", 5, 1, false};
  EXPECT_EQ(JobDoneUpdateSql(progress), "UPDATE RegisteredServers SET LastRecordCount = ?, OldestRecord = ? WHERE "
                                        "IDName = ? AND [Domain] = ?");
  EXPECT_EQ(JobDoneUpdateSql(release), "UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = ? AND "
                                       "[Domain] = ?");
  EXPECT_EQ(JobDoneUpdateSql(bookmark), "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = ?, "
                                        "OldestRecord = ? WHERE IDName = ? AND [Domain] = ?");
}
