// The Quillnet server as its callers meet it: registered, created by ProgID and driven
// late bound, by DISPID and by member name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/com/ComObject.h"
#include "platform/directory/DsApi.h"
#include "platform/directory/tests/SampleSite.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

namespace {

using namespace platform;

// Must equal the clsid in the server's class table, because the registry keys are checked under
// it.
constexpr const char* kClsid = "{5157E56A-7762-4723-87DA-575DF726C4D9}";

// Runs the registration tool with all output discarded. Returns its exit status, or -1 when it did
// not exit normally, for example when killed by a signal, so an abnormal end also fails an
// ASSERT_EQ against 0.
int RegSvr(const std::string& arguments) {
  std::string command = std::string(REGSVR_PATH) + " " + arguments + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With the default empty name, this reads the key's default value rather than a named one.
std::string Hkcr(const std::string& key, const std::string& value = "") {
  return RegGetText("", HKEY_CLASSES_ROOT, key, value);
}

// Only checks that the key opens for reading, then closes the handle at once.
bool KeyExists(const std::string& key) {
  HKEY h = 0;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

class QuillnetServerTest : public ::testing::Test {
 protected:
  // Registration must come before Create, because Create resolves the ProgID through the keys the
  // registration writes.
  void SetUp() override {
    directory_samples::WriteSampleSite(site_.root());
    ASSERT_EQ(RegSvr("/s " + std::string(QUILLNET_PATH)), 0);
    // Callers pass the ProgID in this spelling.
    ASSERT_EQ(quillnet_.Create("QUILLNET.Quillnet"), S_OK);
  }
  // The object is released before CoFreeUnusedLibraries runs, so the library has no live instance
  // left to keep it loaded.
  void TearDown() override {
    quillnet_.Reset();
    CoFreeUnusedLibraries();
  }

  // Calls a method late bound by its DISPID. A failing HRESULT is reported together with the
  // DISPID without stopping the test, and the result is returned either way, empty when nothing
  // was written.
  Variant Call(DISPID id, std::vector<Variant> args = {}) {
    Variant result;
    EXPECT_EQ(quillnet_.Invoke(id, DISPATCH_METHOD, std::move(args), &result), S_OK) << id;
    return result;
  }

  testing_support::TempSite site_{"VARDELHOST"};
  ComObject quillnet_;
};

// Checks every key the registration writes. It then checks that unregistration removes the class's
// own keys but keeps the shared CLSID key, and that the ProgID no longer resolves afterwards.
TEST_F(QuillnetServerTest, RegistrationWritesTheIdentity) {
  std::string classKey = std::string("CLSID\\") + kClsid;
  EXPECT_EQ(Hkcr("Quillnet.Quillnet.1"), "Quillnet Class");
  EXPECT_EQ(Hkcr("Quillnet.Quillnet.1\\CLSID"), kClsid);
  EXPECT_EQ(Hkcr("Quillnet.Quillnet"), "Quillnet Class");
  EXPECT_EQ(Hkcr("Quillnet.Quillnet\\CLSID"), kClsid);
  EXPECT_EQ(Hkcr("Quillnet.Quillnet\\CurVer"), "Quillnet.Quillnet.1");
  EXPECT_EQ(Hkcr(classKey), "Quillnet Class");
  EXPECT_EQ(Hkcr(classKey + "\\ProgID"), "Quillnet.Quillnet.1");
  EXPECT_EQ(Hkcr(classKey + "\\VersionIndependentProgID"), "Quillnet.Quillnet");
  EXPECT_TRUE(KeyExists(classKey + "\\Programmable"));
  EXPECT_EQ(std::filesystem::path(Hkcr(classKey + "\\InprocServer32")), std::filesystem::absolute(QUILLNET_PATH));
  EXPECT_EQ(Hkcr(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Hkcr(classKey + "\\TypeLib"), "{9F14835D-F2A5-4A4A-9092-946ACBB2E07F}");
  EXPECT_EQ(Hkcr("TypeLib\\{9F14835D-F2A5-4A4A-9092-946ACBB2E07F}\\1.0"), "QUILLNETLib");

  quillnet_.Reset();
  ASSERT_EQ(RegSvr("/u /s " + std::string(QUILLNET_PATH)), 0);
  EXPECT_FALSE(KeyExists(classKey));
  EXPECT_FALSE(KeyExists("Quillnet.Quillnet"));
  EXPECT_FALSE(KeyExists("Quillnet.Quillnet.1"));
  EXPECT_TRUE(KeyExists("CLSID"));
  ComObject again;
  // A ProgID that is no longer registered fails with CO_E_CLASSSTRING.
  EXPECT_EQ(again.Create("Quillnet.Quillnet"), CO_E_CLASSSTRING);
}

// Name lookup must give DISPIDs 1 to 14 in the order of the table. DISPID 15, one past the table,
// must give DISP_E_MEMBERNOTFOUND.
TEST_F(QuillnetServerTest, FourteenMethodsByNameAndDispid) {
  const char* names[] = {"DsGetFlatDCName",          "DsGetDNSDCName",           "DsConvertNames",
                         "DsGetNumberOfTrusts",      "DsGetDomainTrustInfo",     "DsMapSchemaGuidToName",
                         "DsReplicateAll",           "DsGetDCSiteCoverageTotal", "DsGetDCSiteConverageName",
                         "DsGetComputerSiteName",    "AddGuidsForConversion",    "ClearGuidsForConversion",
                         "ConvertGuids",             "RetrieveConvertedGuid"};
  for (int i = 0; i < 14; ++i) {
    DISPID id = 0;
    EXPECT_EQ(quillnet_.IdOf(names[i], &id), S_OK) << names[i];
    EXPECT_EQ(id, i + 1) << names[i];
  }
  DISPID id = 0;
  EXPECT_EQ(quillnet_.IdOf("DsGetDCSiteCoverageName", &id), DISP_E_UNKNOWNNAME);  // the name is spelt "Converage"
  EXPECT_EQ(quillnet_.Invoke(15, DISPATCH_METHOD), DISP_E_MEMBERNOTFOUND);
}

// Each row pairs a DISPID with its arguments and its expected value. The failure rows show that
// every failure still comes back as S_OK, carrying only an empty text or 0.
TEST_F(QuillnetServerTest, ResultsAndFailureValuesByDispid) {
  struct {
    DISPID id;
    std::vector<Variant> args;
    Variant expected;
  } cases[] = {
      {1, {"", "CORP"}, "\\\\DC1"},
      {1, {"", "NOSUCH"}, ""},  // unknown domain
      {2, {"", "corp.example.com"}, "\\\\dc1.corp.example.com"},
      {2, {"\\\\NOSUCHPC", "CORP"}, ""},
      {3, {"\\\\DC1", 2, 1, "CORP\\jsmith"}, "CN=John Smith,CN=Users,DC=corp,DC=example,DC=com"},
      {3, {"\\\\DC1", 2, 1, "CORP\\nobody"}, ""},
      {4, {"\\\\DC1", 2}, std::int32_t{1}},
      {4, {"\\\\", 2}, std::int32_t{0}},
      {6, {"\\\\DC1", "bf967aba-0de6-11d0-a285-00aa003049e2"}, "user"},
      {6, {"\\\\DC1", "11111111-2222-3333-4444-555555555555"}, ""},  // unknown GUID
      {8, {"\\\\DC2"}, std::int32_t{2}},
      {8, {"\\\\WS1"}, std::int32_t{0}},
      {9, {"\\\\DC2", 2}, "HQ"},
      {9, {"\\\\DC2", 3}, ""},  // index out of range
      {10, {"\\\\WS1"}, "Branch"},
      {10, {"\\\\NOSUCHPC"}, ""},
      {14, {0}, ""},  // no conversion yet
  };
  // c.args is copied here, because Call takes its vector by value.
  for (auto& c : cases) EXPECT_EQ(Call(c.id, c.args), c.expected) << c.id;

  // Methods without a result give nothing back.
  EXPECT_TRUE(Call(7, {"\\\\DC1", "DC=corp,DC=example,DC=com", 0}).IsEmpty());
  // The request recorded for DC1 is the only sign the replication call ran, because it returns
  // nothing.
  EXPECT_EQ(platform::ReadReplicationRequests("DC1").size(), 1u);
}

// Out arguments are passed by reference over stale values. Each case therefore proves that all
// four are overwritten, with empty text and 0 on failure, and that the method's own result stays
// empty.
TEST_F(QuillnetServerTest, TrustInfoFillsItsFourOutArguments) {
  struct {
    const char* server;
    std::int32_t flags, index;
    const char* netbios;
    const char* dns;
    std::int32_t type, attributes;
  } cases[] = {{"\\\\DC1", 8, 1, "CORP", "corp.example.com", 2, 0},
               {"\\\\DC1", 2, 1, "LAB", "lab.example.com", 2, 4},
               {"\\\\DC1", 2, 0, "", "", 0, 0},
               {"\\\\DC1", 2, 2, "", "", 0, 0},
               {"\\\\NOSUCHPC", 8, 1, "", "", 0, 0}};
  for (const auto& c : cases) {
    Variant netbios = "stale", dns = "stale", type = std::int32_t{7}, attributes = std::int32_t{7};
    Variant result;
    ASSERT_EQ(quillnet_.Call("DsGetDomainTrustInfo",
                             {c.server, c.flags, c.index, Variant::Ref(netbios), Variant::Ref(dns), Variant::Ref(type),
                              Variant::Ref(attributes)},
                             &result),
              S_OK);
    EXPECT_TRUE(result.IsEmpty());
    EXPECT_EQ(netbios, Variant(c.netbios)) << c.index;
    EXPECT_EQ(dns, Variant(c.dns)) << c.index;
    EXPECT_EQ(type, Variant(c.type)) << c.index;
    EXPECT_EQ(attributes, Variant(c.attributes)) << c.index;
  }
}

// DISPIDs 12, 11, 13 and 14 are clear, add, convert and retrieve. Indexes 1, 6, 11 and so on (i %
// 5 == 1) are kept out of the schema, so those positions must come back empty. The 251st GUID is
// refused by the batch limit, so position 250 is empty as well.
TEST_F(QuillnetServerTest, BatchOf250InOrderThroughTheInterface) {
  std::string ldif(directory_samples::kCorpLdif);
  std::vector<std::string> guids;
  for (int i = 0; i < 251; ++i) {
    char guid[40];
    // For i = 12 this gives "b000000c-1111-4000-8000-000000000012".
    std::snprintf(guid, sizeof guid, "%08x-1111-4000-8000-%012d", 0xB0000000u + i, i);
    guids.push_back(guid);
    if (i % 5 == 1) continue;
    ldif += "\ndn: CN=a" + std::to_string(i) + ",CN=Schema,CN=Configuration,DC=corp,DC=example,DC=com\n"
            "objectClass: attributeSchema\nlDAPDisplayName: a" + std::to_string(i) + "\nschemaIDGUID: " + guid + "\n";
  }
  // This replaces the CORP domain file that SetUp wrote, keeping its original entries and adding
  // the generated attributes.
  directory_samples::WriteText(site_.root() / "directory" / "CORP.ldif", ldif);

  Call(12);
  for (const auto& g : guids) Call(11, {g});  // the 251st is refused, quietly
  Call(13, {"\\\\DC1"});
  for (int i = 0; i < 250; ++i)
    EXPECT_EQ(Call(14, {i}), Variant(i % 5 == 1 ? std::string() : "a" + std::to_string(i))) << i;
  EXPECT_EQ(Call(14, {250}), Variant(""));
  Call(12);
  EXPECT_EQ(Call(14, {0}), Variant(""));
}

// A second instance keeps the library loaded. CoFreeUnusedLibraries returns 0 while that instance
// lives and 1 once both objects are released.
TEST_F(QuillnetServerTest, TheLibraryUnloadsWhenNoObjectIsLeft) {
  ComObject second;
  ASSERT_EQ(second.Create("Quillnet.Quillnet.1"), S_OK);
  quillnet_.Reset();
  EXPECT_EQ(CoFreeUnusedLibraries(), 0);
  second.Reset();
  EXPECT_EQ(CoFreeUnusedLibraries(), 1);
}

}  // namespace
