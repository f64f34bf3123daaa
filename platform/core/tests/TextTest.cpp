#include "platform/core/Text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TextTest, Utf16RoundTripsBmpAndSupplementary) {
  const std::string samples[] = {"", "Application", "Grüße", "日本語", "emoji \xF0\x9F\x98\x80 end"};
  for (const auto& text : samples) {
    std::string bytes = Utf8ToUtf16LeBytes(text);
    std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(Utf16LeToUtf8(span), text);
  }
}

TEST(TextTest, Utf16StopsAtNulAndReplacesLoneSurrogates) {
  const std::uint8_t bytes[] = {'A', 0, 0, 0, 'B', 0};
  EXPECT_EQ(Utf16LeToUtf8(bytes, true), "A");
  const std::uint8_t lone[] = {0x00, 0xD8, 'x', 0};
  EXPECT_EQ(Utf16LeToUtf8(lone), "\xEF\xBF\xBDx");
}

TEST(TextTest, Utf8BoundaryNeverSplitsACharacter) {
  std::string text = "ab\xC3\xA9" "c";  // a b é c
  struct Case { std::size_t max; std::size_t expected; } cases[] = {
      {0, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {99, 5}};
  for (auto c : cases) EXPECT_EQ(Utf8Boundary(text, c.max), c.expected) << c.max;
}

TEST(TextTest, CaseFoldingIsAsciiOnly) {
  EXPECT_TRUE(EqualsNoCase("VDNotQueue", "vdnotqueue"));
  EXPECT_FALSE(EqualsNoCase("abc", "abd"));
  EXPECT_TRUE(StartsWithNoCase("UPDATE RegisteredServers", "update"));
  EXPECT_EQ(ToUpperAscii("srv-01.é"), "SRV-01.é");
  EXPECT_EQ(Trim("  x y \r\n"), "x y");
}
