/*
 * Checks the directory-service calls against a sample site written into a temporary site root:
 * locating a controller, binding, name translation, trust enumeration, schema GUID mapping,
 * replication requests and site lookups. Each call's reachability comes from the computer folders
 * under hosts, so several tests delete a folder or rewrite a file mid-test and check how the
 * answers change. Handles come from DsBind and are released with DsUnBind, which the handle-using
 * tests call last.
 */
#include "platform/directory/DsApi.h"

#include <gtest/gtest.h>

#include "platform/directory/tests/SampleSite.h"
#include "tests/support/TempSite.h"

namespace platform {
namespace {

class DsApiTest : public testing::Test {
 protected:
  // Every test starts from the same sample site, rewritten before each one.
  void SetUp() override { directory_samples::WriteSampleSite(site_.root()); }
  testing_support::TempSite site_{"VARDELHOST"};
};

// One DsGetDcName call: the computer asked, domain, site and flags passed, the status expected
// and, on success, the names and site expected. flagsSet lists bits that must be present; other
// bits may also be set.
struct DcCase {
  const char* computer;
  const char* domain;
  const char* site;
  DWORD flags;
  DWORD status;
  const char* dcName;
  const char* domainName;
  const char* dcSite;
  DWORD flagsSet;
};

TEST_F(DsApiTest, GetDcNameFindsAReachableController) {
  const DWORD flat = DS_RETURN_FLAT_NAME, dns = DS_RETURN_DNS_NAME;
  const DcCase cases[] = {
      {"", "CORP", "", flat, 0, "\\\\DC1", "CORP", "HQ", DS_PDC_FLAG | DS_DS_FLAG},
      {"", "corp.example.com", "", dns, 0, "\\\\dc1.corp.example.com", "corp.example.com", "HQ",
       DS_DNS_CONTROLLER_FLAG | DS_DNS_DOMAIN_FLAG},
      {"", "CORP", "", 0, 0, "\\\\dc1.corp.example.com", "corp.example.com", "HQ", DS_DNS_CONTROLLER_FLAG},
      // WS1 sits in Branch (by its address), so DC2 of Branch is the closest.
      {"\\\\WS1", "", "", flat, 0, "\\\\DC2", "CORP", "Branch", DS_CLOSEST_FLAG},
      {"WS1", "CORP", "HQ", flat, 0, "\\\\DC1", "CORP", "HQ", DS_PDC_FLAG},
      {"WS1", "CORP", "", flat | DS_PDC_REQUIRED, 0, "\\\\DC1", "CORP", "HQ", DS_PDC_FLAG},
      {"", "lab", "", flat, 0, "\\\\LABDC", "LAB", "", DS_WRITABLE_FLAG},
      {"", "LAB", "", dns, 0, "\\\\labdc.lab.example.com", "lab.example.com", "", 0},
      {"", "CORP", "", flat | DS_IS_DNS_NAME, ERROR_NO_SUCH_DOMAIN, "", "", "", 0},
      {"", "corp.example.com", "", flat | DS_IS_DNS_NAME, 0, "\\\\DC1", "CORP", "HQ", 0},
      {"", "NOSUCH", "", flat, ERROR_NO_SUCH_DOMAIN, "", "", "", 0},
      {"", "", "", flat, ERROR_NO_SUCH_DOMAIN, "", "", "", 0},  // this computer has no domain
      {"", "CORP", "", flat | dns, ERROR_INVALID_FLAGS, "", "", "", 0},
      {"NOSUCHPC", "CORP", "", flat, ERROR_BAD_NETPATH, "", "", "", 0},
  };
  for (const auto& c : cases) {
    DomainControllerInfo info;
    info.DomainControllerName = "untouched";
    DWORD status = DsGetDcName(c.computer, c.domain, nullptr, c.site, c.flags, &info);
    SCOPED_TRACE(std::string(c.computer) + " / " + c.domain);
    ASSERT_EQ(status, c.status);
    // A failing call must leave the output untouched, which the sentinel value checks.
    if (status != ERROR_SUCCESS) {
      EXPECT_EQ(info.DomainControllerName, "untouched");
      continue;
    }
    EXPECT_EQ(info.DomainControllerName, c.dcName);
    EXPECT_EQ(info.DomainName, c.domainName);
    EXPECT_EQ(info.DcSiteName, c.dcSite);
    EXPECT_EQ(info.Flags & c.flagsSet, c.flagsSet);
  }
}

TEST_F(DsApiTest, GetDcNameSkipsUnreachableControllersAndGivesTheAddress) {
  DomainControllerInfo info;
  ASSERT_EQ(DsGetDcName("", "CORP", nullptr, "", DS_RETURN_FLAT_NAME, &info), ERROR_SUCCESS);
  // The address is reported in "\\" form with the internet address type.
  EXPECT_EQ(info.DomainControllerAddress, "\\\\127.0.1.10");
  EXPECT_EQ(info.DomainControllerAddressType, DS_INET_ADDRESS);
  // Removing DC1's host folder makes it unreachable, so DC2 answers and, not being the first
  // controller, carries no PDC flag; requiring the PDC then fails.
  std::filesystem::remove_all(site_.root() / "hosts" / "DC1");
  ASSERT_EQ(DsGetDcName("", "CORP", nullptr, "", DS_RETURN_FLAT_NAME, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.DomainControllerName, "\\\\DC2");
  EXPECT_EQ(info.Flags & DS_PDC_FLAG, 0u);
  EXPECT_EQ(DsGetDcName("", "CORP", nullptr, "", DS_RETURN_FLAT_NAME | DS_PDC_REQUIRED, &info),
            ERROR_NO_SUCH_DOMAIN);
  std::filesystem::remove_all(site_.root() / "hosts" / "DC2");
  // With both controllers gone the domain cannot be served at all.
  EXPECT_EQ(DsGetDcName("", "CORP", nullptr, "", DS_RETURN_FLAT_NAME, &info), ERROR_NO_SUCH_DOMAIN);
}

TEST_F(DsApiTest, WithoutASiteToPreferTheFirstReachableControllerServes) {
  // DC2 has no site at all (no msDS-SiteName, an address in no subnet); a computer without
  // a site of its own still gets the first controller, DC1.
  std::string corp(directory_samples::kCorpLdif);
  // 22 is the length of "msDS-SiteName: Branch\n", so the whole line is removed.
  corp.replace(corp.find("msDS-SiteName: Branch\n"), 22, "");
  directory_samples::WriteText(site_.root() / "directory" / "CORP.ldif", corp);
  directory_samples::WriteText(site_.root() / "hosts" / "DC2" / "host.ini", "[Host]\nDomain=CORP\nAddress=127.0.9.10\n");
  DomainControllerInfo info;
  ASSERT_EQ(DsGetDcName("", "CORP", nullptr, "", DS_RETURN_FLAT_NAME, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.DomainControllerName, "\\\\DC1");
  // Even when Branch is asked for, DC1 serves, because no controller of Branch is left.
  ASSERT_EQ(DsGetDcName("", "CORP", nullptr, "Branch", DS_RETURN_FLAT_NAME, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.DomainControllerName, "\\\\DC1");
  std::vector<std::string> sites;
  ASSERT_EQ(DsGetDcSiteCoverage("DC2", &sites), ERROR_SUCCESS);
  EXPECT_EQ(sites, (std::vector<std::string>{"HQ"}));
}

TEST_F(DsApiTest, BindNeedsAReachableController) {
  struct {
    const char* dc;
    const char* domain;
    DWORD status;
  } cases[] = {{"\\\\DC1", "", 0},
               {"dc2.corp.example.com", "corp.example.com", 0},
               {"DC1", "LAB", ERROR_NO_SUCH_DOMAIN},
               {"\\\\WS1", "", RPC_S_SERVER_UNAVAILABLE},
               {"\\\\NOSUCHPC", "", RPC_S_SERVER_UNAVAILABLE},
               {"\\\\", "", RPC_S_SERVER_UNAVAILABLE},
               {"", "lab.example.com", 0},
               {"", "", ERROR_NO_SUCH_DOMAIN}};
  for (const auto& c : cases) {
    DsHandle h = nullptr;
    EXPECT_EQ(DsBind(c.dc, c.domain, &h), c.status) << c.dc;
    // A handle is set exactly when binding succeeds.
    EXPECT_EQ(h != nullptr, c.status == 0) << c.dc;
    if (h) {
      // Unbinding clears the handle, and unbinding a null handle is rejected.
      EXPECT_EQ(DsUnBind(&h), ERROR_SUCCESS);
      EXPECT_EQ(h, nullptr);
    }
  }
  DsHandle none = nullptr;
  EXPECT_EQ(DsUnBind(&none), ERROR_INVALID_PARAMETER);
}

TEST_F(DsApiTest, CrackNamesTable) {
  DsHandle h = nullptr;
  ASSERT_EQ(DsBind("\\\\DC1", "", &h), ERROR_SUCCESS);
  struct {
    DWORD offered, desired;
    const char* in;
    DWORD status;
    const char* out;
    const char* domain;
  } cases[] = {
      {DS_NT4_ACCOUNT_NAME, DS_FQDN_1779_NAME, "CORP\\jsmith", DS_NAME_NO_ERROR,
       "CN=John Smith,CN=Users,DC=corp,DC=example,DC=com", "corp.example.com"},
      {DS_FQDN_1779_NAME, DS_NT4_ACCOUNT_NAME, "cn=john smith, cn=users,dc=corp,dc=example,dc=com",
       DS_NAME_NO_ERROR, "CORP\\jsmith", "corp.example.com"},
      {DS_FQDN_1779_NAME, DS_CANONICAL_NAME, "CN=John Smith,CN=Users,DC=corp,DC=example,DC=com",
       DS_NAME_NO_ERROR, "corp.example.com/Users/John Smith", "corp.example.com"},
      {DS_USER_PRINCIPAL_NAME, DS_DISPLAY_NAME, "JSMITH@corp.example.com", DS_NAME_NO_ERROR, "John Smith",
       "corp.example.com"},
      {DS_SID_OR_SID_HISTORY_NAME, DS_NT4_ACCOUNT_NAME, "S-1-5-21-1001-1002-1003-512", DS_NAME_NO_ERROR,
       "CORP\\Domain Admins", "corp.example.com"},
      {DS_UNIQUE_ID_NAME, DS_NT4_ACCOUNT_NAME, "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", DS_NAME_NO_ERROR,
       "CORP\\jsmith", "corp.example.com"},
      {DS_NT4_ACCOUNT_NAME, DS_UNIQUE_ID_NAME, "CORP\\jsmith", DS_NAME_NO_ERROR,
       "{3f2504e0-4f89-11d3-9a0c-0305e82c3301}", "corp.example.com"},
      {DS_NT4_ACCOUNT_NAME, DS_CANONICAL_NAME_EX, "CORP\\jsmith", DS_NAME_NO_ERROR,
       "corp.example.com/Users\nJohn Smith", "corp.example.com"},
      {DS_NT4_ACCOUNT_NAME, DS_FQDN_1779_NAME, "CORP\\", DS_NAME_NO_ERROR, "DC=corp,DC=example,DC=com",
       "corp.example.com"},
      {DS_UNKNOWN_NAME, DS_FQDN_1779_NAME, "CORP\\DC1$", DS_NAME_NO_ERROR,
       "CN=DC1,OU=Domain Controllers,DC=corp,DC=example,DC=com", "corp.example.com"},
      {DS_UNKNOWN_NAME, DS_DNS_DOMAIN_NAME, "John Smith", DS_NAME_NO_ERROR, "corp.example.com",
       "corp.example.com"},
      {DS_NT4_ACCOUNT_NAME, DS_USER_PRINCIPAL_NAME, "CORP\\WS1$", DS_NAME_ERROR_NO_MAPPING, "",
       "corp.example.com"},
      {DS_NT4_ACCOUNT_NAME, DS_FQDN_1779_NAME, "CORP\\nobody", DS_NAME_ERROR_NOT_FOUND, "", ""},
      {DS_NT4_ACCOUNT_NAME, DS_FQDN_1779_NAME, "jsmith", DS_NAME_ERROR_NOT_FOUND, "", ""},
      {DS_NT4_ACCOUNT_NAME, DS_FQDN_1779_NAME, "LAB\\labop", DS_NAME_ERROR_DOMAIN_ONLY, "", "lab.example.com"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names{c.in};
    std::vector<DsNameResultItem> items;
    ASSERT_EQ(DsCrackNames(h, DS_NAME_NO_FLAGS, c.offered, c.desired, names, &items), ERROR_SUCCESS);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].status, c.status) << c.in;
    EXPECT_EQ(items[0].name, c.out) << c.in;
    EXPECT_EQ(items[0].domain, c.domain) << c.in;
  }
  std::vector<std::string> several{"CORP\\jsmith", "CORP\\nobody", "CORP\\labop"};
  std::vector<DsNameResultItem> items;
  // Each name gets its own status; one name that is not found does not fail the call.
  ASSERT_EQ(DsCrackNames(h, 0, DS_NT4_ACCOUNT_NAME, DS_DISPLAY_NAME, several, &items), ERROR_SUCCESS);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, "John Smith");
  EXPECT_EQ(items[1].status, DS_NAME_ERROR_NOT_FOUND);
  // Asking for SID output for this batch fails the whole call with ERROR_INVALID_PARAMETER rather
  // than per item.
  EXPECT_EQ(DsCrackNames(h, 0, DS_NT4_ACCOUNT_NAME, DS_SID_OR_SID_HISTORY_NAME, several, &items),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DsCrackNames(nullptr, 0, DS_NT4_ACCOUNT_NAME, DS_FQDN_1779_NAME, several, &items),
            ERROR_INVALID_PARAMETER);
  DsUnBind(&h);
}

TEST_F(DsApiTest, EnumerateDomainTrustsBySelection) {
  struct {
    const char* server;
    DWORD flags;
    DWORD status;
    std::vector<std::string> names;
  } cases[] = {
      {"\\\\DC1", DS_DOMAIN_PRIMARY, 0, {"CORP"}},
      {"\\\\DC1", DS_DOMAIN_DIRECT_OUTBOUND, 0, {"LAB"}},
      {"\\\\DC1", DS_DOMAIN_DIRECT_INBOUND, 0, {"LAB", "OLDNT"}},
      {"\\\\DC1", DS_DOMAIN_VALID_FLAGS, 0, {"CORP", "LAB", "OLDNT"}},
      {"WS1", DS_DOMAIN_PRIMARY | DS_DOMAIN_DIRECT_OUTBOUND, 0, {"CORP", "LAB"}},
      {"\\\\LABDC", DS_DOMAIN_DIRECT_OUTBOUND, 0, {"CORP"}},
      {"\\\\DC1", 0, ERROR_INVALID_FLAGS, {}},
      {"\\\\DC1", 0x40, ERROR_INVALID_FLAGS, {}},
      {"\\\\", DS_DOMAIN_PRIMARY, ERROR_BAD_NETPATH, {}},
      {"\\\\NOSUCHPC", DS_DOMAIN_PRIMARY, ERROR_BAD_NETPATH, {}},
      {"", DS_DOMAIN_PRIMARY, ERROR_NO_SUCH_DOMAIN, {}},
  };
  for (const auto& c : cases) {
    std::vector<DsDomainTrust> trusts;
    ASSERT_EQ(DsEnumerateDomainTrusts(c.server, c.flags, &trusts), c.status) << c.server << " " << c.flags;
    std::vector<std::string> names;
    for (const auto& t : trusts) names.push_back(t.NetbiosDomainName);
    EXPECT_EQ(names, c.names) << c.server << " " << c.flags;
  }
  std::vector<DsDomainTrust> trusts;
  ASSERT_EQ(DsEnumerateDomainTrusts("\\\\DC1", DS_DOMAIN_VALID_FLAGS, &trusts), ERROR_SUCCESS);
  // With every selection the entries are primary first, then the trusts in file order, each
  // carrying its type, attributes, DNS name and SID.
  EXPECT_EQ(trusts[0].TrustType, TRUST_TYPE_UPLEVEL);
  EXPECT_EQ(trusts[0].TrustAttributes, 0u);
  EXPECT_EQ(trusts[0].DnsDomainName, "corp.example.com");
  EXPECT_EQ(trusts[1].DnsDomainName, "lab.example.com");
  EXPECT_EQ(trusts[1].TrustAttributes, 4u);
  EXPECT_EQ(trusts[1].DomainSid, "S-1-5-21-2001-2002-2003");
  EXPECT_EQ(trusts[2].TrustType, TRUST_TYPE_DOWNLEVEL);
}

TEST_F(DsApiTest, MapSchemaGuidsInOrder) {
  DsHandle h = nullptr;
  ASSERT_EQ(DsBind("DC2", "", &h), ERROR_SUCCESS);
  std::vector<GuidBytes> guids(4);
  ASSERT_TRUE(ParseGuidText("bf9679c0-0de6-11d0-a285-00aa003049e2", &guids[0]));
  ASSERT_TRUE(ParseGuidText("11111111-2222-3333-4444-555555555555", &guids[1]));
  ASSERT_TRUE(ParseGuidText("bf967aba-0de6-11d0-a285-00aa003049e2", &guids[2]));
  ASSERT_TRUE(ParseGuidText("77b5b886-944a-11d1-aebd-0000f80367c1", &guids[3]));
  std::vector<DsSchemaGuidMap> map;
  // Results keep the order of the input GUIDs, one per GUID.
  ASSERT_EQ(DsMapSchemaGuids(h, guids, &map), ERROR_SUCCESS);
  ASSERT_EQ(map.size(), 4u);
  EXPECT_EQ(map[0].displayName, "member");
  EXPECT_EQ(map[0].guidType, DS_SCHEMA_GUID_ATTR);
  EXPECT_EQ(map[1].displayName, "");
  EXPECT_EQ(map[1].guidType, DS_SCHEMA_GUID_NOT_FOUND);
  // An unknown GUID comes back with an empty name and NOT_FOUND, but with its GUID echoed.
  EXPECT_EQ(map[1].guid, guids[1]);
  EXPECT_EQ(map[2].displayName, "user");
  EXPECT_EQ(map[3].guidType, DS_SCHEMA_GUID_ATTR_SET);
  // An empty GUID list and a null handle are both rejected.
  EXPECT_EQ(DsMapSchemaGuids(h, {}, &map), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DsMapSchemaGuids(nullptr, guids, &map), ERROR_INVALID_PARAMETER);
  DsUnBind(&h);
}

TEST_F(DsApiTest, ReplicaSyncAllRecordsTheRequest) {
  DsHandle h = nullptr;
  ASSERT_EQ(DsBind("DC1", "", &h), ERROR_SUCCESS);
  EXPECT_EQ(DsReplicaSyncAll(h, "DC=corp,DC=example,DC=com", DS_REPSYNCALL_CROSS_SITE_BOUNDARIES), ERROR_SUCCESS);
  EXPECT_EQ(DsReplicaSyncAll(h, "CN=Configuration,DC=corp,DC=example,DC=com", 0), ERROR_SUCCESS);
  // Only naming contexts of the bound controller's domain are accepted; LAB's domain is refused,
  // and so is a context with an embedded newline.
  EXPECT_EQ(DsReplicaSyncAll(h, "DC=lab,DC=example,DC=com", 0), ERROR_DS_DRA_BAD_NC);
  EXPECT_EQ(DsReplicaSyncAll(h, "DC=corp,DC=example,DC=com\nforged line", 0), ERROR_DS_DRA_BAD_NC);
  EXPECT_EQ(DsReplicaSyncAll(h, "", 0), ERROR_INVALID_PARAMETER);
  auto lines = ReadReplicationRequests("\\\\DC1");
  ASSERT_EQ(lines.size(), 2u);
  // Each accepted request is recorded as one line ending in the context and the flags in hex. That
  // makes two lines here, and none for DC2, which got no request.
  EXPECT_NE(lines[0].find(" SyncAll DC=corp,DC=example,DC=com flags=0x40"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" SyncAll CN=Configuration,DC=corp,DC=example,DC=com flags=0x0"), std::string::npos);
  EXPECT_TRUE(ReadReplicationRequests("DC2").empty());
  DsUnBind(&h);
}

TEST_F(DsApiTest, SitesOfControllersAndComputers) {
  std::vector<std::string> sites;
  ASSERT_EQ(DsGetDcSiteCoverage("\\\\DC2", &sites), ERROR_SUCCESS);
  // A controller covers its own site and, as listed here, other sites too, in name order.
  EXPECT_EQ(sites, (std::vector<std::string>{"Branch", "HQ"}));
  ASSERT_EQ(DsGetDcSiteCoverage("DC1", &sites), ERROR_SUCCESS);
  EXPECT_EQ(sites, (std::vector<std::string>{"HQ"}));
  // A workstation is not a controller, so it has no site coverage.
  EXPECT_EQ(DsGetDcSiteCoverage("WS1", &sites), ERROR_INVALID_DOMAIN_ROLE);
  EXPECT_EQ(DsGetDcSiteCoverage("NOSUCHPC", &sites), ERROR_BAD_NETPATH);

  std::string site;
  ASSERT_EQ(DsGetSiteName("\\\\WS1", &site), ERROR_SUCCESS);
  EXPECT_EQ(site, "Branch");
  ASSERT_EQ(DsGetSiteName("DC1", &site), ERROR_SUCCESS);
  EXPECT_EQ(site, "HQ");
  // This computer has no site, so the site-name lookup fails with ERROR_NO_SITENAME.
  EXPECT_EQ(DsGetSiteName("", &site), ERROR_NO_SITENAME);
  EXPECT_EQ(DsGetSiteName("NOSUCHPC", &site), ERROR_BAD_NETPATH);
}

}  // namespace
}  // namespace platform
