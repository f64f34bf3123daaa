/*
 * Exercises the vardel-site "computer" and "reg" verbs, and the refusal of names that are not a
 * computer's or a log's. The fixture's Site helper puts "--site" and the temporary site's root
 * ahead of every command. Computers are added with an optional version, product, domain and
 * address, and their registries are then read and written through reg get, set, delete, export and
 * import. A parameterised test runs each hostile name through every command that takes a computer
 * or log name, and compares a recursive listing of the site before and after. It also checks that
 * nothing appeared beside the site or at the filesystem root.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/core/Text.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempSite.h"

using namespace vardel::site::testing;
namespace fs = std::filesystem;

namespace {
class VardelSiteTest : public ::testing::Test {
 protected:
  testing_support::TempSite site{"HOMEPC"};
  ToolResult Site(std::vector<std::string> args) {
    args.insert(args.begin(), {"--site", site.root().string()});
    return RunTool("vardel-site", args);
  }
};
}  // namespace

TEST_F(VardelSiteTest, AddsAndListsComputers) {
  // The name is given in lower case and listed as OLDSRV; version 5.2 without --product is listed
  // with the product Windows Server 2003.
  EXPECT_EQ(Site({"computer", "add", "oldsrv", "--version", "5.2", "--domain", "CORP", "--address", "127.0.0.2"}).status, 0);
  EXPECT_EQ(Site({"computer", "add", "NEWSRV", "--version", "10.0", "--product", "Windows Server 2019"}).status, 0);
  ToolResult list = Site({"computer", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  // One line per computer, sorted by name: name, version, product, domain and address,
  // tab-separated; HOMEPC comes from the TempSite with every field empty.
  EXPECT_EQ(list.out,
            "HOMEPC\t\t\t\t\n"
            "NEWSRV\t10.0\tWindows Server 2019\t\t\n"
            "OLDSRV\t5.2\tWindows Server 2003\tCORP\t127.0.0.2\n");
  // Adding a computer lays out a C: drive with a WINDOWS folder under hosts/OLDSRV/fs.
  EXPECT_TRUE(fs::is_directory(site.root() / "hosts" / "OLDSRV" / "fs" / "C" / "WINDOWS"));
  ToolResult version = Site({"reg", "get", "\\\\OLDSRV", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                             "CurrentVersion"});
  EXPECT_EQ(version.out, "5.2\n");
  // The standard logs are registered where each generation keeps them.
  ToolResult system = Site({"reg", "get", "\\\\OLDSRV", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\System", "File"});
  // The log file paths differ by version: 5.2 gets the config\SysEvent.Evt form, and 10.0 gets the
  // Winevt\Logs .evtx form.
  EXPECT_EQ(system.out, "%SystemRoot%\\system32\\config\\SysEvent.Evt\n");
  ToolResult security = Site({"reg", "get", "\\\\NEWSRV", "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Security", "File"});
  EXPECT_EQ(security.out, "%SystemRoot%\\System32\\Winevt\\Logs\\Security.evtx\n");

  // Bad values give status 1, while usage errors (a missing name, an unknown verb) give status 2.
  EXPECT_EQ(Site({"computer", "add", "bad/name"}).status, 1);
  EXPECT_EQ(Site({"computer", "add", "X", "--version", "new"}).status, 1);
  EXPECT_EQ(Site({"computer", "add"}).status, 2);
  EXPECT_EQ(Site({"nosuch", "verb"}).status, 2);
}

TEST_F(VardelSiteTest, SetsGetsAndDeletesValues) {
  struct Case {
    std::vector<std::string> set;
    std::string shown;
  } cases[] = {
      {{"Name", "hello world"}, "hello world\n"},
      {{"Count", "42", "--type", "REG_DWORD"}, "42\n"},
      {{"Hex", "0xFFFFFFFF", "--type", "REG_DWORD"}, "4294967295\n"},
      {{"Path", "%SystemRoot%\\x", "--type", "REG_EXPAND_SZ"}, "%SystemRoot%\\x\n"},
      {{"Blob", "01,ab,ff", "--type", "REG_BINARY"}, "01,ab,ff\n"},
      {{"@", "default"}, "default\n"},
  };
  const std::string key = "HKLM\\Software\\QuillonSoft\\Vardel";
  for (const auto& c : cases) {
    std::vector<std::string> args{"reg", "set", "HOMEPC", key};
    args.insert(args.end(), c.set.begin(), c.set.end());
    ToolResult set = Site(args);
    ASSERT_EQ(set.status, 0) << set.err;
    ToolResult get = Site({"reg", "get", "HOMEPC", key, c.set[0]});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, c.shown) << c.set[0];
  }
  // A DWORD that is not a number is refused.
  EXPECT_EQ(Site({"reg", "set", "HOMEPC", key, "Bad", "twelve", "--type", "REG_DWORD"}).status, 1);
  EXPECT_EQ(Site({"reg", "get", "HOMEPC", key, "Missing"}).status, 1);
  EXPECT_EQ(Site({"reg", "set", "NOSUCH", key, "A", "b"}).status, 1);
  EXPECT_EQ(Site({"reg", "delete", "HOMEPC", key, "Name"}).status, 0);
  EXPECT_EQ(Site({"reg", "get", "HOMEPC", key, "Name"}).status, 1);
  // Deleting the parent key takes the Vardel key and its values with it.
  EXPECT_EQ(Site({"reg", "delete", "HOMEPC", "HKLM\\Software\\QuillonSoft"}).status, 0);
  EXPECT_EQ(Site({"reg", "get", "HOMEPC", key, "Count"}).status, 1);
}

TEST_F(VardelSiteTest, ExportedKeysImportOntoAnotherComputer) {
  site.AddComputer("SRV2");
  const std::string key = "HKLM\\Software\\QuillonSoft\\Vardel";
  // The quotes in the value check that export escapes them and import undoes the escaping.
  ASSERT_EQ(Site({"reg", "set", "HOMEPC", key, "SMTPServer", "mail \"main\""}).status, 0);
  ASSERT_EQ(Site({"reg", "set", "HOMEPC", key, "SMTPPort", "25", "--type", "REG_DWORD"}).status, 0);
  ASSERT_EQ(Site({"reg", "set", "HOMEPC", key + "\\Statistics", "SRV21_NumEvents", "7", "--type", "REG_DWORD"}).status, 0);
  fs::path file = site.root() / "export.reg";
  ASSERT_EQ(Site({"reg", "export", "HOMEPC", "HKLM\\Software\\QuillonSoft", file.string()}).status, 0);
  std::ifstream in(file, std::ios::binary);
  char bom[2] = {};
  in.read(bom, 2);
  // The file begins with the UTF-16 little-endian byte order mark.
  EXPECT_EQ(std::string(bom, 2), "\xFF\xFE") << "written as the Registry Editor writes it";

  ToolResult import = Site({"reg", "import", "SRV2", file.string()});
  ASSERT_EQ(import.status, 0) << import.err;
  // Without a file argument, the export goes to standard output, so the two computers' exports can
  // be compared as text.
  ToolResult original = Site({"reg", "export", "HOMEPC", "HKLM\\Software\\QuillonSoft"});
  ToolResult copy = Site({"reg", "export", "SRV2", "HKLM\\Software\\QuillonSoft"});
  EXPECT_EQ(copy.out, original.out);
  EXPECT_NE(copy.out.find("\"SMTPServer\"=\"mail \\\"main\\\"\""), std::string::npos) << copy.out;
  EXPECT_NE(copy.out.find("[HKEY_LOCAL_MACHINE\\Software\\QuillonSoft\\Vardel\\Statistics]"), std::string::npos);

  fs::path broken = site.root() / "broken.reg";
  std::ofstream(broken) << "Windows Registry Editor Version 5.00\n[HKLM\\Software\\X]\n\"A\"=dword:zz\n\"B\"=\"kept\"\n";
  ToolResult partly = Site({"reg", "import", "SRV2", broken.string()});
  EXPECT_EQ(partly.status, 1);
  EXPECT_NE(partly.err.find("broken.reg:3:"), std::string::npos) << partly.err;
  EXPECT_EQ(Site({"reg", "get", "SRV2", "HKLM\\Software\\X", "B"}).out, "kept\n");
  fs::path notReg = site.root() / "not.reg";
  std::ofstream(notReg) << "hello\n";
  // A file without the .reg header is refused.
  EXPECT_EQ(Site({"reg", "import", "SRV2", notReg.string()}).status, 1);
}

namespace {

// Every file and folder below root, as paths relative to it.
std::vector<std::string> Listing(const fs::path& root) {
  std::vector<std::string> entries;
  std::error_code ec;
  // The error_code form ends the walk at the first error instead of throwing.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(fs::relative(it->path(), root).string());
  // Sorting makes two listings comparable whatever order the directory walk takes.
  std::sort(entries.begin(), entries.end());
  return entries;
}

struct HostileName {
  const char* name;
  std::string text;
};

// gtest calls this to print a parameter, so a failure shows the case's label rather than its raw
// bytes.
void PrintTo(const HostileName& c, std::ostream* os) { *os << c.name; }

// The process id makes the name unique to this run, so a folder left by another run is not taken
// for one made here.
std::string Escape() { return "vardel-escape-" + std::to_string(getpid()); }

// Names that would lead out of the computers' folders or the site, and the empty name.
std::vector<HostileName> HostileNames() {
  return {{"ParentThenName", "../x"},         {"Slash", "x/y"},    {"Parent", ".."},
          {"DrivePath", "C:\\x"},             {"Empty", ""},       {"Backslash", "x\\..\\..\\y"},
          {"OutOfTheSite", "../../" + Escape()}, {"DeepOutOfTheSite", "../../../../../" + Escape() + "/evil"}};
}

class HostileNameTest : public VardelSiteTest, public testing::WithParamInterface<HostileName> {};

}  // namespace

// Each command that names a computer or a log refuses a name that is no computer's or
// log's with a message saying so, and writes nothing, inside the site or out of it.
TEST_P(HostileNameTest, IsRefusedAndNothingIsWritten) {
  ASSERT_EQ(Site({"computer", "add", "PC1", "--version", "5.2"}).status, 0);
  const auto before = Listing(site.root());
  const std::string name = GetParam().text;
  // Every command here takes the name as a computer; the error must quote the name followed by "is
  // not a computer name".
  const std::vector<std::vector<std::string>> asComputer = {
      {"computer", "add", name},
      {"log", "write", name, "Application", "--source", "Disk", "x"},
      {"log", "dump", name, "Application"},
      {"log", "clear", name, "Application"},
      {"evtx", "dump", name, "Application"},
      {"reg", "set", name, "HKLM\\Software\\Probe", "Value", "1"},
      {"directory", "add-local-account", name, "S-1-5-21-1-2-3-1000", "bob"},
  };
  const std::vector<std::vector<std::string>> asLog = {
      {"log", "write", "PC1", name, "--source", "Disk", "x"},
      {"log", "dump", "PC1", name},
      {"log", "clear", "PC1", name},
      {"log", "backup", "PC1", name, "C:\\saved.evt"},
      {"evtx", "dump", "PC1", name},
  };
  // Each pair links a command list with the words its error must contain.
  for (const auto& [commands, what] : {std::pair{&asComputer, "is not a computer name"},
                                       std::pair{&asLog, "is not an event log's name"}}) {
    for (const auto& command : *commands) {
      SCOPED_TRACE(command[0] + " " + command[1]);
      const ToolResult r = Site(command);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(r.err.find("\"" + name + "\" " + what), std::string::npos) << r.err;
    }
  }
  // Nothing was created, removed or renamed anywhere inside the site.
  EXPECT_EQ(Listing(site.root()), before);
  // A computer's folder takes its name in capitals.
  for (const std::string& escape : {Escape(), platform::ToUpperAscii(Escape())}) {
    // The escape name is looked for beside the site's root and at the filesystem root.
    EXPECT_FALSE(fs::exists(site.root().parent_path() / escape)) << escape;
    EXPECT_FALSE(fs::exists("/" + escape)) << escape;
  }
}

// Each case is named by its label, since texts like "../x" cannot form a test name.
INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest, testing::ValuesIn(HostileNames()),
                         [](const auto& info) { return std::string(info.param.name); });
