/*
 * Tests the text helpers: UTF-8 to UTF-16LE round trips, NUL stops and replacement of lone
 * surrogates, UTF-8 cut points that keep characters whole, ASCII-only case folding, both kinds of
 * trimming, UTF-8 validation, and Windows-1252 decoding.
 */
#include "platform/core/Text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TextTest, Utf16RoundTripsBmpAndSupplementary) {
  // The samples cover empty text, ASCII, two-byte Latin letters, three-byte CJK and a four-byte
  // character that needs a surrogate pair in UTF-16.
  const std::string samples[] = {"", "Application", "Grüße", "日本語", "emoji \xF0\x9F\x98\x80 end"};
  for (const auto& text : samples) {
    std::string bytes = Utf8ToUtf16LeBytes(text);
    std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(Utf16LeToUtf8(span), text);
  }
}

TEST(TextTest, Utf16StopsAtNulAndReplacesLoneSurrogates) {
  // With the second argument true, conversion stops at the first zero code unit, so the 'B' after
  // it is never read.
  const std::uint8_t bytes[] = {'A', 0, 0, 0, 'B', 0};
  EXPECT_EQ(Utf16LeToUtf8(bytes, true), "A");
  // 0xD800, stored little-endian as 00 D8, is a high surrogate with no low one after it; it
  // becomes U+FFFD (EF BF BD) and the 'x' is kept.
  const std::uint8_t lone[] = {0x00, 0xD8, 'x', 0};
  EXPECT_EQ(Utf16LeToUtf8(lone), "\xEF\xBF\xBDx");
}

TEST(TextTest, Utf8BoundaryNeverSplitsACharacter) {
  // The é occupies bytes 2 and 3, so a limit of 3 would split it and the boundary falls back to 2;
  // limits past the end give the full size of 5.
  std::string text = "ab\xC3\xA9" "c";  // a b é c
  struct Case { std::size_t max; std::size_t expected; } cases[] = {
      {0, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {99, 5}};
  for (auto c : cases) EXPECT_EQ(Utf8Boundary(text, c.max), c.expected) << c.max;
}

TEST(TextTest, CaseFoldingIsAsciiOnly) {
  EXPECT_TRUE(EqualsNoCase("VDNotQueue", "vdnotqueue"));
  EXPECT_FALSE(EqualsNoCase("abc", "abd"));
  EXPECT_TRUE(StartsWithNoCase("UPDATE RegisteredServers", "update"));
  // Only ASCII letters are upper-cased; the é bytes pass through unchanged.
  EXPECT_EQ(ToUpperAscii("srv-01.é"), "SRV-01.é");
  // Trim strips all surrounding whitespace, CR and LF included.
  EXPECT_EQ(Trim("  x y \r\n"), "x y");
}

TEST(TextTest, TrimBlanksTakesSpacesOnlyFromBothEnds) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},          {"   ", ""},           {"  a b  ", "a b"},       {"a", "a"},
      {"\ta\t", "\ta\t"}, {" \r\nx\r\n ", "\r\nx\r\n"}, {"\xC3\xA9 ", "\xC3\xA9"},
  };
  // TrimBlanks removes spaces only, so tabs, CR and LF at either end stay.
  for (const auto& c : cases) EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << "[" << c.text << "]";
}

TEST(TextTest, WellFormedUtf8IsToldFromOtherBytes) {
  struct Case { std::string text; bool valid; } cases[] = {
      {"", true},
      {"plain", true},
      {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xC3", false},              // cut short
      {"\xC3(", false},             // no continuation byte
      {"\x80", false},              // a stray continuation byte
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},
  };
  // The last case is a five-byte sequence, a form UTF-8 does not allow.
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(TextTest, Windows1252BytesBecomeTheirCharacters) {
  std::string every;
  // Every byte value from 0 to 255, once each.
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const std::string text = Windows1252ToUtf8(every);
  EXPECT_TRUE(IsValidUtf8(text));
  // Each byte decodes to one code point in the Basic Multilingual Plane, so the UTF-16 form has
  // exactly 256 units.
  EXPECT_EQ(Utf8ToUtf16(text).size(), 256u);  // one character a byte, none lost
  // 0x80 is the euro sign, 0x93 and 0x94 are curly quotes and 0x9F is Ÿ; 0x81, unassigned in
  // Windows-1252, becomes U+0081.
  EXPECT_EQ(Windows1252ToUtf8("caf\xE9 \x80 \x93" "a\x94 \x9F \x81"), "caf\u00E9 \u20AC \u201C" "a\u201D \u0178 \u0081");
}
