/*
 * Tests the SID conversions: text to binary and back gives the same text, "S-1-5-32-544" has an
 * exact byte layout, and malformed text and binary are rejected with ERROR_INVALID_SID.
 */
#include "platform/accounts/Sid.h"

#include <gtest/gtest.h>

#include "platform/core/LastError.h"

namespace platform {
namespace {

TEST(SidTest, TextAndBinaryRoundTrip) {
  // The list covers zero subauthorities ("S-1-5") and an authority of 2^32 or more, which must
  // come back in the 0x form with 12 digits.
  for (const char* text : {"S-1-5-18", "S-1-5-32-544", "S-1-0-0", "S-1-5-21-3623811015-3361044348-30300820-1013",
                           "S-1-16-12288", "S-1-5", "S-1-0x123456789ABC-7"}) {
    std::vector<std::uint8_t> binary;
    ASSERT_TRUE(ConvertStringSidToSid(text, &binary)) << text;
    EXPECT_TRUE(IsValidSid(binary));
    EXPECT_EQ(GetLengthSid(binary), binary.size());
    std::string back;
    ASSERT_TRUE(ConvertSidToStringSid(binary, &back));
    EXPECT_EQ(back, text);
  }
}

TEST(SidTest, BinaryLayout) {
  std::vector<std::uint8_t> binary;
  ASSERT_TRUE(ConvertStringSidToSid("s-1-5-32-544", &binary));
  // Revision 1, count 2, authority 5 as six big-endian bytes, then 32 and 544 (0x220) each as four
  // little-endian bytes.
  std::vector<std::uint8_t> expected = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
  EXPECT_EQ(binary, expected);
  EXPECT_EQ(NormalizeSidText("s-1-5-32-0544"), "S-1-5-32-544");
}

TEST(SidTest, RejectsMalformedTextAndBinary) {
  // The list covers a missing revision or authority, revision 2, a non-digit, an empty part, a
  // wrong prefix, a subauthority of 2^32, 16 subauthorities and an authority of 2^48.
  for (const char* text : {"", "S-", "S-1", "S-2-5-18", "S-1-5-x", "S-1-5--18", "X-1-5-18", "S-1-5-4294967296",
                           "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", "S-1-281474976710656"}) {
    std::vector<std::uint8_t> binary;
    SetLastError(0);
    EXPECT_FALSE(ConvertStringSidToSid(text, &binary)) << text;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID) << text;
  }
  // Two subauthorities are declared, needing 16 bytes, but only 12 are given.
  std::vector<std::uint8_t> shortSid = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0};
  std::string text;
  EXPECT_FALSE(ConvertSidToStringSid(shortSid, &text));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
  std::vector<std::uint8_t> badRevision = {2, 0, 0, 0, 0, 0, 0, 5};
  EXPECT_FALSE(IsValidSid(badRevision));
}

}  // namespace
}  // namespace platform
