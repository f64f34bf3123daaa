/*
 * Tests ParseSyslogDatagram: how the priority prefix becomes the record's category, and how the
 * bytes after it are decoded to UTF-8 without losing a character; DeviceLabel is checked at the
 * end.
 */
#include "relay/SyslogDatagram.h"

#include <gtest/gtest.h>

#include "config/SyslogDeviceFiles.h"

using namespace vardel;

TEST(SyslogDatagramTest, PriorityPrefixBecomesTheCategory) {
  // From the cases: a parsed prefix gives the priority plus 10, and empty brackets count as 0. A
  // bad prefix gives 23 and keeps the full text, for example when there is no closing bracket or
  // there are five digits. Four digits are still read (1234 gives 1244), and an embedded NUL ends
  // the text.
  struct Case { std::string datagram; std::int32_t category; std::string text; } cases[] = {
      {"<13>link up", 23, "link up"},
      {"link up", 23, "link up"},
      {"<191>x", 201, "x"},
      {"<0>x", 10, "x"},
      {"<>after", 10, "after"},
      {"<12345>x", 23, "<12345>x"},
      {"<1234>x", 1244, "x"},
      {"<-3>x", 7, "x"},
      {"< 7>x", 17, "x"},
      {"<no close", 23, "<no close"},
      {std::string("<13>cut\0here", 12), 23, "cut"},
      {"<13>Oct 11 22:14:15 mymachine su: 'su root' failed", 23, "Oct 11 22:14:15 mymachine su: 'su root' failed"},
  };
  for (const auto& c : cases) {
    RelayedDatagram parsed = ParseSyslogDatagram(c.datagram);
    EXPECT_EQ(parsed.category, c.category) << c.datagram;
    EXPECT_EQ(parsed.text, c.text) << c.datagram;
  }
}

// What a device sends reaches the record with every character: UTF-8 when the bytes are
// well-formed UTF-8, else each byte as the Windows-1252 character it stands for.
struct DecodingCase {
  const char* name;
  std::string datagram;
  std::string text;  // UTF-8
};

// A single byte that is not valid UTF-8 switches the whole text to Windows-1252. Overlong or
// cut-off sequences count as invalid, and bytes that 1252 leaves undefined keep their value as C1
// control characters.
const DecodingCase kDecodingCases[] = {
    {"Ascii", "<13>link up", "link up"},
    {"Utf8", "<13>Temp. 25 \xC2\xB0" "C \xE2\x80\x93 Z\xC3\xBCrich", "Temp. 25 \u00B0" "C \u2013 Z\u00FCrich"},
    {"Windows1252", "<13>Z\xFCrich \x80 \x93quoted\x94 caf\xE9", "Z\u00FCrich \u20AC \u201Cquoted\u201D caf\u00E9"},
    {"Latin1CapitalsThatLookLikeUtf8Leads", "\xC4\xD6\xDC", "\u00C4\u00D6\u00DC"},
    {"UndefinedBytesStayControlCharacters", "<13>\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
    {"Utf8AndAStrayByteIsAllWindows1252", "<13>\xC3\xA9 \xE9", "\u00C3\u00A9 \u00E9"},
    {"OverlongSlashIsNotUtf8", "<13>\xC0\xAF", "\u00C0\u00AF"},
    {"CutUtf8SequenceIsNotUtf8", "<13>ab\xE2\x82", "ab\u00E2\u201A"},
};

// gtest uses this to print a failing case by its name and not its bytes.
void PrintTo(const DecodingCase& c, std::ostream* os) { *os << c.name; }

class DecodingTest : public testing::TestWithParam<DecodingCase> {};

TEST_P(DecodingTest, NoCharacterIsLost) {
  const RelayedDatagram parsed = ParseSyslogDatagram(GetParam().datagram);
  EXPECT_EQ(parsed.text, GetParam().text);
  EXPECT_EQ(parsed.text.find("\xEF\xBF\xBD"), std::string::npos);  // no U+FFFD
}

// Each instantiated test is named after its case.
INSTANTIATE_TEST_SUITE_P(Datagrams, DecodingTest, testing::ValuesIn(kDecodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SyslogDatagramTest, DeviceLabelCarriesTheDottedAddress) {
  EXPECT_EQ(DeviceLabel("core-switch", DeviceAddressValue("192.168.1.20")), "core-switch [192.168.1.20]");
}
