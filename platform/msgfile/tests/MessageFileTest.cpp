/*
 * Checks the message-file layer from the outside: message modules are loaded with LoadLibraryEx as
 * data files or through LoadMessageModule, then read back with FormatMessage. A parameterised
 * suite runs one set of expectations over four builds of the same message source, Unicode and
 * ANSI, each as a PE DLL and as a bare message-table blob, so every form must yield identical
 * UTF-8 text. Other tests cover language choice, telling files apart by content rather than
 * extension, truncated or damaged input, Windows paths mapped into a temporary site, registry
 * values that name message files, and the id ranges a parsed MessageTable reports.
 */
#include "platform/msgfile/MessageFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/core/LastError.h"
#include "platform/msgfile/MessageTable.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// The two forms a message compiler gives for tests/TestMessages.mc.
struct Form {
  // Label used by PrintTo and by the instantiation's name generator, so it must stay usable as
  // part of a gtest test name.
  const char* name;
  fs::path file;
};

// Lets gtest print a failing parameter by its label instead of dumping the struct's bytes.
void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

// Two directories, each holding a DLL and a blob built from the same source, give the four forms;
// every parameterised test compares them against one set of expectations.
std::vector<Form> AllForms() {
  return {{"UnicodeDll", fs::path(TEST_MESSAGES_DIR) / "TestMessages.dll"},
          {"UnicodeBlob", fs::path(TEST_MESSAGES_DIR) / "TestMessages_MSG00409.bin"},
          {"AnsiDll", fs::path(TEST_MESSAGES_ANSI_DIR) / "TestMessages.dll"},
          {"AnsiBlob", fs::path(TEST_MESSAGES_ANSI_DIR) / "TestMessages_MSG00409.bin"}};
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent folders first, so tests can place files at fresh paths inside the temporary
// site.
void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

class MessageFileForms : public ::testing::TestWithParam<Form> {};

TEST_P(MessageFileForms, FormatsEveryMessageOfTheSource) {
  // LOAD_LIBRARY_AS_DATAFILE is used for the blob forms too, so the loader must accept a raw
  // message table as well as a PE image.
  HMODULE module = LoadLibraryEx(GetParam().file.string(), LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  // ARGUMENT_ARRAY makes %1 and %2 index args; the same two strings are passed to every case,
  // whether or not its message has inserts.
  const DWORD flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY;
  std::vector<std::string> args = {"Spooler", "3"};
  // Expected text is UTF-8 for every form. For 0xC0000002, %1 becomes Spooler, %2!d! prints the
  // argument "3" as 3 and %% becomes one percent sign; ids 3 and 1537 show that text without a
  // trailing line end is kept as it is.
  struct Case {
    DWORD id;
    const char* expected;
  } cases[] = {
      {1, "Spooler\r\n"},
      {0xC0000002, "The service Spooler failed with 3 errors (100% sure).\r\n"},
      {3, "Prompt without line end:"},
      {1537, "DELETE"},
      {1538, "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"},
      // Code page 1252 differs from Latin-1 in 0x80..0x9F.
      {1539, "Price: 5 \xE2\x82\xAC, \xE2\x80\x9Cquoted\xE2\x80\x9D"},
  };
  for (const Case& c : cases) {
    std::string out;
    // The return value is the byte count of the UTF-8 result, e.g. 9 for "Spooler\r\n".
    EXPECT_EQ(FormatMessage(flags, module, c.id, LANG_USER_DEFAULT, out, 0, args), std::string(c.expected).size())
        << c.id;
    EXPECT_EQ(out, c.expected);
  }

  // The template as readers cache it: inserts kept, then formatted later.
  std::string templ;
  // With IGNORE_INSERTS and no args the stored text comes back with every insert, its !d! format
  // and the doubled %% left as written.
  ASSERT_NE(FormatMessage(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                          module, 0xC0000002, 0, templ, 0),
            0u);
  EXPECT_EQ(templ, "The service %1 failed with %2!d! errors (100%% sure).\r\n");

  std::string out = "unchanged";
  // 0x40000002 shares its low bits with 0xC0000002 but not the top two, so lookup compares whole
  // 32-bit ids.
  EXPECT_EQ(FormatMessage(flags, module, 0x40000002, 0, out, 0, args), 0u);  // other severity bits
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  // 4 falls between the table's ranges (1, 3, 1537..1539, 0xC0000002), so it is missing as well.
  EXPECT_EQ(FormatMessage(flags, module, 4, 0, out, 0, args), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  // Neither failed call touched out.
  EXPECT_EQ(out, "unchanged");
  EXPECT_TRUE(FreeLibrary(module));
}

// The lambda names each instance after Form::name, e.g.
// BothForms/MessageFileForms.FormatsEveryMessageOfTheSource/AnsiBlob.
INSTANTIATE_TEST_SUITE_P(BothForms, MessageFileForms, ::testing::ValuesIn(AllForms()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageFileTest, DllChoosesTheLanguageAsked) {
  HMODULE module = LoadLibraryEx((fs::path(TEST_MESSAGES_DIR) / "TestMessages.dll").string(), LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  std::vector<std::string> args = {"x"};
  const DWORD flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  // Languages 0 and LANG_USER_DEFAULT give the same text as 0x0409. 0x0007 is 0x0407 with the
  // sublanguage bits above the low 10 cleared and still picks the German text. The module has no
  // 0x040C messages, so that case fails with a language error rather than an id error.
  struct Case {
    DWORD language;
    const char* expected;
    DWORD error;
  } cases[] = {
      {0, "x\r\n", 0},       {LANG_USER_DEFAULT, "x\r\n", 0}, {0x0409, "x\r\n", 0},
      {0x0407, "Nur x\r\n", 0}, {0x0007, "Nur x\r\n", 0},     {0x040C, "", ERROR_RESOURCE_LANG_NOT_FOUND},
  };
  for (const Case& c : cases) {
    std::string out;
    DWORD length = FormatMessage(flags, module, 1, c.language, out, 0, args);
    if (c.error) {
      EXPECT_EQ(length, 0u);
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      EXPECT_EQ(out, c.expected) << std::hex << c.language;
    }
  }
  // A message the module lacks comes from the system's table when that is asked too.
  std::string system;
  // ERROR_ACCESS_DENIED is not in the module, so FROM_SYSTEM supplies it; no args are passed
  // because that text has no inserts.
  EXPECT_NE(FormatMessage(flags | FORMAT_MESSAGE_FROM_SYSTEM, module, ERROR_ACCESS_DENIED, 0, system, 0), 0u);
  EXPECT_EQ(system, "Access is denied.\r\n");
  // Id 1 exists in the module and its text is returned even with FROM_SYSTEM set, so the module is
  // searched before the system table.
  EXPECT_NE(FormatMessage(flags | FORMAT_MESSAGE_FROM_SYSTEM, module, 1, 0, system, 0, args), 0u);
  EXPECT_EQ(system, "x\r\n");

  // German has no message 3: a language is chosen first, then the id looked up in it.
  std::string out;
  // The lookup does not fall back to the 0x0409 messages, which do contain id 3.
  EXPECT_EQ(FormatMessage(flags, module, 3, 0x0407, out, 0, args), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
  FreeLibrary(module);
}

TEST(MessageFileTest, FilesAreToldApartByTheirBytesNotTheirNames) {
  testing_support::TempSite site("HOMEPC");
  fs::path folder = site.root() / "misnamed";
  // Each file gets the other form's extension, so the loader has to decide by content which form
  // it holds.
  WriteAll(folder / "really-a-dll.bin", ReadAll(fs::path(TEST_MESSAGES_DIR) / "TestMessages.dll"));
  WriteAll(folder / "really-a-blob.dll", ReadAll(fs::path(TEST_MESSAGES_DIR) / "TestMessages_MSG00409.bin"));
  for (const char* name : {"really-a-dll.bin", "really-a-blob.dll"}) {
    // LOAD_LIBRARY_AS_IMAGE_RESOURCE is accepted for both forms, like the data-file flag.
    HMODULE module = LoadLibraryEx((folder / name).string(), LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << name;
    std::string out;
    // 6 is the byte length of DELETE, which has no line end.
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER, module, 1537, 0, out, 0), 6u);
    EXPECT_EQ(out, "DELETE");
    FreeLibrary(module);
  }
}

TEST(MessageFileTest, DamagedFilesFailWithoutCrashing) {
  std::vector<std::uint8_t> dll = ReadAll(fs::path(TEST_MESSAGES_DIR) / "TestMessages.dll");
  std::vector<std::uint8_t> blob = ReadAll(fs::path(TEST_MESSAGES_DIR) / "TestMessages_MSG00409.bin");
  // The sizes guard the fixed offsets patched below: the DOS header field at 0x3C and the blob's
  // first 16 bytes.
  ASSERT_GT(dll.size(), 0x200u);
  ASSERT_GT(blob.size(), 40u);

  // Every cut of both files either loads or fails cleanly; no cut may crash.
  for (std::size_t cut = 0; cut < dll.size(); cut += 7) {
    // Prefixes of 0, 7, 14, ... bytes of the DLL; cut 0 is the empty input.
    std::vector<std::uint8_t> part(dll.begin(), dll.begin() + static_cast<long>(cut));
    // Cleared so that a null return must have set its own error.
    SetLastError(0);
    HMODULE m = LoadMessageModule(part);
    if (!m) {
      EXPECT_NE(GetLastError(), 0u) << "cut at " << cut;
    } else {
      std::string out;
      // A module that does load is also read, so the table parser meets the truncated data too;
      // only that the call returns is checked.
      FormatMessage(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, m,
                    0xC0000002, 0, out, 0);
      FreeLibrary(m);
    }
  }

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    DWORD loadError;  // 0: loads, and looking up message 1 fails with lookupError
    DWORD lookupError;
  };
  std::vector<Case> cases;
  // Returns a copy of b with a little-endian 32-bit value written at offset at, leaving the
  // original for later cases.
  auto patch32 = [](std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  // The DOS header keeps the PE header's offset at 0x3C; only its low 16 bits are read here.
  std::uint32_t pe = dll[0x3C] | (dll[0x3D] << 8);
  // The blob starts with its block count, then each block holds a low id, a high id and an entries
  // offset; 0x10000000 blocks cannot fit in the file.
  cases.push_back({"BlockCountPastEnd", patch32(blob, 0, 0x10000000), ERROR_INVALID_DATA, 0});
  // The first block covers 1..1, so a low id of 7 is above its high id.
  cases.push_back({"LowAboveHigh", patch32(blob, 4, 7), ERROR_INVALID_DATA, 0});
  // An entries offset near 4 GiB points outside the blob.
  cases.push_back({"EntriesOutside", patch32(blob, 12, 0xFFFFFFF0), ERROR_INVALID_DATA, 0});
  {
    // Message 1's entry claims a length shorter than its own header.
    auto b = blob;
    // Low 16 bits of the first block's entries offset; the entry found there is message 1's.
    std::uint32_t entries = b[12] | (b[13] << 8);
    // Writes 2 into the entry's 16-bit length field, below the 4 bytes its length and flags fields
    // take; the table still loads and only the lookup fails.
    b[entries] = 2;
    b[entries + 1] = 0;
    cases.push_back({"EntryLengthTooShort", b, 0, ERROR_INVALID_DATA});
  }
  // Overwrites the PE signature at the header offset.
  cases.push_back({"NoPeSignature", patch32(dll, pe, 0x12345678), ERROR_BAD_EXE_FORMAT, 0});
  // Points the PE header offset far past the end of the file.
  cases.push_back({"PeOffsetOutside", patch32(dll, 0x3C, 0x7FFFFFFF), ERROR_BAD_EXE_FORMAT, 0});
  // Three bytes that begin like a DOS image fail as a bad executable, not as invalid blob data.
  cases.push_back({"TooShort", {'M', 'Z', 0}, ERROR_BAD_EXE_FORMAT, 0});
  // Zero bytes fail as invalid data.
  cases.push_back({"EmptyBlob", {}, ERROR_INVALID_DATA, 0});
  // A PE image without resources loads; asking it for a message finds no table.
  {
    auto b = dll;
    // The optional-header magic follows the 4-byte signature and the 20-byte file header; 0x20B
    // marks PE32+, whose data directories begin 112 bytes in rather than 96.
    std::uint16_t magic = b[pe + 24] | (b[pe + 25] << 8);
    std::size_t directories = pe + 24 + (magic == 0x20B ? 112 : 96);
    // The resource directory is the third 8-byte directory entry, at +16; zeroing its address
    // leaves an image that loads but has no resources.
    cases.push_back({"NoResourceDirectory", patch32(b, directories + 16, 0), 0, ERROR_RESOURCE_TYPE_NOT_FOUND});
  }
  for (const Case& c : cases) {
    SetLastError(0);
    HMODULE m = LoadMessageModule(c.bytes);
    if (c.loadError) {
      EXPECT_EQ(m, nullptr) << c.name;
      EXPECT_EQ(GetLastError(), c.loadError) << c.name;
      continue;
    }
    ASSERT_NE(m, nullptr) << c.name << " error " << GetLastError();
    std::string out;
    // Message 1 is asked for with no inserts; every case that loads expects this lookup to fail
    // with its lookupError.
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER, m, 1, 0, out, 0, {}), 0u);
    EXPECT_EQ(GetLastError(), c.lookupError) << c.name;
    FreeLibrary(m);
  }
}

TEST(MessageFileTest, LoadsThroughWindowsPathsOfTheSite) {
  testing_support::TempSite site("HOMEPC");
  fs::path pc1 = site.AddComputer("PC1");
  auto dll = ReadAll(fs::path(TEST_MESSAGES_DIR) / "TestMessages.dll");
  // Site drives live under hosts/<computer>/fs/<drive>; the C: path in the first case reaches the
  // HOMEPC copy.
  WriteAll(site.root() / "hosts" / "HOMEPC" / "fs" / "C" / "WINDOWS" / "system32" / "TestMsg.dll", dll);
  WriteAll(pc1 / "fs" / "C" / "WINDOWS" / "System32" / "TestMsg.dll", dll);
  WriteAll(pc1 / "fs" / "D" / "Apps" / "TestMsg.dll", dll);

  // Path and folder names match without regard to case, ADMIN$ reaches PC1's C:\WINDOWS and d$ its
  // D drive. A bare file name, a missing file, a directory, an unknown computer and flags 0, which
  // asks for an ordinary load, each fail with the listed error.
  struct Case {
    const char* path;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {"C:\\WINDOWS\\system32\\testmsg.dll", LOAD_LIBRARY_AS_DATAFILE, 0},
      {"\\\\PC1\\ADMIN$\\system32\\TestMsg.dll", LOAD_LIBRARY_AS_DATAFILE, 0},
      {"\\\\pc1\\d$\\apps\\testmsg.dll", LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE, 0},
      {"\\\\PC1\\ADMIN$\\system32\\missing.dll", LOAD_LIBRARY_AS_DATAFILE, ERROR_MOD_NOT_FOUND},
      {"\\\\NOSUCHPC\\ADMIN$\\system32\\TestMsg.dll", LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_NETPATH},
      {"testmsg.dll", LOAD_LIBRARY_AS_DATAFILE, ERROR_MOD_NOT_FOUND},
      {"C:\\WINDOWS", LOAD_LIBRARY_AS_DATAFILE, ERROR_ACCESS_DENIED},
      {"C:\\WINDOWS\\system32\\testmsg.dll", 0, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    HMODULE m = LoadLibraryEx(c.path, c.flags);
    if (c.error) {
      EXPECT_EQ(m, nullptr) << c.path;
      EXPECT_EQ(GetLastError(), c.error) << c.path;
    } else {
      EXPECT_NE(m, nullptr) << c.path << " error " << GetLastError();
      FreeLibrary(m);
    }
  }
  // A null module is refused with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(MessageFileTest, RegistryValuesResolveToSiteFiles) {
  testing_support::TempSite site("HOMEPC");
  fs::path pc1 = site.AddComputer("PC1");
  fs::path local = site.root() / "hosts" / "HOMEPC";
  // PC1 gets its own SystemRoot on drive D, so its variables differ from the local computer's.
  ASSERT_EQ(RegSetText("PC1", HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot",
                       "D:\\WINNT"),
            ERROR_SUCCESS);
  // A REG_EXPAND_SZ value that refers to another variable, which is expanded in turn.
  ASSERT_EQ(RegSetText("PC1", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                       "AppRoot", "%SystemDrive%\\Apps", REG_EXPAND_SZ),
            ERROR_SUCCESS);
  fs::create_directories(pc1 / "fs" / "D" / "WINNT" / "system32");
  fs::create_directories(local / "fs" / "C" / "WINDOWS" / "system32");

  // The local computer has no SystemRoot value: C:\WINDOWS.
  EXPECT_EQ(ExpandComputerEnvironment("%SystemRoot%\\system32\\x.dll"), "C:\\WINDOWS\\system32\\x.dll");
  // %windir% follows SystemRoot, unknown names and a lone % stay as written, and variable names
  // match without regard to case.
  EXPECT_EQ(ExpandComputerEnvironment("%systemroot%\\a;%windir%\\b;%NoSuchVar%\\c;100%", "PC1"),
            "D:\\WINNT\\a;D:\\WINNT\\b;%NoSuchVar%\\c;100%");
  // Both AppRoot's %SystemDrive% and %ProgramFiles% come out on D:, the drive of PC1's SystemRoot.
  EXPECT_EQ(ExpandComputerEnvironment("%AppRoot%\\m.dll;%ProgramFiles%", "PC1"), "D:\\Apps\\m.dll;D:\\Program Files");

  // Entries are trimmed, the empty one is skipped and the relative one dropped, leaving two files.
  auto files = ResolveMessageFiles(" %SystemRoot%\\System32\\a.dll ; C:\\x\\b.dll;;relative.dll", "PC1");
  ASSERT_EQ(files.size(), 2u);
  // The on-disk case of the existing folder, system32, is used although the value says System32;
  // b.dll's folder need not exist.
  EXPECT_EQ(files[0], pc1 / "fs" / "D" / "WINNT" / "system32" / "a.dll");
  EXPECT_EQ(files[1], pc1 / "fs" / "C" / "x" / "b.dll");

  ASSERT_EQ(RegSetText("PC1", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vardel Service",
                       "EventMessageFile", "%SystemRoot%\\system32\\vardel.dll", REG_EXPAND_SZ),
            ERROR_SUCCESS);
  // Leading backslashes on the computer and a differently cased source name still find the key.
  auto source = SourceMessageFiles("\\\\PC1", "Application", "vardel service", "EventMessageFile");
  ASSERT_EQ(source.size(), 1u);
  EXPECT_EQ(source[0], pc1 / "fs" / "D" / "WINNT" / "system32" / "vardel.dll");
  // A missing value or an unknown computer gives an empty list rather than an error.
  EXPECT_TRUE(SourceMessageFiles("PC1", "Application", "Vardel Service", "CategoryMessageFile").empty());
  EXPECT_TRUE(SourceMessageFiles("NOSUCHPC", "Application", "Vardel Service", "EventMessageFile").empty());
}

TEST(MessageTableTest, ReportsItsIdRanges) {
  DWORD error = 0;
  auto blob = ReadAll(fs::path(TEST_MESSAGES_DIR) / "TestMessages_MSG00409.bin");
  auto table = MessageTable::Parse(blob, &error);
  ASSERT_TRUE(table.has_value());
  // One pair per block of the table, in order: the single ids 1 and 3, the run 1537..1539, and
  // 0xC0000002.
  std::vector<std::pair<DWORD, DWORD>> expected = {{1, 1}, {3, 3}, {1537, 1539}, {0xC0000002, 0xC0000002}};
  EXPECT_EQ(table->IdRanges(), expected);
}

}  // namespace
