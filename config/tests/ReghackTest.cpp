/*
 * Exercises Reghack, the wrapper for registry keys and values, against a fresh temporary site
 * whose registry starts with the settings key under HKEY_LOCAL_MACHINE. Text values are written
 * and read back with their terminating zero, and numbers come back as signed decimal text.
 * Failures show as empty strings, 0 or a 0 handle. The one case that throws is text that cannot
 * become a number. The Raw helper reads through the platform registry directly, so a test can see
 * exactly what Reghack stored.
 */
#include "config/Reghack.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

using namespace vardel;
using platform::HKEY_CLASSES_ROOT;
using platform::HKEY_LOCAL_MACHINE;
using platform::REG_BINARY;
using platform::REG_DWORD;
using platform::REG_EXPAND_SZ;
using platform::REG_SZ;

namespace {

constexpr std::string_view kKey = "Software\\QuillonSoft\\Vardel";

class ReghackTest : public ::testing::Test {
 protected:
  // Each test gets a fresh site named HOMEPC; it is declared before reg, so it is built first and
  // destroyed last.
  testing_support::TempSite site{"HOMEPC"};
  Reghack reg;

  // Values written into a missing key are lost, so every test needs this key created first.
  void SetUp() override { ASSERT_EQ(reg.CreateNewKey(kKey, HKEY_LOCAL_MACHINE), 1); }

  // The raw bytes and type of a value, as the registry holds them.
  std::pair<DWORD, std::string> Raw(std::string_view name, HKEY root = HKEY_LOCAL_MACHINE,
                                    std::string_view key = kKey) {
    HKEY open = 0;
    EXPECT_EQ(platform::RegOpenKeyEx(root, key, 0, platform::KEY_READ, &open), 0);
    DWORD type = 0, size = 0;
    // The first call passes no buffer and only learns the size; the second fills a buffer of that
    // size.
    platform::RegQueryValueEx(open, name, &type, nullptr, &size);
    std::string data(size, '\0');
    platform::RegQueryValueEx(open, name, &type, reinterpret_cast<std::uint8_t*>(data.data()), &size);
    platform::RegCloseKey(open);
    return {type, data};
  }
};

}  // namespace

TEST_F(ReghackTest, TextKeepsItsTerminatingZero) {
  reg.SetKeyValue(kKey, "Created", "abc", REG_SZ);
  auto [type, data] = Raw("Created");
  EXPECT_EQ(type, REG_SZ);
  // Three letters are stored as four bytes, because the zero is part of the data.
  EXPECT_EQ(data, std::string("abc\0", 4));
  // A name spelled in a different case still finds the value.
  std::string read = reg.GetKeyValue(kKey, "created");
  EXPECT_EQ(read, std::string("abc\0", 4));
  // DeNullString drops the last character, which here is the stored zero.
  EXPECT_EQ(Reghack::DeNullString(read), "abc");
}

TEST_F(ReghackTest, ValuesReadAsText) {
  struct Case {
    const char* name;
    RegValue value;
    LONG type;
    std::string expected;
  } cases[] = {
      {"Number", 10000, REG_DWORD, "10000"},
      {"NumberFromText", " 42 ", REG_DWORD, "42"},
      {"AllBits", 0xFFFFFFFFu, REG_DWORD, "-1"},
      {"Negative", -25000, REG_DWORD, "-25000"},
      {"TextOfNumber", 7, REG_SZ, std::string("7\0", 2)},
      {"EmptyText", "", REG_SZ, std::string("\0", 1)},
  };
  // A REG_DWORD case is stored as a 4-byte number even when given as text with spaces. It is read
  // back as signed decimal, so 0xFFFFFFFF comes back as -1. REG_SZ keeps its zero, even for empty
  // text or a number.
  for (const auto& c : cases) {
    reg.SetKeyValue(kKey, c.name, c.value, c.type);
    EXPECT_EQ(reg.GetKeyValue(kKey, c.name), c.expected) << c.name;
  }
  EXPECT_EQ(Raw("Number").first, REG_DWORD);
  EXPECT_EQ(Raw("Number").second.size(), 4u);
}

TEST_F(ReghackTest, MissingValuesAndKeysReadEmpty) {
  EXPECT_EQ(reg.GetKeyValue(kKey, "NoSuchValue"), "");
  EXPECT_EQ(reg.GetKeyValue("Software\\NoSuchKey", "x"), "");
  EXPECT_EQ(reg.GetKeyValueHKCR("NoSuch", ""), "");
  EXPECT_EQ(Reghack::DeNullString(""), "");
  // DeNullString cuts the last character whatever it is, so abc becomes ab.
  EXPECT_EQ(Reghack::DeNullString("abc"), "ab");
}

TEST_F(ReghackTest, OtherTypesWriteNothing) {
  HKEY key = reg.OpenKey(kKey, HKEY_LOCAL_MACHINE);
  ASSERT_NE(key, 0u);
  // For any type other than text or number, SetValueEx returns 0 but stores nothing, as the query
  // below confirms.
  for (LONG type : {static_cast<LONG>(REG_EXPAND_SZ), static_cast<LONG>(REG_BINARY), LONG{7}}) {
    EXPECT_EQ(reg.SetValueEx(key, "Other", type, "text"), 0) << type;
  }
  reg.CloseKeyHandle(key);
  EXPECT_EQ(reg.GetKeyValue(kKey, "Other"), "");
  HKEY read = 0;
  ASSERT_EQ(platform::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, platform::KEY_READ, &read), 0);
  DWORD type = 0, size = 0;
  EXPECT_EQ(platform::RegQueryValueEx(read, "Other", &type, nullptr, &size),
            static_cast<LONG>(platform::ERROR_FILE_NOT_FOUND));
  platform::RegCloseKey(read);
}

TEST_F(ReghackTest, QueryValueExByType) {
  // 15 bytes: 14 characters plus the terminating zero.
  std::string expand("%SystemRoot%\\x\0", 15);
  ASSERT_EQ(platform::RegSetText("", HKEY_LOCAL_MACHINE, kKey, "Expand", "%SystemRoot%\\x", REG_EXPAND_SZ), 0);
  const std::uint8_t blob[] = {1, 2, 3};
  HKEY key = reg.OpenKey(kKey, HKEY_LOCAL_MACHINE);
  ASSERT_EQ(platform::RegSetValueEx(key, "Blob", REG_BINARY, blob), 0);

  RegValue value("untouched");
  EXPECT_EQ(reg.QueryValueEx(key, "Expand", value), 0);
  EXPECT_EQ(value.Text(), expand);
  value = RegValue("untouched");
  // A binary value returns -1 and leaves the passed value as it was. A missing value returns the
  // platform's not-found code, also without touching it.
  EXPECT_EQ(reg.QueryValueEx(key, "Blob", value), -1);
  EXPECT_EQ(value.Text(), "untouched");
  EXPECT_EQ(reg.QueryValueEx(key, "Missing", value), static_cast<LONG>(platform::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(value.Text(), "untouched");
  reg.CloseKeyHandle(key);
  // GetKeyValue gives empty text for a value it cannot read as text or number.
  EXPECT_EQ(reg.GetKeyValue(kKey, "Blob"), "");
}

TEST_F(ReghackTest, NumberThatIsNoNumberIsATypeMismatch) {
  // Text that is no number throws TypeMismatch for REG_DWORD, and nothing is stored.
  EXPECT_THROW(reg.SetKeyValue(kKey, "Bad", "twelve", REG_DWORD), TypeMismatch);
  EXPECT_THROW(reg.SetKeyValue(kKey, "Bad", "", REG_DWORD), TypeMismatch);
  EXPECT_EQ(reg.GetKeyValue(kKey, "Bad"), "");
  // A missing key is never opened, so the conversion is never reached.
  EXPECT_NO_THROW(reg.SetKeyValue("Software\\Missing", "Bad", "twelve", REG_DWORD));
}

TEST_F(ReghackTest, WriteIntoMissingKeyIsLost) {
  // SetUp does not create the Statistics subkey, so this write vanishes and creates no key either.
  reg.SetKeyValue("Software\\QuillonSoft\\Vardel\\Statistics", "SRV11_NumEvents", 5, REG_DWORD);
  EXPECT_EQ(reg.GetKeyValue("Software\\QuillonSoft\\Vardel\\Statistics", "SRV11_NumEvents"), "");
  HKEY probe = 0;
  EXPECT_NE(platform::RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\QuillonSoft\\Vardel\\Statistics", 0,
                                   platform::KEY_READ, &probe),
            0);
  // SetRemoteKeyValue reports a lost write with 0 and a stored one with 1.
  EXPECT_EQ(reg.SetRemoteKeyValue("Software\\Missing", "x", "y", REG_SZ, HKEY_LOCAL_MACHINE), 0);
  EXPECT_EQ(reg.SetRemoteKeyValue(kKey, "x", "y", REG_SZ, HKEY_LOCAL_MACHINE), 1);
  EXPECT_EQ(reg.OpenKeyForWriting("Software\\Missing", HKEY_LOCAL_MACHINE), 0u);
}

TEST_F(ReghackTest, HkcrValuesLiveApart) {
  ASSERT_EQ(reg.CreateNewKey("http\\shell\\open\\command", HKEY_CLASSES_ROOT), 1);
  reg.SetKeyValueHKCR("http\\shell\\open\\command", "", "xdg-open \"%1\"", REG_SZ);
  EXPECT_EQ(Reghack::DeNullString(reg.GetKeyValueHKCR("http\\shell\\open\\command", "")), "xdg-open \"%1\"");
  // HKEY_CLASSES_ROOT is a separate root, so the same path under HKEY_LOCAL_MACHINE reads empty.
  EXPECT_EQ(reg.GetKeyValue("http\\shell\\open\\command", ""), "");
}

TEST_F(ReghackTest, RemoteNamesGetTwoBackslashesOnlyWhenTheyHaveNone) {
  site.AddComputer("SRV1");
  struct Case {
    const char* given;
    const char* after;
  } cases[] = {
      {"SRV1", "\\\\SRV1"},
      {"srv1", "\\\\srv1"},
      {"\\\\SRV1", "\\\\SRV1"},
      {"\\SRV1", "\\SRV1"},
  };
  // OpenRemoteReg rewrites the name in place, adding two backslashes only when the name starts
  // with none. A single leading backslash is kept as given. The overload with a root and the one
  // without behave alike.
  for (const auto& c : cases) {
    std::string name = c.given;
    HKEY remote = reg.OpenRemoteReg(name, HKEY_LOCAL_MACHINE);
    EXPECT_NE(remote, 0u) << c.given;
    EXPECT_EQ(name, c.after);
    reg.CloseKeyHandle(remote);
    name = c.given;
    remote = reg.OpenRemoteReg(name);
    EXPECT_NE(remote, 0u) << c.given;
    EXPECT_EQ(name, c.after);
    reg.CloseKeyHandle(remote);
  }
  // An unknown computer gives a 0 handle, yet its name has already been prefixed.
  std::string unknown = "NOSUCH";
  EXPECT_EQ(reg.OpenRemoteReg(unknown), 0u);
  EXPECT_EQ(unknown, "\\\\NOSUCH");
}

TEST_F(ReghackTest, RemoteValuesStayOnTheirComputer) {
  site.AddComputer("SRV1");
  std::string server = "SRV1";
  HKEY remote = reg.OpenRemoteReg(server);
  ASSERT_NE(remote, 0u);
  std::string eventLog = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
  // Keys and values created through a remote handle live on that computer only, so the local read
  // of the same path stays empty.
  EXPECT_EQ(reg.CreateNewRemoteKey(eventLog, remote), 1);
  EXPECT_EQ(reg.SetRemoteKeyValue(eventLog, "MaxSize", 0xFFFFFFFFu, REG_DWORD, remote), 1);
  EXPECT_EQ(reg.GetRemoteKeyValue(eventLog, "MaxSize", remote), "-1");
  EXPECT_EQ(reg.GetKeyValue(eventLog, "MaxSize"), "");
  EXPECT_EQ(reg.DeleteRemoteKeyValue(eventLog, "MaxSize", remote), 1);
  // A second delete of the same value returns 0, because the value is already gone.
  EXPECT_EQ(reg.DeleteRemoteKeyValue(eventLog, "MaxSize", remote), 0);
  reg.CloseKeyHandle(remote);
}

TEST_F(ReghackTest, DeleteKeyNeedsAnEmptyKey) {
  ASSERT_EQ(reg.CreateNewKey("Software\\Parent\\Child", HKEY_LOCAL_MACHINE), 1);
  // A key that still has a subkey is not deleted; removing the child first lets the parent go.
  EXPECT_EQ(reg.DeleteKey("Software\\Parent", HKEY_LOCAL_MACHINE), 0);
  EXPECT_EQ(reg.DeleteKey("Software\\Parent\\Child", HKEY_LOCAL_MACHINE), 1);
  EXPECT_EQ(reg.DeleteKey("Software\\Parent", HKEY_LOCAL_MACHINE), 1);
  reg.SetKeyValue(kKey, "Gone", "x", REG_SZ);
  EXPECT_EQ(reg.DeleteKeyValue(kKey, "Gone"), 1);
  EXPECT_EQ(reg.DeleteKeyValue(kKey, "Gone"), 0);
}

TEST_F(ReghackTest, OpenedForReadingCannotWrite) {
  HKEY key = reg.OpenKeyForReading(kKey, HKEY_LOCAL_MACHINE);
  ASSERT_NE(key, 0u);
  // A handle opened for reading refuses writes with access denied. An empty path opens the root
  // itself.
  EXPECT_EQ(reg.SetValueEx(key, "x", REG_SZ, "y"), static_cast<LONG>(platform::ERROR_ACCESS_DENIED));
  reg.CloseKeyHandle(key);
  HKEY root = reg.OpenKeyForReading("", HKEY_LOCAL_MACHINE);
  EXPECT_NE(root, 0u);
  reg.CloseKeyHandle(root);
  HKEY write = reg.OpenKeyForWriting(kKey, HKEY_LOCAL_MACHINE);
  ASSERT_NE(write, 0u);
  EXPECT_EQ(reg.SetValueEx(write, "x", REG_SZ, "y"), 0);
  reg.CloseKeyHandle(write);
}

TEST_F(ReghackTest, EnumerationGrowsPast200Entries) {
  struct Case {
    int subkeys;
    std::size_t arraySize;
  } cases[] = {{0, 201}, {3, 201}, {200, 201}, {250, 402}, {450, 603}};
  for (const auto& c : cases) {
    std::string parent = "Software\\Enum" + std::to_string(c.subkeys);
    ASSERT_EQ(reg.CreateNewKey(parent, HKEY_LOCAL_MACHINE), 1);
    for (int i = 0; i < c.subkeys; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "Key%03d", i);
      ASSERT_EQ(reg.CreateNewKey(parent + "\\" + name, HKEY_LOCAL_MACHINE), 1);
    }
    HKEY key = reg.OpenKey(parent, HKEY_LOCAL_MACHINE);
    std::vector<std::string> names;
    LONG count = -1;
    reg.EnumSubkeys(names, count, key);
    reg.CloseKeyHandle(key);
    EXPECT_EQ(count, c.subkeys);
    EXPECT_EQ(names.size(), c.arraySize) << c.subkeys;
    if (c.subkeys > 0) {
      EXPECT_EQ(names[0], "Key000");
      char last[16];
      std::snprintf(last, sizeof last, "Key%03d", c.subkeys - 1);
      EXPECT_EQ(names[static_cast<std::size_t>(c.subkeys - 1)], last);
    }
  }
}

TEST_F(ReghackTest, EnumSubValuesKeepsTextValuesOnly) {
  std::string key = "Software\\Values";
  ASSERT_EQ(reg.CreateNewKey(key, HKEY_LOCAL_MACHINE), 1);
  reg.SetKeyValue(key, "Count", 5, REG_DWORD);
  reg.SetKeyValue(key, "First", "one", REG_SZ);
  reg.SetKeyValue(key, "Long", std::string(300, 'x'), REG_SZ);
  // Only REG_SZ values are listed. The DWORD Count is skipped, leaving First, Long and V0 to V229:
  // 232 names in 402 slots.
  for (int i = 0; i < 230; ++i) reg.SetKeyValue(key, "V" + std::to_string(i), std::to_string(i), REG_SZ);
  HKEY open = reg.OpenKey(key, HKEY_LOCAL_MACHINE);
  std::vector<std::string> names, data;
  LONG count = -1;
  reg.EnumSubValues(names, data, count, open);
  reg.CloseKeyHandle(open);
  ASSERT_EQ(count, 232);
  EXPECT_EQ(names.size(), 402u);
  EXPECT_EQ(data.size(), 402u);
  EXPECT_EQ(names[0], "First");
  EXPECT_EQ(data[0], std::string("one\0", 4));
  EXPECT_EQ(names[1], "Long");
  // The 300-character text is read whole: 301 bytes with its zero.
  EXPECT_EQ(data[1].size(), 301u);
  EXPECT_EQ(names[231], "V229");
}

TEST_F(ReghackTest, SystemQueries) {
  // The computer name is the one the site was made with. The Windows directory is C:\WINDOWS until
  // SystemRoot is set under the CurrentVersion key.
  EXPECT_EQ(reg.FindCompName(), "HOMEPC");
  EXPECT_EQ(reg.WinDirectory(), "C:\\WINDOWS");
  reg.CreateNewKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", HKEY_LOCAL_MACHINE);
  reg.SetKeyValue("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", "D:\\WINNT", REG_SZ);
  EXPECT_EQ(reg.WinDirectory(), "D:\\WINNT");
  reg.SetKeyValue(kKey, "Wide", 3, REG_DWORD);
  // GetKeyValue64 also returns a number as decimal text.
  EXPECT_EQ(reg.GetKeyValue64(kKey, "Wide"), "3");
}

TEST_F(ReghackTest, TwoProcessesWritingStatisticsLoseNothing) {
  const std::string statistics = "Software\\QuillonSoft\\Vardel\\Statistics";
  ASSERT_EQ(reg.CreateNewKey(statistics, HKEY_LOCAL_MACHINE), 1);
  constexpr int kPerProcess = 150;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    // Each child writes through its own Reghack and leaves with _exit. The parent then checks that
    // all 300 value pairs are present, so writes from two processes into one key must not
    // overwrite each other.
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      Reghack own;
      for (int i = 0; i < kPerProcess; ++i) {
        std::string idName = "SRV" + std::to_string(p) + "_" + std::to_string(i) + "1";
        own.SetKeyValue(statistics, idName + "_LastScan", "8_24_2008_21_5_9", REG_SZ);
        own.SetKeyValue(statistics, idName + "_NumEvents", i, REG_DWORD);
      }
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kPerProcess; ++i) {
      std::string idName = "SRV" + std::to_string(p) + "_" + std::to_string(i) + "1";
      EXPECT_EQ(reg.GetKeyValue(statistics, idName + "_NumEvents"), std::to_string(i)) << idName;
      EXPECT_EQ(Reghack::DeNullString(reg.GetKeyValue(statistics, idName + "_LastScan")), "8_24_2008_21_5_9");
    }
  }
}

TEST_F(ReghackTest, LongestNamesAreReadWhole) {
  std::string parent = "Software\\LongNames";
  std::string first(255, 'A');
  std::string second(255, 'B');
  // Key names of 255 characters and a value name of 300 characters must come back whole from
  // enumeration.
  ASSERT_EQ(reg.CreateNewKey(parent + "\\" + first, HKEY_LOCAL_MACHINE), 1);
  ASSERT_EQ(reg.CreateNewKey(parent + "\\" + second, HKEY_LOCAL_MACHINE), 1);
  ASSERT_EQ(reg.CreateNewKey(parent + "\\C", HKEY_LOCAL_MACHINE), 1);
  std::string valueName(300, 'v');
  reg.SetKeyValue(parent, valueName, "long name", REG_SZ);
  HKEY key = reg.OpenKey(parent, HKEY_LOCAL_MACHINE);
  std::vector<std::string> names;
  LONG count = 0;
  reg.EnumSubkeys(names, count, key);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(names[0], first);
  EXPECT_EQ(names[1], second);
  EXPECT_EQ(names[2], "C");
  std::vector<std::string> valueNames, data;
  reg.EnumSubValues(valueNames, data, count, key);
  reg.CloseKeyHandle(key);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(valueNames[0], valueName);
  EXPECT_EQ(Reghack::DeNullString(data[0]), "long name");
}
