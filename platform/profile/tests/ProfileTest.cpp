/*
 * Tests that check the profile functions against Windows behaviour on real files: case-blind
 * lookups, quote and space trimming, buffer cutting, in-place rewrites and deletions, integer
 * parsing, and host.ini lookups by computer name. Each test gets a fresh temporary folder from the
 * fixture, and the folder is removed afterwards.
 */
#include "platform/profile/Profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TempSite.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_support::MakeTempFolder("vardel-ini-");
    file_ = folder_ / "test.ini";
  }
  void TearDown() override { fs::remove_all(folder_); }
  // The file is written in binary mode, so the CRLF endings the tests expect match byte for byte.
  void Write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string Read() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Get(const char* section, const char* key, const char* def, DWORD size, DWORD* count) {
    // Filling the buffer with '#' shows which of the first size bytes the call actually wrote.
    std::string buffer(size + 4, '#');
    *count = GetPrivateProfileString(section, key, def, buffer.data(), size, file_);
    return buffer.substr(0, size);
  }
  fs::path folder_, file_;
};
}  // namespace

TEST_F(ProfileTest, ReadsValuesWithoutRegardToCase) {
  // "Name = Vardel Console " loses the spaces around its value. The quotes around "  padded  " are
  // dropped, but the spaces inside them stay.
  Write("; comment\r\n[Main]\r\nName = Vardel Console \r\nQuoted=\"  padded  \"\r\n[other]\r\nName=2\r\n");
  struct Case { const char* section; const char* key; const char* def; std::string expected; } cases[] = {
      {"main", "NAME", "", "Vardel Console"},
      {"Main", "Quoted", "", "  padded  "},
      {"OTHER", "name", "", "2"},
      {"Main", "Missing", "fallback  ", "fallback"},
      {"Nowhere", "Name", nullptr, ""},
  };
  for (const auto& c : cases) {
    DWORD count = 0;
    std::string got = Get(c.section, c.key, c.def, 64, &count);
    EXPECT_EQ(count, c.expected.size()) << c.key;
    EXPECT_EQ(got.substr(0, count), c.expected) << c.key;
    EXPECT_EQ(got[count], '\0');
  }
}

TEST_F(ProfileTest, ShortBuffersAreCutAsWindowsCutsThem) {
  Write("[A]\r\nKey=abcdefgh\r\n[Bee]\r\n[Sea]\r\n");
  DWORD count = 0;
  // Size 4 leaves room for three characters and the zero.
  std::string value = Get("A", "Key", "", 4, &count);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(value, std::string("abc\0", 4));

  std::string sections = Get(nullptr, nullptr, "", 64, &count);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(sections.substr(0, count + 1), std::string("A\0Bee\0Sea\0\0", 11));

  // The list is cut to size - 2 bytes and closed with two zeros: "A\0Be\0\0".
  std::string cut = Get(nullptr, nullptr, "", 6, &count);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(cut, std::string("A\0Be\0\0", 6));

  std::string keys = Get("A", nullptr, "", 64, &count);
  EXPECT_EQ(keys.substr(0, count + 1), std::string("Key\0\0", 5));
  // With size 0 nothing is written and 0 is returned.
  EXPECT_EQ(Get("A", "Key", "", 0, &count), "");
  EXPECT_EQ(count, 0u);
}

TEST_F(ProfileTest, WritesReplaceInPlaceAndDeleteKeysAndSections) {
  ASSERT_TRUE(WritePrivateProfileString("Prefs", "Sound", "1", file_));
  ASSERT_TRUE(WritePrivateProfileString("Prefs", "Flash", "0", file_));
  ASSERT_TRUE(WritePrivateProfileString("Window", "Left", "10", file_));
  ASSERT_TRUE(WritePrivateProfileString("prefs", "SOUND", "0", file_));
  // The rewrite keeps the line's position but spells the key as given. The new [Window] section is
  // preceded by a blank line.
  EXPECT_EQ(Read(), "[Prefs]\r\nSOUND=0\r\nFlash=0\r\n\r\n[Window]\r\nLeft=10\r\n");

  ASSERT_TRUE(WritePrivateProfileString("Prefs", "Flash", nullptr, file_));
  ASSERT_TRUE(WritePrivateProfileString("Window", nullptr, nullptr, file_));
  // The blank line before [Window] belonged to the range of [Prefs], so it stays after [Window] is
  // deleted.
  EXPECT_EQ(Read(), "[Prefs]\r\nSOUND=0\r\n\r\n");
  EXPECT_EQ(GetPrivateProfileInt("Prefs", "Sound", 7, file_), 0u);
  EXPECT_EQ(GetPrivateProfileInt("Prefs", "Missing", 7, file_), 7u);
}

TEST_F(ProfileTest, IntegersTakeTheLeadingNumber) {
  Write("[N]\r\na=42abc\r\nb=-3\r\nc=x\r\n");
  EXPECT_EQ(GetPrivateProfileInt("N", "a", 0, file_), 42u);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("N", "b", 0, file_)), -3);
  // The key exists, so the default 9 is not used; a value with no digits gives 0.
  EXPECT_EQ(GetPrivateProfileInt("N", "c", 9, file_), 0u);
}

TEST(HostIniTest, HostValuesComeFromTheComputerFolder) {
  testing_support::TempSite site;
  fs::path srv = site.AddComputer("SRV1");
  std::ofstream(srv / "host.ini") << "[Host]\nDomain=CORP\nAddress=127.0.0.5\n";
  // The C string is \\srv1; the test expects the UNC prefix and a different case to find the same
  // computer as SRV1.
  EXPECT_EQ(ReadHostValue("\\\\srv1", "address"), "127.0.0.5");
  EXPECT_FALSE(ReadHostValue("SRV1", "ClockOffset").has_value());
  EXPECT_FALSE(ReadHostValue("GHOST", "Address").has_value());
}
