// The JobMessage written and read, and the JobDoneStatement forms.
#include "common/JobMessages.h"

#include <gtest/gtest.h>

namespace vardel {
namespace {

// Six '|'-separated fields: three texts kept exactly, spaces and backslashes included, then three
// signed numbers over the full 32-bit range.
TEST(ParseJobMessageTest, SixFields) {
  auto job = ParseJobMessage("SRV11|CORP|SRV1|1|101|1");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->IDName, "SRV11");
  EXPECT_EQ(job->Domain, "CORP");
  EXPECT_EQ(job->ComputerName, "SRV1");
  EXPECT_EQ(job->LogType, 1);
  EXPECT_EQ(job->Field5, 101);
  EXPECT_EQ(job->Field6, 1);
  job = ParseJobMessage(" A |  |\\\\B|3|-5|2147483647");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->IDName, " A ");
  EXPECT_EQ(job->Domain, "  ");
  EXPECT_EQ(job->Field5, -5);
  EXPECT_EQ(job->Field6, 2147483647);
}

// BuildJobMessage joins the fields with '|' and adds no escaping; the round trip covers both
// 32-bit extremes and a quote and outer spaces in Domain.
TEST(BuildJobMessageTest, SixFieldsThatReadBackWhole) {
  EXPECT_EQ(BuildJobMessage({"SRV11", "CORP", "SRV1", 1, 101, 1}), "SRV11|CORP|SRV1|1|101|1");
  EXPECT_EQ(BuildJobMessage({"", "", "", 3, -5, 7}), "|||3|-5|7");
  // The minimum is written as -2147483647 - 1, because the literal 2147483648 does not fit in int.
  const JobFields sent{"SRV11", " O'Brien Corp ", "SRV1", 6, -2147483647 - 1, 2147483647};
  auto read = ParseJobMessage(BuildJobMessage(sent));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->IDName, sent.IDName);
  EXPECT_EQ(read->Domain, sent.Domain);
  EXPECT_EQ(read->ComputerName, sent.ComputerName);
  EXPECT_EQ(read->LogType, sent.LogType);
  EXPECT_EQ(read->Field5, sent.Field5);
  EXPECT_EQ(read->Field6, sent.Field6);
}

// Refused: five fields, a non-number, an empty number, seven fields, 2147483648 beyond the 32-bit
// range, empty text and six empty fields.
TEST(ParseJobMessageTest, RefusesWhatIsNoJob) {
  for (const char* text : {"SRV11|CORP|SRV1|1|101", "SRV11|CORP|SRV1|x|101|1", "SRV11|CORP|SRV1|1||1",
                           "SRV11|CORP|SRV1|1|101|1|2", "SRV11|CORP|SRV1|1|101|2147483648", "", "|||||"}) {
    EXPECT_FALSE(ParseJobMessage(text)) << text;
  }
}

TEST(JobDoneStatementTest, ThreeForms) {
  JobFields job{"SRV11", "CORP", "SRV1", 1, 101, 1};
  EXPECT_EQ(ReleaseStatement(job),
            "UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = 'SRV11' AND [Domain] = 'CORP'");
  EXPECT_EQ(PositionStatement(job, 5),
            "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 105, OldestRecord = 1 "
            "WHERE IDName = 'SRV11' AND [Domain] = 'CORP'");
  job.Field5 = 5000;
  job.Field6 = 1200;
  // Field6 (1200) does not appear: OldestRecord 1302 comes from the arguments 1300 and 3 alone.
  EXPECT_EQ(OrdinalStatement(job, 1300, 3),
            "UPDATE RegisteredServers SET CurrentStatus = 0, LastRecordCount = 5000, OldestRecord = 1302 "
            "WHERE IDName = 'SRV11' AND [Domain] = 'CORP'");
}

// SqlQuote wraps a text in single quotes and doubles each quote inside it, so an empty text gives
// exactly two quotes.
TEST(JobDoneStatementTest, QuotesDoubledAndEmptyIsTwoQuotes) {
  EXPECT_EQ(SqlQuote(""), "''");
  EXPECT_EQ(SqlQuote("O'Neil's"), "'O''Neil''s'");
  JobFields job{"SRV11", "", "SRV1", 1, 1, 1};
  EXPECT_EQ(ReleaseStatement(job),
            "UPDATE RegisteredServers SET CurrentStatus = 0 WHERE IDName = 'SRV11' AND [Domain] = ''");
  job.Domain = "C'RP";
  EXPECT_NE(ReleaseStatement(job).find("[Domain] = 'C''RP'"), std::string::npos);
}

}  // namespace
}  // namespace vardel
