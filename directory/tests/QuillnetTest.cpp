/*
 * Exercises the directory object directly, without COM, against a sample site written fresh for
 * each test. Each test calls the methods in the order a caller would; for batches that is clear,
 * add, convert, then retrieve. Each checks both the values found and the empty text or 0 that
 * stand for every kind of failure. The table-driven cases cover unknown names, computers that are
 * not controllers, indexes out of range and malformed input. The batch tests also rewrite the CORP
 * domain file so that it holds 250 generated schema attributes.
 */
#include "directory/Quillnet.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/directory/tests/SampleSite.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

using directory_samples::WriteText;

// Each test gets its own site and its own Quillnet, so no batch or converted map carries over from
// one test to the next.
class QuillnetTest : public testing::Test {
 protected:
  void SetUp() override { directory_samples::WriteSampleSite(site_.root()); }
  testing_support::TempSite site_{"VARDELHOST"};
  Quillnet q_;
};

// The WS1 row gets DC2 where an empty computer gets DC1, so the computer argument changes the
// answer as well as the domain. Failure gives an empty text in both forms at once.
TEST_F(QuillnetTest, DomainControllerNames) {
  struct {
    const char* computer;
    const char* domain;
    const char* flat;
    const char* dns;
  } cases[] = {
      {"", "CORP", "\\\\DC1", "\\\\dc1.corp.example.com"},
      {"", "corp.example.com", "\\\\DC1", "\\\\dc1.corp.example.com"},
      {"\\\\WS1", "CORP", "\\\\DC2", "\\\\dc2.corp.example.com"},
      {"", "LAB", "\\\\LABDC", "\\\\labdc.lab.example.com"},
      {"", "NOSUCH", "", ""},   // unknown domain
      {"", "", "", ""},         // this computer has no domain
      {"NOSUCHPC", "CORP", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(q_.DsGetFlatDCName(c.computer, c.domain), c.flat) << c.domain;
    EXPECT_EQ(q_.DsGetDNSDCName(c.computer, c.domain), c.dns) << c.domain;
  }
}

// Formats are passed as raw numbers. An uncrackable name, a name from another domain, a bind to a
// computer that is not a controller and a desired format that cannot be produced all give the same
// empty text. The DC2 row shows that a controller name works without its leading backslashes.
TEST_F(QuillnetTest, ConvertNames) {
  struct {
    const char* dc;
    std::int32_t offered, desired;
    const char* in;
    const char* out;
  } cases[] = {
      {"\\\\DC1", 2, 1, "CORP\\jsmith", "CN=John Smith,CN=Users,DC=corp,DC=example,DC=com"},
      {"DC2", 1, 2, "CN=John Smith,CN=Users,DC=corp,DC=example,DC=com", "CORP\\jsmith"},
      {"\\\\DC1", 11, 2, "S-1-5-21-1001-1002-1003-512", "CORP\\Domain Admins"},
      {"\\\\DC1", 8, 7, "jsmith@corp.example.com", "corp.example.com/Users/John Smith"},
      {"\\\\DC1", 2, 1, "CORP\\nobody", ""},       // item failed to crack
      {"\\\\DC1", 2, 1, "LAB\\labop", ""},         // another domain's name
      {"\\\\WS1", 2, 1, "CORP\\jsmith", ""},       // not a controller: bind fails
      {"\\\\NOSUCHPC", 2, 1, "CORP\\jsmith", ""},
      {"\\\\DC1", 2, 11, "CORP\\jsmith", ""},      // format it cannot produce
  };
  for (const auto& c : cases) EXPECT_EQ(q_.DsConvertNames(c.dc, c.offered, c.desired, c.in), c.out) << c.in;
}

// The count depends on the flags: on DC1, 2 and 8 each give 1, 0x20 gives 2, and 0 gives nothing.
TEST_F(QuillnetTest, TrustsByIndex) {
  EXPECT_EQ(q_.DsGetNumberOfTrusts("\\\\DC1", 2), 1);
  EXPECT_EQ(q_.DsGetNumberOfTrusts("\\\\DC1", 0x20), 2);
  EXPECT_EQ(q_.DsGetNumberOfTrusts("\\\\DC1", 8), 1);
  EXPECT_EQ(q_.DsGetNumberOfTrusts("\\\\", 2), 0);          // no controller found: "\\" alone
  EXPECT_EQ(q_.DsGetNumberOfTrusts("\\\\NOSUCHPC", 2), 0);
  EXPECT_EQ(q_.DsGetNumberOfTrusts("\\\\DC1", 0), 0);

  struct {
    const char* server;
    std::int32_t flags, index;
    const char* netbios;
    const char* dns;
    std::int32_t type, attributes;
  } cases[] = {
      {"\\\\DC1", 8, 1, "CORP", "corp.example.com", 2, 0},
      {"\\\\DC1", 2, 1, "LAB", "lab.example.com", 2, 4},
      {"\\\\DC1", 0x20, 2, "OLDNT", "OLDNT", 1, 0},
      {"\\\\LABDC", 2, 1, "CORP", "corp.example.com", 2, 0},
      {"\\\\DC1", 2, 0, "", "", 0, 0},   // index counted from 1
      {"\\\\DC1", 2, 2, "", "", 0, 0},   // above the number of trusts
      {"\\\\DC1", 2, -1, "", "", 0, 0},
      {"\\\\", 8, 1, "", "", 0, 0},
  };
  // The outs start at "x" and 99, so every row proves all four are written. The failure rows show
  // that the index counts from 1 up to the trust count, and that 0, -1 or one past the count give
  // empty texts and 0.
  for (const auto& c : cases) {
    std::string netbios = "x", dns = "x";
    std::int32_t type = 99, attributes = 99;
    q_.DsGetDomainTrustInfo(c.server, c.flags, c.index, &netbios, &dns, &type, &attributes);
    EXPECT_EQ(netbios, c.netbios) << c.server << c.flags << c.index;
    EXPECT_EQ(dns, c.dns) << c.server << c.flags << c.index;
    EXPECT_EQ(type, c.type) << c.server << c.flags << c.index;
    EXPECT_EQ(attributes, c.attributes) << c.server << c.flags << c.index;
  }
}

// The DC2 row in capitals shows that the GUID text matches without regard to case. A controller of
// another domain reads that domain's schema, so LABDC misses a GUID that DC1 finds.
TEST_F(QuillnetTest, SchemaGuidToName) {
  struct {
    const char* dc;
    const char* guid;
    const char* name;
  } cases[] = {
      {"\\\\DC1", "bf967aba-0de6-11d0-a285-00aa003049e2", "user"},
      {"DC2", "BF9679C0-0DE6-11D0-A285-00AA003049E2", "member"},
      {"\\\\DC1", "00299570-246d-11d0-a768-00aa006e0529", "Reset Password"},
      {"\\\\DC1", "11111111-2222-3333-4444-555555555555", ""},  // unknown GUID
      {"\\\\DC1", "not a guid", ""},
      {"\\\\LABDC", "bf967aba-0de6-11d0-a285-00aa003049e2", ""},  // LAB's schema is empty
      {"\\\\WS1", "bf967aba-0de6-11d0-a285-00aa003049e2", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(q_.DsMapSchemaGuidToName(c.dc, c.guid), c.name) << c.guid;
}

// Only the first call leaves a record. The naming context DC1 does not hold and the computer that
// is not a controller record nothing, and no call reports either failure.
TEST_F(QuillnetTest, ReplicateAllRecordsTheRequestAndReportsNothing) {
  q_.DsReplicateAll("\\\\DC1", "DC=corp,DC=example,DC=com", 0x40);
  q_.DsReplicateAll("\\\\DC1", "DC=elsewhere", 0);
  q_.DsReplicateAll("\\\\WS1", "DC=corp,DC=example,DC=com", 0);
  auto lines = platform::ReadReplicationRequests("DC1");
  ASSERT_EQ(lines.size(), 1u);
  // The recorded line carries the naming context and the flags written in hexadecimal.
  EXPECT_NE(lines[0].find("SyncAll DC=corp,DC=example,DC=com flags=0x40"), std::string::npos);
}

// Coverage positions count from 1, so 0 and the total plus one give empty text. DC1 without
// backslashes works here too.
TEST_F(QuillnetTest, SiteCoverageAndComputerSites) {
  EXPECT_EQ(q_.DsGetDCSiteCoverageTotal("\\\\DC2"), 2);
  EXPECT_EQ(q_.DsGetDCSiteConverageName("\\\\DC2", 1), "Branch");
  EXPECT_EQ(q_.DsGetDCSiteConverageName("\\\\DC2", 2), "HQ");
  EXPECT_EQ(q_.DsGetDCSiteConverageName("\\\\DC2", 0), "");
  EXPECT_EQ(q_.DsGetDCSiteConverageName("\\\\DC2", 3), "");
  EXPECT_EQ(q_.DsGetDCSiteCoverageTotal("DC1"), 1);
  EXPECT_EQ(q_.DsGetDCSiteCoverageTotal("\\\\WS1"), 0);
  EXPECT_EQ(q_.DsGetDCSiteConverageName("\\\\WS1", 1), "");
  EXPECT_EQ(q_.DsGetComputerSiteName("\\\\WS1"), "Branch");
  EXPECT_EQ(q_.DsGetComputerSiteName("DC1"), "HQ");
  EXPECT_EQ(q_.DsGetComputerSiteName(""), "");
  EXPECT_EQ(q_.DsGetComputerSiteName("\\\\NOSUCHPC"), "");
}

// The results keep the order of the batch. The unknown GUID holds its position with an empty text,
// so the third GUID is still read at 2. Clearing drops the map, so even position 0 goes back to
// empty.
TEST_F(QuillnetTest, BatchOfThreeWithOneUnknown) {
  EXPECT_EQ(q_.RetrieveConvertedGuid(0), "");  // before any conversion
  q_.ClearGuidsForConversion();
  q_.AddGuidsForConversion("bf9679c0-0de6-11d0-a285-00aa003049e2");
  q_.AddGuidsForConversion("11111111-2222-3333-4444-555555555555");
  q_.AddGuidsForConversion("77b5b886-944a-11d1-aebd-0000f80367c1");
  q_.ConvertGuids("\\\\DC1");
  EXPECT_EQ(q_.RetrieveConvertedGuid(0), "member");
  EXPECT_EQ(q_.RetrieveConvertedGuid(1), "");
  EXPECT_EQ(q_.RetrieveConvertedGuid(2), "Personal Information");
  EXPECT_EQ(q_.RetrieveConvertedGuid(3), "");
  EXPECT_EQ(q_.RetrieveConvertedGuid(-1), "");
  q_.ClearGuidsForConversion();
  EXPECT_EQ(q_.RetrieveConvertedGuid(0), "");
}

// The bad text takes slot 0 as the nil GUID, which pushes the good GUID to slot 1 and makes the
// count 2, not 1.
TEST_F(QuillnetTest, ABadGuidTextStillTakesItsPlace) {
  q_.ClearGuidsForConversion();
  q_.AddGuidsForConversion("garbage");
  q_.AddGuidsForConversion("bf967aba-0de6-11d0-a285-00aa003049e2");
  EXPECT_EQ(q_.GuidCount(), 2);
  q_.ConvertGuids("\\\\DC1");
  EXPECT_EQ(q_.RetrieveConvertedGuid(0), "");
  EXPECT_EQ(q_.RetrieveConvertedGuid(1), "user");
}

// A failed ConvertGuids discards the earlier map instead of keeping it. Converting an empty batch
// then holds no map either.
TEST_F(QuillnetTest, AFailedConversionHoldsNoMap) {
  q_.ClearGuidsForConversion();
  q_.AddGuidsForConversion("bf967aba-0de6-11d0-a285-00aa003049e2");
  q_.ConvertGuids("\\\\DC1");
  ASSERT_EQ(q_.RetrieveConvertedGuid(0), "user");
  q_.ConvertGuids("\\\\WS1");  // bind fails
  EXPECT_EQ(q_.RetrieveConvertedGuid(0), "");
  q_.ClearGuidsForConversion();
  q_.ConvertGuids("\\\\DC1");  // an empty batch maps nothing
  EXPECT_EQ(q_.RetrieveConvertedGuid(0), "");
}

TEST_F(QuillnetTest, FullBatchOf250InOrderAndThe251stIsRefused) {
  // 250 schema attributes, of which every seventh is left out of the schema.
  std::string ldif(directory_samples::kCorpLdif);
  std::vector<std::string> guids;
  for (int i = 0; i < 251; ++i) {
    char guid[40];
    // For i = 10 this gives "a000000a-0000-4000-8000-000000000010". The skipped indexes are 3, 10,
    // 17 and so on, the ones where i % 7 == 3.
    std::snprintf(guid, sizeof guid, "%08x-0000-4000-8000-%012d", 0xA0000000u + i, i);
    guids.push_back(guid);
    if (i % 7 == 3) continue;
    ldif += "\ndn: CN=attr" + std::to_string(i) + ",CN=Schema,CN=Configuration,DC=corp,DC=example,DC=com\n"
            "objectClass: attributeSchema\nlDAPDisplayName: attr" + std::to_string(i) + "\nschemaIDGUID: " + guid + "\n";
  }
  WriteText(site_.root() / "directory" / "CORP.ldif", ldif);

  q_.ClearGuidsForConversion();
  // Indexes 0 to 249 fill the batch exactly. The 251st add returns false and the count stays at
  // 250.
  for (int i = 0; i < 250; ++i) EXPECT_TRUE(q_.AddGuidsForConversion(guids[i]));
  EXPECT_FALSE(q_.AddGuidsForConversion(guids[250]));
  EXPECT_EQ(q_.GuidCount(), 250);
  q_.ConvertGuids("\\\\DC1");
  for (int i = 0; i < 250; ++i)
    EXPECT_EQ(q_.RetrieveConvertedGuid(i), i % 7 == 3 ? "" : "attr" + std::to_string(i)) << i;
  EXPECT_EQ(q_.RetrieveConvertedGuid(250), "");
}

// Two objects converted against the same controller keep separate batches and maps, so each reads
// its own GUID at position 0.
TEST_F(QuillnetTest, ObjectsHaveTheirOwnBatches) {
  Quillnet other;
  q_.AddGuidsForConversion("bf967aba-0de6-11d0-a285-00aa003049e2");
  other.AddGuidsForConversion("bf9679c0-0de6-11d0-a285-00aa003049e2");
  q_.ConvertGuids("DC1");
  other.ConvertGuids("DC1");
  EXPECT_EQ(q_.RetrieveConvertedGuid(0), "user");
  EXPECT_EQ(other.RetrieveConvertedGuid(0), "member");
}

TEST_F(QuillnetTest, AMalformedDomainFileLeavesTheOtherDomainWorking) {
  WriteText(site_.root() / "directory" / "LAB.ldif", "dn: DC=lab\nobjectClass domainDNS\n");
  EXPECT_EQ(q_.DsGetFlatDCName("", "LAB"), "");
  EXPECT_EQ(q_.DsGetFlatDCName("", "CORP"), "\\\\DC1");
  EXPECT_EQ(q_.DsMapSchemaGuidToName("\\\\DC1", "bf967aba-0de6-11d0-a285-00aa003049e2"), "user");
  std::vector<platform::DirectoryProblem> problems;
  platform::LoadDirectory(&problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].line, 2);
}

}  // namespace
}  // namespace vardel
