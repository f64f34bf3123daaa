/*
 * Tests the .reg text format support. ParseRegFile turns text into keys of values plus a list of
 * problems with line numbers, and FormatRegFile writes keys back as text. EncodeRegFileBytes and
 * DecodeRegFileBytes turn that text into file bytes and back, in UTF-16 or not. ApplyRegFile and
 * ReadRegistryTree move keys into and out of a site computer's registry. Value data is held as raw
 * bytes: REG_SZ data carries its closing NUL and a DWORD is its four bytes as they lie in memory,
 * which is what the Dword and Sz helpers build.
 */
#include "tools/site/RegFile.h"

#include <gtest/gtest.h>

#include "tests/support/TempSite.h"

using namespace vardel::site;
using namespace platform;

namespace {
// The four bytes of n as they lie in memory, the form parsed DWORD data is compared against.
std::string Dword(std::uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }
// String data with its terminating NUL, as REG_SZ and REG_EXPAND_SZ data are stored.
std::string Sz(std::string_view text) { return std::string(text) + std::string(1, '\0'); }
}  // namespace

TEST(RegFileTest, ParsesEveryValueForm) {
  // The text covers every value form: doubled backslashes, escaped quotes, a dword, hex bytes
  // continued onto the next line after a trailing backslash, hex(2), the default value "@", a "=-"
  // removal, a comment, and a key removal under a short root name.
  std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\QuillonSoft\\Vardel]\r\n"
      "\"ConfigMDBPath\"=\"C:\\\\Program Files\\\\Vardel\\\\Vardel.mdb\"\r\n"
      "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
      "\"CPURestFactor\"=dword:00002710\r\n"
      "\"Blob\"=hex:01,02,\\\r\n  03\r\n"
      "\"Expand\"=hex(2):25,00,53,00,00,00\r\n"
      "@=\"default\"\r\n"
      "\"Gone\"=-\r\n"
      "; a comment\r\n"
      "[-HKCR\\Old]\r\n";
  RegFileDocument doc = ParseRegFile(text);
  // The message is only streamed when the check fails, and then problems is non-empty, so index 0
  // exists.
  EXPECT_TRUE(doc.problems.empty()) << doc.problems[0].message;
  ASSERT_EQ(doc.keys.size(), 2u);
  const auto& values = doc.keys[0].values;
  // The comment line adds no value: seven value lines give seven values.
  ASSERT_EQ(values.size(), 7u);
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
    bool remove;
  } cases[] = {
      {"ConfigMDBPath", REG_SZ, Sz("C:\\Program Files\\Vardel\\Vardel.mdb"), false},
      {"Quote", REG_SZ, Sz("say \"hi\""), false},
      {"CPURestFactor", REG_DWORD, Dword(10000), false},
      {"Blob", REG_BINARY, std::string("\x01\x02\x03", 3), false},
      {"Expand", REG_EXPAND_SZ, Sz("%S"), false},
      {"", REG_SZ, Sz("default"), false},
      {"Gone", REG_SZ, "", true},
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].name, cases[i].name);
    EXPECT_EQ(values[i].type, cases[i].type) << cases[i].name;
    EXPECT_EQ(values[i].data, cases[i].data) << cases[i].name;
    EXPECT_EQ(values[i].remove, cases[i].remove) << cases[i].name;
  }
  EXPECT_TRUE(doc.keys[1].remove);
  // The leading "-" marks the key for removal and is stripped from the path; the short root HKCR
  // is kept as written.
  EXPECT_EQ(doc.keys[1].path, "HKCR\\Old");
}

TEST(RegFileTest, BadLinesAreReportedAndSkipped) {
  struct Case {
    const char* line;
    bool accepted;
  } cases[] = {
      {"\"A\"=\"fine\"", true},       {"\"A\"=dword:123456789", false}, {"\"A\"=dword:xyz", false},
      {"\"A\"=hex:1,zz", false},      {"\"A\"=\"unterminated", false},  {"\"A\" \"x\"", false},
      {"A=\"unquoted\"", false},      {"\"A\"=hex(7:00", false},        {"\"A\"=something", false},
      {"\"A\"=hex(b):01,02", true},
  };
  for (const auto& c : cases) {
    std::string text = std::string("Windows Registry Editor Version 5.00\n[HKLM\\X]\n") + c.line + "\n\"B\"=\"kept\"\n";
    RegFileDocument doc = ParseRegFile(text);
    EXPECT_EQ(doc.problems.empty(), c.accepted) << c.line;
    ASSERT_EQ(doc.keys.size(), 1u);
    EXPECT_EQ(doc.keys[0].values.back().name, "B") << "the line after a bad one is still read: " << c.line;
    if (!c.accepted) {
      // Among the refused lines are nine hex digits for a dword, a non-hex digit, a missing
      // closing quote or parenthesis, and a name without quotes.
      EXPECT_EQ(doc.problems[0].line, 3) << c.line;
    }
  }
  // Without the header line, nothing is read at all, and exactly one problem is reported.
  RegFileDocument noHeader = ParseRegFile("[HKLM\\X]\n\"A\"=\"v\"\n");
  EXPECT_TRUE(noHeader.keys.empty());
  ASSERT_EQ(noHeader.problems.size(), 1u);
  // A key under HKEY_USERS is refused with one problem, and its value is dropped along with it.
  RegFileDocument badRoot = ParseRegFile("Windows Registry Editor Version 5.00\n[HKEY_USERS\\X]\n\"A\"=\"v\"\n");
  EXPECT_TRUE(badRoot.keys.empty());
  EXPECT_EQ(badRoot.problems.size(), 1u);
}

TEST(RegFileTest, FormatAndParseRoundTrip) {
  // The values cover a string without its NUL, embedded CRLF, the largest DWORD, 100 binary bytes
  // and UTF-8 text, all of which must survive the round trip.
  std::vector<RegFileKey> keys = {
      {"HKEY_LOCAL_MACHINE\\Software\\A",
       false,
       {{"Text", REG_SZ, Sz("a \"quoted\" C:\\path"), false},
        {"", REG_SZ, Sz("default"), false},
        {"NoZero", REG_SZ, "abc", false},
        {"Lines", REG_SZ, Sz("one\r\ntwo"), false},
        {"Number", REG_DWORD, Dword(0xFFFFFFFFu), false},
        {"Expand", REG_EXPAND_SZ, Sz("%SystemRoot%\\system32\\netmsg.dll"), false},
        {"Big", REG_BINARY, std::string(100, '\x7f'), false},
        {"Umlaut", REG_SZ, Sz("Gr\xC3\xBC\xC3\x9F"
                              "e"), false}}},
      {"HKEY_CLASSES_ROOT\\http\\shell\\open\\command", false, {{"", REG_SZ, Sz("xdg-open \"%1\""), false}}},
  };
  std::string text = FormatRegFile(keys);
  // Output uses CRLF line ends and a blank line after the header.
  EXPECT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n"));
  EXPECT_NE(text.find("\"Number\"=dword:ffffffff\r\n"), std::string::npos);
  // The default value is written as "@", with its inner quotes escaped.
  EXPECT_NE(text.find("@=\"xdg-open \\\"%1\\\"\"\r\n"), std::string::npos);
  // Both encodings must decode to exactly the text formatted, and that text must parse back to the
  // same names, types and data.
  for (bool utf16 : {true, false}) {
    std::string bytes = EncodeRegFileBytes(text, utf16);
    std::string decoded = DecodeRegFileBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_EQ(decoded, text);
    RegFileDocument doc = ParseRegFile(decoded);
    ASSERT_TRUE(doc.problems.empty()) << doc.problems[0].message;
    ASSERT_EQ(doc.keys.size(), keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      ASSERT_EQ(doc.keys[k].values.size(), keys[k].values.size());
      for (std::size_t v = 0; v < keys[k].values.size(); ++v) {
        EXPECT_EQ(doc.keys[k].values[v].name, keys[k].values[v].name);
        EXPECT_EQ(doc.keys[k].values[v].type, keys[k].values[v].type) << keys[k].values[v].name;
        EXPECT_EQ(doc.keys[k].values[v].data, keys[k].values[v].data) << keys[k].values[v].name;
      }
    }
  }
}

TEST(RegFileTest, AppliedFileReadsBackFromTheRegistry) {
  testing_support::TempSite site("HOMEPC");
  site.AddComputer("SRV1");
  std::string text =
      "Windows Registry Editor Version 5.00\n"
      "[HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application]\n"
      "\"MaxSize\"=dword:00080000\n\"Retention\"=dword:00000000\n"
      "[HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vardel Service]\n"
      "\"EventMessageFile\"=hex(2):43,00,3a,00,5c,00,78,00,00,00\n"
      "\"TypesSupported\"=dword:00000007\n";
  RegFileDocument doc = ParseRegFile(text);
  ASSERT_TRUE(doc.problems.empty());
  EXPECT_TRUE(ApplyRegFile("SRV1", doc).empty());
  // The dword written as 00080000 reads back as 0x80000.
  EXPECT_EQ(RegGetDword("SRV1", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application",
                        "MaxSize"),
            0x80000u);
  std::vector<RegFileKey> keys;
  ASSERT_EQ(ReadRegistryTree("SRV1", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog", &keys), 0);
  // The tree rooted at EventLog holds three keys: EventLog itself, Application, and Vardel Service
  // last.
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[2].path, "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vardel Service");
  EXPECT_EQ(keys[2].values[0].data, Sz("C:\\x"));
  // Reading with an empty computer name targets the local computer, which has no such key, so a
  // non-zero code is returned.
  EXPECT_NE(ReadRegistryTree("", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog", &keys), 0)
      << "the local computer has no such key";

  // Removing CurrentControlSet takes its whole subtree with it, so reading it afterwards gives
  // ERROR_FILE_NOT_FOUND.
  RegFileDocument removal = ParseRegFile("Windows Registry Editor Version 5.00\n[-HKLM\\SYSTEM\\CurrentControlSet]\n");
  EXPECT_TRUE(ApplyRegFile("SRV1", removal).empty());
  keys.clear();
  EXPECT_EQ(ReadRegistryTree("SRV1", "HKLM\\SYSTEM\\CurrentControlSet", &keys),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // Applying to a computer the site does not have returns a non-empty error list.
  EXPECT_FALSE(ApplyRegFile("NOSUCH", doc).empty());
}
