// Vista records in the classic fields, Security accounts, and member names of classic
// account-management records.
#include "scanner/RecordShaping.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/directory/tests/SampleSite.h"
#include "tests/support/ScanSite.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

// Tests the functions that put Vista-style record values into classic EventRecord fields and
// choose an account name for Security records, and SecurityRecordNames, which rewrites member SIDs
// and directory GUID tokens in descriptions. Values gives a baseline logon record on SRV1 that
// each test changes in one field at a time, and kNoTexts supplies five empty insertion strings
// where the account is not under test. ShapingSettings is given as three flags, which in these
// tests control the audit types, the category and the account, in that order. The name tests build
// a temporary site with an accounts file or a registered directory object, and check that GUIDs
// the directory has already answered are served later without it.
VistaRecordValues Values() {
  VistaRecordValues v;
  v.DateTime = "8_24_2008_21_5_9";
  v.Source = "Security-Auditing";
  // In the cases below, bit 0x200000 gives Success Audit, bit 0x100000 gives Failure Audit, and
  // neither gives Information, whether or not 0x80000000 is set.
  v.KeywordsHi = 0x80200000u;
  v.LevelText = "Information";
  v.KeywordText = "Classic";
  v.OpcodeText = "Info";
  v.Task = " None ";
  v.EventID = 4624;
  v.AccountInfo = "None";
  v.Computer = "SRV1";
  v.Description = "An account was logged on.";
  return v;
}

// Five empty insertion strings, used where the account is not under test.
const std::array<std::string, 5> kNoTexts{};

TEST(ShapeVistaRecordTest, AuditKeywordsGiveTheClassicTypes) {
  ShapingSettings asf{true, false, false};
  VistaRecordValues v = Values();
  EXPECT_EQ(ShapeVistaRecord(v, "Security", asf, kNoTexts).TypeOfEvent, "Success Audit");
  v.KeywordsHi = 0xA00000u;
  EXPECT_EQ(ShapeVistaRecord(v, "Security", asf, kNoTexts).TypeOfEvent, "Success Audit");
  v.KeywordsHi = 0x900000u;
  EXPECT_EQ(ShapeVistaRecord(v, "Security", asf, kNoTexts).TypeOfEvent, "Failure Audit");
  v.KeywordsHi = 0x80100000u;
  EXPECT_EQ(ShapeVistaRecord(v, "Security", asf, kNoTexts).TypeOfEvent, "Failure Audit");
  v.KeywordsHi = 0x80000000u;
  EXPECT_EQ(ShapeVistaRecord(v, "Security", asf, kNoTexts).TypeOfEvent, "Information");
  v.KeywordsHi = 0x80200000u;
  // Audit types come only with the first flag and only for the Security log.
  EXPECT_EQ(ShapeVistaRecord(v, "Security", {}, kNoTexts).TypeOfEvent, "Information");
  EXPECT_EQ(ShapeVistaRecord(v, "System", asf, kNoTexts).TypeOfEvent, "Information");
}

TEST(ShapeVistaRecordTest, CategoryFromTaskKeywordsAndOpcode) {
  VistaRecordValues v = Values();
  // With the second flag, the trimmed Task, the keyword text and the opcode text are joined with
  // colons.
  EXPECT_EQ(ShapeVistaRecord(v, "System", {false, true, false}, kNoTexts).Category, "None:Classic:Info");
  EXPECT_EQ(ShapeVistaRecord(v, "Security", {false, true, false}, kNoTexts).Category, "None:Classic:Info");
  // On Security with the first flag also set, the raw Task stays the category, spaces included.
  EXPECT_EQ(ShapeVistaRecord(v, "Security", {true, true, false}, kNoTexts).Category, " None ");
  EXPECT_EQ(ShapeVistaRecord(v, "System", {}, kNoTexts).Category, " None ");
  v.KeywordText = std::string(300, 'k');
  // A 300-character keyword is cut so the whole category is 253 characters.
  EXPECT_EQ(ShapeVistaRecord(v, "System", {false, true, false}, kNoTexts).Category.size(), 253u);
}

TEST(ShapeVistaRecordTest, SecurityAccountOnlyWithTransformUser) {
  VistaRecordValues v = Values();
  std::array<std::string, 5> texts{"jsmith", "CORP", "-", "-", "-"};
  // Only the Security log with the third flag turns the first name and domain pair into
  // DOMAIN\name; otherwise the record's own AccountInfo stays.
  EXPECT_EQ(ShapeVistaRecord(v, "Security", {false, false, true}, texts).AccountInfo, "CORP\\jsmith");
  EXPECT_EQ(ShapeVistaRecord(v, "Security", {}, texts).AccountInfo, "None");
  EXPECT_EQ(ShapeVistaRecord(v, "System", {false, false, true}, texts).AccountInfo, "None");
  // The other fields are copied across unchanged.
  EventRecord r = ShapeVistaRecord(v, "System", {}, texts);
  EXPECT_EQ(r.DateTime, v.DateTime);
  EXPECT_EQ(r.Source, v.Source);
  EXPECT_EQ(r.EventID, 4624);
  EXPECT_EQ(r.Computer, "SRV1");
  EXPECT_EQ(r.Description, v.Description);
}

TEST(ShapeSecurityAccountTest, WhichPairWins) {
  struct Case {
    std::array<std::string, 5> values;
    std::int32_t id;
    const char* account;
  } cases[] = {
      {{"jsmith", "CORP", "-", "-", "-"}, 4720, "CORP\\jsmith"},
      {{"", "", "admin", "LAB", ""}, 4720, "LAB\\admin"},
      {{"jsmith", "CORP", "admin", "LAB", ""}, 4624, "CORP\\jsmith"},
      {{"jsmith", "CORP", "admin", "LAB", ""}, 4648, "CORP\\jsmith"},
      {{"jsmith", "CORP", "admin", "LAB", ""}, 4720, "LAB\\admin"},
      {{"jsmith", "CORP", "admin", "LAB", "NT AUTHORITY\\SYSTEM"}, 4624, "NT AUTHORITY\\SYSTEM"},
      {{"-", "CORP", "", "LAB", "-"}, 4624, "reader"},
  };
  // In the cases: for 4720 the second pair wins when it has a name, and otherwise the first pair
  // is used; for 4624 and 4648 the first pair wins; a fifth value that is neither empty nor "-"
  // beats both pairs; when no name is usable, the first argument is returned.
  for (const Case& c : cases) EXPECT_EQ(ShapeSecurityAccount("reader", c.values, c.id), c.account) << c.account;
}

TEST(SidLookupArgumentsTest, AuthorityAndSubauthorities) {
  SidArguments a;
  // 4294967295 does not fit a signed 32-bit subauthority and is stored as -1; the four parts after
  // the authority give count 5 and leave slot 5 zero.
  ASSERT_TRUE(SidLookupArguments("S-1-5-21-4294967295-8-9-1105", a));
  EXPECT_EQ(a.authority, 5);
  EXPECT_EQ(a.count, 5);
  EXPECT_EQ(a.subAuthorities[0], 21);
  EXPECT_EQ(a.subAuthorities[1], -1);
  EXPECT_EQ(a.subAuthorities[4], 1105);
  EXPECT_EQ(a.subAuthorities[5], 0);
  // Nine subauthorities are refused, and so are a non-number part and text without the S- form.
  EXPECT_FALSE(SidLookupArguments("S-1-5-1-2-3-4-5-6-7-8-9", a));
  EXPECT_FALSE(SidLookupArguments("S-1-5-x", a));
  EXPECT_FALSE(SidLookupArguments("1105", a));
}

TEST(SecurityRecordNamesTest, MemberSidBecomesTheAccountName) {
  testing_support::TempSite site("SCANHOST");
  // The accounts file maps the member SID to jsmith for the resolver to find.
  std::ofstream(site.AddComputer("SCANHOST") / "host.ini") << "[Host]\nDomain=CORP\n[Accounts]\n"
                                                              "S-1-5-21-7-8-9-1105=jsmith\n";
  platform::NetAdminControl netApi;
  platform::ComObject noDirectory;
  SecurityRecordNames names(netApi, noDirectory);
  std::string text = "Member Name: -\r\nMember ID: %{S-1-5-21-7-8-9-1105}\r\nTarget Account Name: Admins";
  // Event 632 with Member Name "-" gets the name looked up from the SID, given as SCANHOST\jsmith.
  std::string shaped = names.ResolveMemberNames(text, 632, "SRV1");
  EXPECT_EQ(shaped.substr(0, shaped.find('\r')), "Member Name: SCANHOST\\jsmith");
  // Event 640 is left unchanged.
  EXPECT_EQ(names.ResolveMemberNames(text, 640, "SRV1"), text);
  // A SID with no account leaves the text unchanged.
  EXPECT_EQ(names.ResolveMemberNames("Member Name: -\r\nMember ID: %{S-1-5-21-7-8-9-4242}", 632, "SRV1"),
            "Member Name: -\r\nMember ID: %{S-1-5-21-7-8-9-4242}");
  // A Member Name that is already filled in is not replaced.
  EXPECT_EQ(names.ResolveMemberNames("Member Name: x\r\nMember ID: %{S-1-5-21-7-8-9-1105}", 632, "SRV1"),
            "Member Name: x\r\nMember ID: %{S-1-5-21-7-8-9-1105}");

  EventRecord record;
  record.Category = " Account Management ";
  record.EventID = 636;
  record.Description = text;
  // Shape applies the same rewrite to a record in the Account Management category with event 636.
  names.Shape(record);
  EXPECT_EQ(record.Description, shaped);
}

TEST(SecurityRecordNamesTest, DirectoryGuidsBecomeSchemaNamesAskingOnce) {
  testing_support::TempSite site("VARDELHOST");
  directory_samples::WriteSampleSite(site.root());
  // Registers the directory library so the COM object below can be created.
  ASSERT_EQ(scan_test::RegSvr("/s " + std::string(VARDEL_BINARY_DIR) + "/lib/Quillnet.so"), 0);
  platform::NetAdminControl netApi;
  platform::ComObject directory;
  ASSERT_EQ(directory.Create("Quillnet.Quillnet"), platform::S_OK);
  SecurityRecordNames names(netApi, directory);
  const std::string member = "%{bf9679c0-0de6-11d0-a285-00aa003049e2}";
  const std::string unknown = "%{11111111-2222-3333-4444-555555555555}";
  std::string text = "Properties: " + member + " " + unknown + " " + member + " " + member + " %{unclosed";
  // A known GUID becomes its schema name, an unknown one becomes empty (hence the double space),
  // and a token without its closing brace is left as it is.
  EXPECT_EQ(names.ConvertDirectoryGuids(text, "DC1"), "Properties: member  member member %{unclosed");
  std::size_t learnt = names.KnownGuids();
  EXPECT_GT(learnt, 0u);

  // Known GUIDs, the unknown one included, need no directory any more.
  directory.Reset();
  EXPECT_EQ(names.ConvertDirectoryGuids(member + unknown, "DC1"), "member");
  // Served from what was learnt, so no GUID is added.
  EXPECT_EQ(names.KnownGuids(), learnt);
  EXPECT_EQ(names.ConvertDirectoryGuids("no tokens", "DC1"), "no tokens");
  std::string many;
  for (int i = 0; i < 251; ++i) many += member;
  // A text of 251 tokens comes back unchanged, though every token is known.
  EXPECT_EQ(names.ConvertDirectoryGuids(many, "DC1"), many);

  EventRecord record;
  record.Category = "Directory Service Access";
  record.Computer = "DC1";
  record.Description = "Object: " + member;
  // Shape converts GUIDs for a Directory Service Access record, asking the record's Computer.
  names.Shape(record);
  EXPECT_EQ(record.Description, "Object: member");
}

}  // namespace
}  // namespace vardel
