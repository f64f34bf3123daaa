/*
 * Tests how a site maps names onto folders: computer names are normalised and resolved under the
 * site root's "hosts" folder, Windows paths are mapped into a computer's "fs" tree, and run
 * folders and other folders are created with fixed modes. It also checks that names or relative
 * paths that would climb out of the site are refused. Each test sets up its own temporary site
 * through TempSite, which here also sets the local computer's name.
 */
#include "platform/core/Site.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/TempSite.h"

namespace fs = std::filesystem;
using namespace platform;

TEST(SiteTest, ComputerNamesAreNormalised) {
  // HOMEPC becomes the local computer, which the empty name and "." resolve to.
  testing_support::TempSite site("HOMEPC");
  // Leading backslashes, whether one or two, are dropped and the name is upper-cased.
  EXPECT_EQ(NormalizeComputerName("\\\\srv1"), "SRV1");
  EXPECT_EQ(NormalizeComputerName("\\srv1"), "SRV1");
  EXPECT_EQ(NormalizeComputerName(""), "HOMEPC");
  EXPECT_EQ(NormalizeComputerName("."), "HOMEPC");
  EXPECT_TRUE(IsLocalComputer("\\\\homepc"));
  // ComputerPath gives hosts/SRV1 although SRV1 was never added, so it does not require the folder
  // to exist.
  EXPECT_EQ(ComputerPath("srv1"), site.root() / "hosts" / "SRV1");
}

TEST(SiteTest, UnknownComputerIsUnreachableButLocalAlwaysExists) {
  testing_support::TempSite site("HOMEPC");
  // With the whole hosts folder gone, FindComputer must still give an existing folder for the
  // local computer, while an unknown name gives none.
  fs::remove_all(site.root() / "hosts");
  EXPECT_FALSE(FindComputer("NOSUCH").has_value());
  auto local = FindComputer("");
  ASSERT_TRUE(local.has_value());
  EXPECT_TRUE(fs::is_directory(*local));
}

TEST(SiteTest, WindowsPathsMapOntoComputerFolders) {
  testing_support::TempSite site("HOMEPC");
  fs::path srv = site.AddComputer("SRV1");
  // A computer's drive C is mirrored under its fs/C folder.
  fs::create_directories(srv / "fs" / "C" / "Windows" / "System32");
  std::ofstream(srv / "fs" / "C" / "Windows" / "System32" / "NetMsg.dll") << "x";

  fs::path expected = srv / "fs" / "C" / "Windows" / "System32" / "NetMsg.dll";
  // Three spellings of the same file: a drive path read on a named computer, the c$ admin share
  // and the ADMIN$ share, which stands for the Windows folder; each differs in case from the file
  // on disk.
  struct Case { const char* path; const char* computer; } cases[] = {
      {"C:\\WINDOWS\\system32\\netmsg.dll", "SRV1"},
      {"\\\\srv1\\c$\\windows\\SYSTEM32\\NETMSG.DLL", ""},
      {"\\\\SRV1\\ADMIN$\\System32\\netmsg.dll", ""},
  };
  for (auto c : cases) {
    auto mapped = MapWindowsPath(c.path, c.computer);
    ASSERT_TRUE(mapped.has_value()) << c.path;
    EXPECT_EQ(*mapped, expected) << c.path;
  }
  // An absolute POSIX path is passed through unchanged.
  EXPECT_EQ(MapWindowsPath("/opt/vardel/x.db"), fs::path("/opt/vardel/x.db"));
  // Refused: an unknown computer, a relative path, a share other than an admin share, and ".."
  // steps that would climb above the mapped root.
  EXPECT_FALSE(MapWindowsPath("\\\\GHOST\\C$\\x").has_value());
  EXPECT_FALSE(MapWindowsPath("relative\\x").has_value());
  EXPECT_FALSE(MapWindowsPath("\\\\SRV1\\share\\x").has_value());
  EXPECT_FALSE(MapWindowsPath("C:\\WINDOWS\\..\\..\\..\\registry.db", "SRV1").has_value());
  EXPECT_FALSE(MapWindowsPath("\\\\SRV1\\ADMIN$\\..\\..\\x").has_value());
}

TEST(SiteTest, RunFoldersAreCreatedGroupShared) {
  testing_support::TempSite site;
  // RunPath creates the folder it names.
  fs::path slots = RunPath("mailslot");
  EXPECT_TRUE(fs::is_directory(slots));
  auto perms = fs::status(slots).permissions();
  // The mode must be exactly 0770, so others get no access.
  EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_all | fs::perms::group_all);
}

// Programs of a site start side by side (a listener and its first sender): each that
// asks for a run folder gets it, whoever made which part of its path.
TEST(SiteTest, RunFoldersAskedForAtOnceAreAllThere) {
  testing_support::TempSite site;
  // Each round uses a new two-level path, so every round races to create folders that do not exist
  // yet.
  for (int round = 0; round < 40; ++round) {
    std::string sub = "race" + std::to_string(round) + "/slots";
    std::atomic<bool> go{false};
    std::atomic<int> missing{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      // All 8 threads spin until go is set, so their RunPath calls start together.
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        // Counts threads for which RunPath returned but the folder was not there.
        if (!fs::is_directory(RunPath(sub))) ++missing;
      });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(missing, 0) << sub;
  }
}

// A computer or log name is one folder or file name of the site: a name that would climb
// out of the site's computers, or name a folder of another, is refused wherever a name
// becomes a path, and a relative path never climbs.
TEST(SiteTest, NamesThatWouldLeaveTheSiteAreRefused) {
  // SRV1 is added so that the refusals below come from the names themselves, not from an unknown
  // computer.
  testing_support::TempSite site("HOMEPC");
  site.AddComputer("SRV1");
  struct Case {
    std::string name;
    bool computer;  // may be a computer's name
    bool log;       // may be a log's name
  } cases[] = {
      {"SRV1", true, true},     {"\\\\SRV1", true, false}, {"srv1.corp.example", true, true},
      {"DNS Server", false, true}, {"", true, false},      {".", true, false},
      {"..", false, false},     {"../x", false, false},    {"x/y", false, false},
      {"C:\\x", false, false},  {"x\\y", false, false},    {"SRV1\n", false, false},
      {"a:b", false, true},     {"*", false, true},
  };
  for (const Case& c : cases) {
    // Per the table, computer names take leading backslashes and dotted DNS forms but no blank,
    // while log names take blanks, ":" and "*" but are refused for the empty name, "\\SRV1", "."
    // and "..".
    EXPECT_EQ(IsValidComputerName(c.name), c.computer) << c.name;
    EXPECT_EQ(IsValidLogName(c.name), c.log) << c.name;
    // Where a computer is named, an empty name names none.
    EXPECT_EQ(IsNamedComputer(c.name), c.computer && !c.name.empty()) << c.name;
    // Every name refused as a computer name must also fail to resolve, whatever folders exist.
    if (!c.computer) {
      EXPECT_FALSE(FindComputer(c.name).has_value()) << c.name;
    }
  }
  // ".." named the site's root itself, which exists.
  EXPECT_FALSE(FindComputer("..").has_value());
  // The same holds once the leading backslashes are stripped.
  EXPECT_FALSE(FindComputer("\\\\..").has_value());
  // FindPathNoCase gives an empty path for a ".." step or a "." step, with either separator, but
  // accepts ".." inside a name such as "a..b.evt".
  EXPECT_EQ(FindPathNoCase(site.root() / "hosts" / "SRV1", "logs/../../../x.evt"), fs::path());
  EXPECT_EQ(FindPathNoCase(site.root() / "hosts" / "SRV1", ".\\x"), fs::path());
  EXPECT_EQ(FindPathNoCase(site.root() / "hosts" / "SRV1", "logs/a..b.evt"), site.root() / "hosts/SRV1/logs/a..b.evt");
  // The exact messages shown to users for a refused computer name and a refused log name.
  EXPECT_EQ(InvalidComputerNameText("../x"),
            "\"../x\" is not a computer name: a computer's name is not empty or \"..\", and holds no blank and none of "
            "\\ / : * ? \" < > |.");
  EXPECT_EQ(InvalidLogNameText("x/y"),
            "\"x/y\" is not an event log's name: it must not be empty, \".\" or \"..\" nor hold \"/\" or \"\\\".");
}

// A umask of 027 would strip group write from a mode of 0770, so these checks show that
// CreateFolders applies its mode regardless.
TEST(SiteTest, FoldersAreCreatedWithTheirModeWhateverTheUmask) {
  testing_support::TempSite site;
  const mode_t old = umask(027);
  EXPECT_TRUE(CreateFolders(site.root() / "a" / "b", 0770));
  // The parent "a" already exists from the first call and keeps 0770; only the new leaf gets 0750.
  EXPECT_TRUE(CreateFolders(site.root() / "a" / "c", 0750));
  // The umask is restored before the checks so later tests run with the process's own mask.
  umask(old);
  EXPECT_EQ(fs::status(site.root() / "a").permissions() & fs::perms::all, static_cast<fs::perms>(0770));
  EXPECT_EQ(fs::status(site.root() / "a" / "b").permissions() & fs::perms::all, static_cast<fs::perms>(0770));
  EXPECT_EQ(fs::status(site.root() / "a" / "c").permissions() & fs::perms::all, static_cast<fs::perms>(0750));
}
