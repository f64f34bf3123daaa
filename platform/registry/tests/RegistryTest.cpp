#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/FileLimit.h"
#include "tests/support/TempSite.h"

using namespace platform;

namespace {
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
constexpr const char* kSettings = "Software\\QuillonSoft\\Vardel";
}  // namespace

TEST(RegistryTest, TextKeepsWhatTheWriterStoredIncludingItsZero) {
  testing_support::TempSite site;
  HKEY key = 0;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettings, KEY_WRITE | KEY_READ, &key, &disposition), 0);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(RegSetValueEx(key, "InstallPath", REG_SZ, Bytes(std::string("abc\0", 4))), 0);

  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueEx(key, "installpath", &type, nullptr, &size), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 4u);
  std::uint8_t small[2];
  DWORD smallSize = sizeof small;
  EXPECT_EQ(RegQueryValueEx(key, "InstallPath", &type, small, &smallSize), static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(smallSize, 4u);
  std::uint8_t buffer[16];
  size = sizeof buffer;
  ASSERT_EQ(RegQueryValueEx(key, "InstallPath", &type, buffer, &size), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), std::string("abc\0", 4));
  EXPECT_EQ(RegQueryValueEx(key, "Missing", &type, nullptr, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegCloseKey(key), 0);
  EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));

  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, kSettings, "InstallPath"), "abc");
  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, kSettings, "NumProcesses", 4), 0);
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, kSettings, "NumProcesses"), "4");
  EXPECT_EQ(RegGetDword("", HKEY_LOCAL_MACHINE, "SOFTWARE\\QUILLONSOFT\\VARDEL", "numprocesses"), 4u);
}

// Values written together are one change: one step of the change stamp, written through
// a handle that may write, into a key that still exists.
TEST(RegistryTest, SeveralValuesAreWrittenAsOneChange) {
  testing_support::TempSite site;
  constexpr const char* kKey = "Software\\Stamps";
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, &key), 0);
  ASSERT_EQ(RegSetValueEx(key, "b", REG_SZ, Bytes(std::string("old\0", 4))), 0);
  const std::string one("1\0", 2), two("2\0", 2);
  const std::uint8_t four[4] = {4, 0, 0, 0};
  const RegValueWrite values[] = {{"a", REG_SZ, Bytes(one)}, {"B", REG_SZ, Bytes(two)}, {"c", REG_DWORD, four}};
  std::uint64_t before = 0, after = 0;
  ASSERT_EQ(RegGetChangeStamp(key, &before), 0);
  ASSERT_EQ(RegSetValuesEx(key, values), 0);
  ASSERT_EQ(RegGetChangeStamp(key, &after), 0);
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, kKey, "a"), "1");
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, kKey, "b"), "2");
  EXPECT_EQ(RegGetDword("", HKEY_LOCAL_MACHINE, kKey, "c"), 4u);
  char name[8];
  DWORD cch = sizeof name;
  ASSERT_EQ(RegEnumValue(key, 0, name, &cch, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(name, cch), "b");

  HKEY reader = 0;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &reader), 0);
  EXPECT_EQ(RegSetValuesEx(reader, values), static_cast<LONG>(ERROR_ACCESS_DENIED));
  RegCloseKey(reader);
  ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kKey), 0);
  EXPECT_EQ(RegSetValuesEx(key, values), static_cast<LONG>(ERROR_KEY_DELETED));
  RegCloseKey(key);
}

TEST(RegistryTest, StatusNumbersMatchWindows) {
  testing_support::TempSite site;
  site.AddComputer("SRV1");
  HKEY root = 0, key = 0, readOnly = 0;
  EXPECT_EQ(RegConnectRegistry("\\\\GHOST", HKEY_LOCAL_MACHINE, &root), static_cast<LONG>(ERROR_BAD_NETPATH));
  ASSERT_EQ(RegConnectRegistry("\\\\srv1", HKEY_LOCAL_MACHINE, &root), 0);
  EXPECT_EQ(RegOpenKeyEx(root, "SYSTEM\\Nothing", 0, KEY_READ, &key), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(RegCreateKeyEx(root, "A\\B", KEY_ALL_ACCESS, &key), 0);
  RegCloseKey(key);
  EXPECT_EQ(RegDeleteKey(root, "A"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  ASSERT_EQ(RegOpenKeyEx(root, "A", 0, KEY_QUERY_VALUE, &readOnly), 0);
  EXPECT_EQ(RegSetValueEx(readOnly, "x", REG_DWORD, Bytes("1234")), static_cast<LONG>(ERROR_ACCESS_DENIED));
  ASSERT_EQ(RegOpenKeyEx(root, "A\\B", 0, KEY_ALL_ACCESS, &key), 0);
  EXPECT_EQ(RegDeleteKey(root, "A\\B"), 0);
  EXPECT_EQ(RegSetValueEx(key, "x", REG_DWORD, Bytes("1234")), static_cast<LONG>(ERROR_KEY_DELETED));
  EXPECT_EQ(RegDeleteValue(readOnly, "x"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegDeleteKey(root, "A"), 0);
  EXPECT_EQ(RegQueryValueEx(0x1234, "x", nullptr, nullptr, nullptr), static_cast<LONG>(ERROR_INVALID_HANDLE));
  for (HKEY h : {root, key, readOnly}) RegCloseKey(h);

  // The remote registry is that computer's own file, not the local one.
  ASSERT_EQ(RegSetText("SRV1", HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                       "CurrentVersion", "5.2"), 0);
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion"), "");
}

TEST(RegistryTest, EnumerationOrdersKeysByNameAndValuesByFirstWrite) {
  testing_support::TempSite site;
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "Test", KEY_ALL_ACCESS, &key), 0);
  for (const char* name : {"beta", "Alpha", "gamma"}) {
    HKEY child = 0;
    ASSERT_EQ(RegCreateKeyEx(key, name, KEY_ALL_ACCESS, &child), 0);
    RegCloseKey(child);
  }
  for (const char* name : {"z", "a", "m"}) ASSERT_EQ(RegSetValueEx(key, name, REG_SZ, Bytes(std::string("v\0", 2))), 0);
  ASSERT_EQ(RegSetValueEx(key, "z", REG_SZ, Bytes(std::string("w\0", 2))), 0);

  std::vector<std::string> keys, values;
  char name[64];
  for (DWORD i = 0;; ++i) {
    DWORD cch = sizeof name;
    LONG status = RegEnumKeyEx(key, i, name, &cch);
    if (status == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(status, 0);
    keys.emplace_back(name, cch);
  }
  for (DWORD i = 0;; ++i) {
    DWORD cch = sizeof name;
    LONG status = RegEnumValue(key, i, name, &cch, nullptr, nullptr, nullptr);
    if (status == static_cast<LONG>(ERROR_NO_MORE_ITEMS)) break;
    ASSERT_EQ(status, 0);
    values.emplace_back(name, cch);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(values, (std::vector<std::string>{"z", "a", "m"}));
  DWORD tiny = 3;
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &tiny), static_cast<LONG>(ERROR_MORE_DATA));
  RegCloseKey(key);
}

TEST(RegistryTest, ProcessesWritingAtOnceLoseNothing) {
  testing_support::TempSite site;
  constexpr int kWriters = 4, kValues = 150;
  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, "Software\\QuillonSoft\\Vardel\\Statistics", "Seed", 1), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kValues; ++i)
        failures += RegSetText("", HKEY_LOCAL_MACHINE, "Software\\QuillonSoft\\Vardel\\Statistics",
                               "SRV" + std::to_string(w) + "_" + std::to_string(i) + "_LastScan",
                               std::to_string(i)) != 0;
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kValues; ++i)
      ASSERT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, "Software\\QuillonSoft\\Vardel\\Statistics",
                           "SRV" + std::to_string(w) + "_" + std::to_string(i) + "_LastScan"),
                std::to_string(i));
}

// Key lookups are remembered between calls; a key that another process or this one
// creates or deletes meanwhile is seen at the next lookup.
TEST(RegistryTest, KeysCreatedOrDeletedMeanwhileAreSeenAtTheNextLookup) {
  testing_support::TempSite site;
  constexpr const char* kProduct = "Software\\Vendor\\Product";
  auto opens = [&] {
    HKEY key = 0;
    bool found = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kProduct, 0, KEY_READ, &key) == 0;
    if (found) RegCloseKey(key);
    return found;
  };
  auto inChild = [](auto change) {
    pid_t pid = fork();
    if (pid == 0) _exit(change() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  auto create = [&] {
    HKEY key = 0;
    DWORD disposition = 0;
    bool made = RegCreateKeyEx(HKEY_LOCAL_MACHINE, kProduct, KEY_WRITE, &key, &disposition) == 0;
    if (made) RegCloseKey(key);
    return made;
  };
  auto remove = [&] { return RegDeleteKey(HKEY_LOCAL_MACHINE, kProduct) == 0; };

  EXPECT_FALSE(opens());
  EXPECT_FALSE(opens());
  ASSERT_TRUE(inChild(create));
  EXPECT_TRUE(opens());
  EXPECT_TRUE(opens());
  ASSERT_TRUE(inChild(remove));
  EXPECT_FALSE(opens());
  ASSERT_TRUE(create());
  EXPECT_TRUE(opens());
  ASSERT_TRUE(remove());
  EXPECT_FALSE(opens());
}

// The local computer's stamp is that of the computer the local name stands for now.
TEST(RegistryTest, TheLocalChangeStampFollowsTheLocalName) {
  testing_support::TempSite site;
  site.AddComputer("PC1");
  ASSERT_EQ(RegSetDword("PC1", HKEY_LOCAL_MACHINE, kSettings, "Seed", 1), 0);
  std::uint64_t local = 0, pc1 = 0, named = 0;
  ASSERT_EQ(RegQueryChangeStamp("", &local), 0);
  ASSERT_EQ(RegQueryChangeStamp("PC1", &pc1), 0);
  ASSERT_NE(local, pc1);
  ::setenv("VARDEL_COMPUTERNAME", "PC1", 1);
  const LONG status = RegQueryChangeStamp("", &named);
  ::setenv("VARDEL_COMPUTERNAME", "VARDELHOST", 1);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(named, pc1);
}

// The change stamp stands while the registry is only read, and moves with every write of
// this process or another, and with a registry file put in the old one's place.
TEST(RegistryTest, ChangeStampMovesWithEveryWriteAndOnlyThen) {
  testing_support::TempSite site;
  site.AddComputer("PC1");
  auto stamp = [](std::string_view machine) {
    std::uint64_t value = 0;
    EXPECT_EQ(RegQueryChangeStamp(machine, &value), 0);
    return value;
  };
  auto inChild = [](auto change) {
    pid_t pid = fork();
    if (pid == 0) _exit(change() == 0 ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  ASSERT_EQ(RegSetDword("PC1", HKEY_LOCAL_MACHINE, kSettings, "Seed", 1), 0);
  std::uint64_t before = stamp("PC1");
  EXPECT_EQ(RegGetDword("PC1", HKEY_LOCAL_MACHINE, kSettings, "Seed"), 1u);
  EXPECT_EQ(RegGetText("PC1", HKEY_LOCAL_MACHINE, "Software\\Missing", "Value"), "");
  EXPECT_EQ(stamp("\\\\pc1"), before);

  // Runs a call on PC1's HKEY_LOCAL_MACHINE.
  auto onPc1 = [](auto call) {
    HKEY root = 0;
    LONG status = RegConnectRegistry("PC1", HKEY_LOCAL_MACHINE, &root);
    if (status == 0) status = call(root);
    RegCloseKey(root);
    return status;
  };
  const std::vector<std::pair<const char*, std::function<LONG()>>> writes = {
      {"value set here", [] { return RegSetDword("PC1", HKEY_LOCAL_MACHINE, kSettings, "Seed", 2); }},
      {"key made here", [] { return RegSetDword("PC1", HKEY_LOCAL_MACHINE, "Software\\New", "A", 1); }},
      {"key deleted here", [&] { return onPc1([](HKEY root) { return RegDeleteKey(root, "Software\\New"); }); }},
      {"value deleted here",
       [&] {
         return onPc1([](HKEY root) {
           HKEY key = 0;
           LONG status = RegOpenKeyEx(root, kSettings, 0, KEY_ALL_ACCESS, &key);
           if (status == 0) status = RegDeleteValue(key, "Seed");
           RegCloseKey(key);
           return status;
         });
       }},
      {"value set by another process",
       [&] { return inChild([] { return RegSetDword("PC1", HKEY_LOCAL_MACHINE, kSettings, "Child", 3); }) ? 0 : 1; }},
  };
  // The local computer's registry is another file: writing it leaves PC1's stamp alone.
  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, kSettings, "Local", 1), 0);
  EXPECT_EQ(stamp("PC1"), before);
  for (const auto& [what, write] : writes) {
    ASSERT_EQ(write(), 0) << what;
    const std::uint64_t after = stamp("PC1");
    EXPECT_NE(after, before) << what;
    EXPECT_EQ(stamp("PC1"), after) << what;
    before = after;
  }

  // An open key of PC1 answers for PC1's registry.
  std::uint64_t throughKey = 0;
  EXPECT_EQ(onPc1([&](HKEY root) { return RegGetChangeStamp(root, &throughKey); }), 0);
  EXPECT_EQ(throughKey, before);

  // A registry file replaced by another (a restored copy) gives stamps of its own once a
  // call has opened it.
  const auto file = site.root() / "hosts" / "PC1" / "registry.db";
  const auto copy = site.root() / "registry-copy.db";
  std::filesystem::copy_file(file, copy);
  std::filesystem::rename(copy, file);
  (void)RegGetDword("PC1", HKEY_LOCAL_MACHINE, kSettings, "Child");
  EXPECT_NE(stamp("PC1"), before);
  std::uint64_t none = 0;
  EXPECT_EQ(RegQueryChangeStamp("NOSUCHPC", &none), static_cast<LONG>(ERROR_BAD_NETPATH));
}

namespace {
std::size_t OpenFiles() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}
}  // namespace

// A value written again and again (the service stamps every watched log on every pass)
// while another process keeps reading: the write-ahead log is checkpointed and starts
// over, so it stays within a few megabytes instead of growing by a page a write.
TEST(RegistryTest, TheWriteAheadLogStaysSmallWhileAnotherProcessReads) {
  testing_support::TempSite site;
  constexpr const char* kStatistics = "Software\\QuillonSoft\\Vardel\\Statistics";
  // The reader reads a value the writer leaves alone: a value rewritten between the two
  // questions of a read (its size, then its data) may have grown meanwhile.
  ASSERT_EQ(RegSetText("", HKEY_LOCAL_MACHINE, kStatistics, "Seed", "start"), 0);
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    close(stop[1]);
    // Reads until the writer closes its end of the pipe, a minute at most.
    int reads = 0;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         std::chrono::steady_clock::now() < until;) {
      if (RegGetText("", HKEY_LOCAL_MACHINE, kStatistics, "Seed") != "start") _exit(2);
      ++reads;
      pollfd closed{stop[0], POLLIN, 0};
      if (poll(&closed, 1, 0) > 0) _exit(reads > 0 ? 0 : 3);
    }
    _exit(4);
  }
  close(stop[0]);
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kStatistics, 0, KEY_WRITE, &key), 0);
  constexpr int kWrites = 6000;
  for (int i = 0; i < kWrites; ++i) {
    std::string stamp = "1_2_2024_10_" + std::to_string(i / 60 % 60) + "_" + std::to_string(i % 60);
    stamp.push_back('\0');
    ASSERT_EQ(RegSetValueEx(key, "SRV" + std::to_string(i % 500) + "_LastCheck", REG_SZ, Bytes(stamp)), 0) << i;
  }
  RegCloseKey(key);
  close(stop[1]);
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto wal = site.root() / "hosts" / "VARDELHOST" / "registry.db-wal";
  std::error_code ec;
  const auto size = std::filesystem::file_size(wal, ec);
  // Each write adds at least one 4 KiB page: without checkpoints 6,000 writes make more
  // than 24 MB.
  EXPECT_LE(ec ? 0 : size, 6u * 1024 * 1024);
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, kStatistics, "SRV499_LastCheck"), "1_2_2024_10_39_59");
}

// A process that reads the registries of many computers keeps only the connections it
// used last: the others close, and open again by themselves when their computer is read
// again, seeing what other processes wrote meanwhile.
TEST(RegistryTest, ReadingManyComputersKeepsFewFilesOpen) {
  testing_support::TempSite site;
  constexpr int kComputers = 80;
  for (int i = 0; i < kComputers; ++i) site.AddComputer("PC" + std::to_string(i));
  ASSERT_EQ(RegSetDword("", HKEY_LOCAL_MACHINE, kSettings, "Local", 1), 0);
  const std::size_t before = OpenFiles();
  HKEY first = 0;
  ASSERT_EQ(RegConnectRegistry("PC0", HKEY_LOCAL_MACHINE, &first), 0);
  std::uint64_t firstStamp = 0;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kComputers; ++i) {
      const std::string pc = "PC" + std::to_string(i);
      if (round == 0) {
        ASSERT_EQ(RegSetDword(pc, HKEY_LOCAL_MACHINE, kSettings, "Number", static_cast<DWORD>(i)), 0);
      }
      ASSERT_EQ(RegGetDword(pc, HKEY_LOCAL_MACHINE, kSettings, "Number", 9999), static_cast<DWORD>(i)) << pc;
      if (i == 0 && round == 0) {
        ASSERT_EQ(RegQueryChangeStamp("PC0", &firstStamp), 0);
      }
    }
  }
  // Three files a connection; far fewer than the computers read.
  EXPECT_LE(OpenFiles(), before + 3 * 30);
  std::uint64_t stamp = 0;
  ASSERT_EQ(RegQueryChangeStamp("PC0", &stamp), 0);
  EXPECT_EQ(stamp, firstStamp);

  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) _exit(RegSetDword("PC0", HKEY_LOCAL_MACHINE, kSettings, "Number", 500) == 0 ? 0 : 1);
  int status = 0;
  waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(RegQueryChangeStamp("PC0", &stamp), 0);
  EXPECT_NE(stamp, firstStamp);
  // The handle opened before its connection closed serves as it did.
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyEx(first, kSettings, 0, KEY_READ, &key), 0);
  DWORD type = 0, value = 0, size = sizeof value;
  ASSERT_EQ(RegQueryValueEx(key, "Number", &type, reinterpret_cast<std::uint8_t*>(&value), &size), 0);
  EXPECT_EQ(value, 500u);
  RegCloseKey(key);
  RegCloseKey(first);
}

// A registry that cannot be opened for want of file descriptors says so, as Windows
// says ERROR_TOO_MANY_OPEN_FILES, instead of a vague failure.
TEST(RegistryTest, NoFreeFileDescriptorIsReportedAsTooManyOpenFiles) {
  testing_support::TempSite site;
  site.AddComputer("PC1");
  EXPECT_TRUE(testing_support::WithoutFreeFileDescriptors([] {
    HKEY root = 0;
    return RegConnectRegistry("PC1", HKEY_LOCAL_MACHINE, &root) == static_cast<LONG>(ERROR_TOO_MANY_OPEN_FILES);
  }));
}
