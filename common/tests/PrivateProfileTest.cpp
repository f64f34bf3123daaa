/*
 * Checks PrivateProfile, the INI reader and writer, against a file in a TempSite for the host
 * HOMEPC. It covers written values reading back with sections and keys matched regardless of case,
 * and the exact CRLF layout on disk. It also checks the length limit on string values, how
 * integers are parsed, the listing of sections and keys within their buffers, deleting, and the
 * folder that takes a bare file name. SetUp gives each test its own file name before anything
 * touches the file.
 */
#include "common/PrivateProfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/TempSite.h"

namespace fs = std::filesystem;
using namespace vardel;

namespace {

class PrivateProfileTest : public ::testing::Test {
 protected:
  // The site is declared before ini, so it exists before SetUp places console.ini under its root.
  testing_support::TempSite site{"HOMEPC"};
  PrivateProfile ini;

  void SetUp() override { ini.INIFileName = (site.root() / "console.ini").string(); }

  // Binary mode keeps "\r\n" exactly as written, so the layout checks compare the real bytes.
  void WriteFile(const std::string& text) { std::ofstream(ini.INIFileName, std::ios::binary) << text; }
  std::string ReadFile() {
    std::ifstream in(ini.INIFileName, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

}  // namespace

TEST_F(PrivateProfileTest, WrittenValuesReadBack) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"General", "NumComputers", "2"},
      {"Computers", "Computer1", "SRV1|CORP"},
      {"Computers", "Computer2", "SRV2|CORP"},
      {"Filters", "Text", "a=b=c"},
      {"General", "NumComputers", "3"},
  };
  // The second NumComputers write replaces the value in place: the file keeps sections in their
  // first-written order, with a blank line between sections.
  for (const auto& c : cases) ASSERT_TRUE(ini.WriteString(c.section, c.key, c.value));
  std::string value;
  // The lower-case names find the entries written as General and NumComputers.
  EXPECT_TRUE(ini.GetStringValue("general", "numcomputers", value));
  EXPECT_EQ(value, "3");
  EXPECT_TRUE(ini.GetStringValue("Computers", "Computer2", value));
  EXPECT_EQ(value, "SRV2|CORP");
  EXPECT_TRUE(ini.GetStringValue("Filters", "Text", value));
  EXPECT_EQ(value, "a=b=c");
  std::int32_t number = 99;
  EXPECT_TRUE(ini.GetIntValue("General", "NumComputers", number));
  EXPECT_EQ(number, 3);
  EXPECT_EQ(ReadFile(), "[General]\r\nNumComputers=3\r\n\r\n[Computers]\r\nComputer1=SRV1|CORP\r\n"
                        "Computer2=SRV2|CORP\r\n\r\n[Filters]\r\nText=a=b=c\r\n");
}

// Values up to 509 characters read back; 510 and more report not found, as do an empty value and a
// missing key. In every case the output is cleared first, as the "stale" seed shows.
TEST_F(PrivateProfileTest, StringValueQuirks) {
  struct Case {
    std::string value;
    bool found;
  } cases[] = {
      {"", false},
      {"x", true},
      {std::string(509, 'a'), true},
      {std::string(510, 'b'), false},
      {std::string(511, 'c'), false},
      {std::string(800, 'd'), false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ini.WriteString("S", "K", c.value));
    std::string read = "stale";
    EXPECT_EQ(ini.GetStringValue("S", "K", read), c.found) << c.value.size();
    EXPECT_EQ(read, c.found ? c.value : "") << c.value.size();
  }
  std::string missing = "stale";
  EXPECT_FALSE(ini.GetStringValue("S", "NoKey", missing));
  EXPECT_EQ(missing, "");
}

// GetIntValue returns true in every case here: leading digits are taken (17abc gives 17), no
// digits or an empty value give 0, and a missing key or file keeps the passed-in 5.
TEST_F(PrivateProfileTest, IntValueQuirks) {
  WriteFile("[S]\r\nN=42\r\nLead=17abc\r\nWord=abc\r\nEmpty=\r\n");
  struct Case {
    const char* key;
    std::int32_t in, out;
  } cases[] = {{"N", 5, 42}, {"Lead", 5, 17}, {"Word", 5, 0}, {"Empty", 5, 0}, {"Missing", 5, 5}};
  for (const auto& c : cases) {
    std::int32_t value = c.in;
    EXPECT_TRUE(ini.GetIntValue("S", c.key, value));
    EXPECT_EQ(value, c.out) << c.key;
  }
  PrivateProfile absent;
  absent.INIFileName = (site.root() / "absent.ini").string();
  std::int32_t value = 5;
  EXPECT_TRUE(absent.GetIntValue("S", "N", value));
  EXPECT_EQ(value, 5);
}

// CreateINIFile truncates an existing file to zero bytes, and fails when the folder does not
// exist.
TEST_F(PrivateProfileTest, CreateINIFileEmptiesOrFails) {
  WriteFile("[S]\r\nK=V\r\n");
  EXPECT_TRUE(ini.CreateINIFile());
  EXPECT_TRUE(fs::exists(ini.INIFileName));
  EXPECT_EQ(fs::file_size(ini.INIFileName), 0u);
  PrivateProfile nowhere;
  nowhere.INIFileName = (site.root() / "no" / "folder" / "x.ini").string();
  EXPECT_FALSE(nowhere.CreateINIFile());
}

// A line without '=' is listed whole as both key and entry, and the comment line is skipped. Both
// listers return false in all four cases and replace the stale contents, and the section size
// equals the entry count here.
TEST_F(PrivateProfileTest, SectionReaders) {
  WriteFile("[Two]\r\nAlpha=1\r\nBeta=2\r\n[Odd]\r\nA=x=y\r\nNoEquals\r\n; comment\r\n[Empty]\r\n");
  struct Case {
    const char* section;
    std::vector<std::string> keys;
    std::vector<std::string> entries;
    std::int32_t count, size;
  } cases[] = {
      {"Two", {"Alpha", "Beta"}, {"Alpha=1", "Beta=2"}, 2, 2},
      {"Odd", {"A", "NoEquals"}, {"A=x=y", "NoEquals"}, 2, 2},
      {"Empty", {}, {}, 0, 0},
      {"Missing", {}, {}, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> keys{"stale"}, entries{"stale"};
    EXPECT_FALSE(ini.GetKeyNames(keys, c.section));
    EXPECT_FALSE(ini.GetEntries(entries, c.section));
    EXPECT_EQ(keys, c.keys) << c.section;
    EXPECT_EQ(entries, c.entries) << c.section;
    EXPECT_EQ(ini.GetNumEntriesInSection(c.section), c.count) << c.section;
    EXPECT_EQ(ini.GetSectionSize(c.section), c.size) << c.section;
  }
}

// 400 entries overflow the buffer: at most 4094 characters are kept, counting one terminator per
// entry, with the first entry whole. GetSectionSize still counts all 400, while
// GetNumEntriesInSection counts only the entries read.
TEST_F(PrivateProfileTest, LongSectionIsCutToItsBuffer) {
  std::string text = "[Big]\r\n";
  for (int i = 0; i < 400; ++i) text += "Key" + std::to_string(i) + "=value\r\n";
  WriteFile(text);
  std::vector<std::string> entries;
  ini.GetEntries(entries, "Big");
  ASSERT_FALSE(entries.empty());
  EXPECT_LT(entries.size(), 400u);
  std::size_t characters = 0;
  for (const auto& e : entries) characters += e.size() + 1;
  EXPECT_LE(characters, 4094u);
  EXPECT_EQ(entries.front(), "Key0=value");
  EXPECT_EQ(ini.GetSectionSize("Big"), 400);
  EXPECT_EQ(ini.GetNumEntriesInSection("Big"), static_cast<std::int32_t>(entries.size()));
}

// Before any write the file does not exist, so GetSectionNames returns false and leaves the vector
// as it was; after 60 writes it returns every name in written order.
TEST_F(PrivateProfileTest, SectionNamesGrowTheirBuffer) {
  std::vector<std::string> sections{"untouched"};
  EXPECT_FALSE(ini.GetSectionNames(sections));
  EXPECT_EQ(sections, std::vector<std::string>{"untouched"});
  std::vector<std::string> expected;
  for (int i = 0; i < 60; ++i) {
    std::string name = "Section" + std::to_string(i);
    ini.WriteString(name, "K", "V");
    expected.push_back(name);
  }
  EXPECT_TRUE(ini.GetSectionNames(sections));
  EXPECT_EQ(sections, expected);
}

TEST_F(PrivateProfileTest, DeletingSectionsAndKeys) {
  ini.WriteString("A", "One", "1");
  ini.WriteString("A", "Two", "2");
  ini.WriteString("B", "Three", "3");
  EXPECT_TRUE(ini.DeleteKey("A", "One"));
  EXPECT_TRUE(ini.DeleteSection("B"));
  std::vector<std::string> sections;
  ASSERT_TRUE(ini.GetSectionNames(sections));
  EXPECT_EQ(sections, std::vector<std::string>{"A"});
  EXPECT_EQ(ini.GetNumEntriesInSection("A"), 1);
}

// A name without a folder lands in C:\WINDOWS of the simulated host HOMEPC, under the site's
// hosts/HOMEPC/fs/C/WINDOWS; the full Windows path in other case reaches the same file.
TEST_F(PrivateProfileTest, BareNameLivesInTheWindowsFolder) {
  PrivateProfile bare;
  bare.INIFileName = "cdomain.ini";
  ASSERT_TRUE(bare.WriteString("General", "NumComputers", "0"));
  EXPECT_TRUE(fs::exists(site.root() / "hosts" / "HOMEPC" / "fs" / "C" / "WINDOWS" / "cdomain.ini"));
  PrivateProfile windowsPath;
  windowsPath.INIFileName = "C:\\WINDOWS\\CDOMAIN.INI";
  std::string value;
  EXPECT_TRUE(windowsPath.GetStringValue("General", "NumComputers", value));
  EXPECT_EQ(value, "0");
}
