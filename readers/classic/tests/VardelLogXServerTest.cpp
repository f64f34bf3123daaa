// The control driven as its host drives it: created by ProgID, called by DISPID.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/com/ComObject.h"
#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

using namespace platform;

namespace {

// Runs the registration tool at REGSVR_PATH with the given arguments, its output and errors
// discarded, and returns the tool's exit code; a child that did not exit normally gives -1, so a
// test asserting 0 fails for it as well.
int RegSvr(const std::string& arguments) {
  std::string command = std::string(REGSVR_PATH) + " " + arguments + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test starts with the control's server registered silently and with TZ set to UTC, so the
// date texts expected below do not depend on the machine's zone; site is a member, so it is
// constructed before SetUp runs and lives until the test ends.
class VardelLogXServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // A failed registration aborts the test at once, since nothing can then be created by ProgID
    // or CLSID.
    ASSERT_EQ(RegSvr("/s " + std::string(VARDELLOGX_PATH)), 0);
  }
  testing_support::TempSite site;
};

}  // namespace

// Reads back the registration: the class key's display name, its MiscStatus text, apartment
// threading for the in-process server, and the ProgID mapping back to the same CLSID; it then
// unregisters and checks that creation by ProgID fails.
TEST_F(VardelLogXServerTest, RegistersAsAControl) {
  const std::string key = "CLSID\\{FB04BAB8-E0F5-4642-BFCC-E7C2005A97AD}";
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, key, ""), "VardelLogX Control");
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, key + "\\MiscStatus\\1", ""), "132497");
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, "VARDELLOGX.VardelLogXCtrl.1\\CLSID", ""),
            "{FB04BAB8-E0F5-4642-BFCC-E7C2005A97AD}");
  EXPECT_EQ(RegSvr("/u /s " + std::string(VARDELLOGX_PATH)), 0);
  ComObject gone;
  EXPECT_TRUE(FAILED(gone.Create("VARDELLOGX.VardelLogXCtrl.1")));
}

TEST_F(VardelLogXServerTest, ReadsALogByDispatchIdentifier) {
  for (int i = 1; i <= 2; ++i) {
    EventRecord r;
    r.source = "App";
    // The high bit is set on the identifier: 0x80000001 for the first record comes back as 1
    // below.
    r.eventId = 0x80000000u | static_cast<DWORD>(i);
    // The second record gets type 3, which has no text, so the second read below leaves the type
    // out value untouched.
    r.eventType = i == 1 ? EVENTLOG_ERROR_TYPE : 3;
    r.strings = {"s" + std::to_string(i)};
    // 1700000000 seconds is Tue Nov 14 22:13:20 2023 in UTC, the text checked for the first
    // record.
    r.timeWritten = r.timeGenerated = 1700000000;
    ASSERT_EQ(WriteEventRecord("", "Application", r), 0u);
  }
  ComObject reader;
  ASSERT_EQ(reader.Create("{FB04BAB8-E0F5-4642-BFCC-E7C2005A97AD}"), S_OK);
  Variant value;
  ASSERT_EQ(reader.Invoke(3, DISPATCH_PROPERTYGET, {}, &value), S_OK);  // RecordAccountInfo
  EXPECT_EQ(value, Variant(true));
  // The puts of DISPIDs 4 and 2 must succeed before method 20 is called.
  ASSERT_EQ(reader.Invoke(4, DISPATCH_PROPERTYPUT, {Variant(std::int32_t{0})}, nullptr), S_OK);
  ASSERT_EQ(reader.Invoke(2, DISPATCH_PROPERTYPUT, {Variant(std::int32_t{1})}, nullptr), S_OK);
  // Read-only properties refuse a value.
  EXPECT_EQ(reader.Invoke(6, DISPATCH_PROPERTYPUT, {Variant(std::int32_t{9})}, nullptr), CTL_E_SETNOTSUPPORTED);
  EXPECT_EQ(reader.Invoke(11, DISPATCH_PROPERTYPUT, {Variant(true)}, nullptr), CTL_E_SETNOTSUPPORTED);
  EXPECT_EQ(reader.Invoke(12, DISPATCH_PROPERTYPUT, {Variant(std::int32_t{1})}, nullptr), CTL_E_SETNOTSUPPORTED);

  // Method 20 returns true, after which property 6 reports 2, the number of records written above.
  ASSERT_EQ(reader.Invoke(20, DISPATCH_METHOD, {}, &value), S_OK);
  EXPECT_EQ(value, Variant(true));
  ASSERT_EQ(reader.Invoke(6, DISPATCH_PROPERTYGET, {}, &value), S_OK);
  EXPECT_EQ(value, Variant(std::int32_t{2}));

  // type starts as "keep" so that a record whose type has no text can be seen leaving the value as
  // it was.
  Variant when, source, type("keep"), category, id, account, computer, description;
  // next calls DISPID 22 with the eight values passed by reference, in the order of the out
  // parameters, and tells whether a record came back; it uses EXPECT rather than ASSERT because a
  // fatal assertion can only be used in a function returning void.
  auto next = [&] {
    Variant found;
    EXPECT_EQ(reader.Invoke(22, DISPATCH_METHOD,
                            {Variant::Ref(when), Variant::Ref(source), Variant::Ref(type), Variant::Ref(category),
                             Variant::Ref(id), Variant::Ref(account), Variant::Ref(computer), Variant::Ref(description)},
                            &found),
              S_OK);
    return found == Variant(true);
  };
  ASSERT_TRUE(next());
  EXPECT_EQ(when, Variant("Tue Nov 14 22:13:20 2023"));
  EXPECT_EQ(type, Variant("Error"));
  EXPECT_EQ(id, Variant(std::int32_t{1}));
  // With this setup the description is just the raw insertion string followed by "; ".
  EXPECT_EQ(description, Variant("s1; "));
  EXPECT_EQ(category, Variant("None"));
  EXPECT_EQ(account, Variant("None"));
  // Resetting type means the second record, of type 3, shows the value left alone rather than
  // "Error" carried over from the first record.
  type = Variant("keep");
  ASSERT_TRUE(next());
  EXPECT_EQ(type, Variant("keep"));
  EXPECT_EQ(id, Variant(std::int32_t{2}));
  // A third call returns false because only two records were written.
  EXPECT_FALSE(next());
  // After the walk has ended, property 5 reads 1.
  ASSERT_EQ(reader.Invoke(5, DISPATCH_PROPERTYGET, {}, &value), S_OK);
  EXPECT_EQ(value, Variant(std::int32_t{1}));
  // Out values must be references.
  EXPECT_EQ(reader.Invoke(22, DISPATCH_METHOD,
                          {Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant(), Variant()}, &value),
            DISP_E_TYPEMISMATCH);
  // Methods 23 and 24 answer 2 and 1 while the log is still open.
  ASSERT_EQ(reader.Invoke(23, DISPATCH_METHOD, {}, &value), S_OK);
  EXPECT_EQ(value, Variant(std::int32_t{2}));
  ASSERT_EQ(reader.Invoke(24, DISPATCH_METHOD, {}, &value), S_OK);
  EXPECT_EQ(value, Variant(std::int32_t{1}));
  // CloseLog is reached by name here, through the same dispatch table, and reports true.
  ASSERT_EQ(reader.Call("CloseLog", {}, &value), S_OK);
  EXPECT_EQ(value, Variant(true));
  // Name lookup ignores case: the lower-case name resolves to 22, the DISPID used by the walk
  // above.
  DISPID dispid = 0;
  EXPECT_EQ(reader.IdOf("viewnextlogrecord", &dispid), S_OK);
  EXPECT_EQ(dispid, 22);
}

// The host keeps the log handle (as the scanning engine caches it) and the control, in
// its own library, reads through it and leaves it open.
TEST_F(VardelLogXServerTest, ReadsThroughTheHostsHandle) {
  // Three System records with only a source and one string set; the control reads them through a
  // handle the test opens, not through one of its own.
  for (int i = 1; i <= 3; ++i) {
    EventRecord r;
    r.source = "App";
    r.strings = {"h" + std::to_string(i)};
    ASSERT_EQ(WriteEventRecord("", "System", r), 0u);
  }
  // The test owns this handle and is the one that closes it at the end.
  EventLogHandle handle = OpenEventLog("", "System");
  ASSERT_NE(handle, 0u);
  ComObject reader;
  ASSERT_EQ(reader.Create("VARDELLOGX.VardelLogXCtrl.1"), S_OK);
  // UseExternalHandle is put before LogHandle; the handle value is narrowed to the 32-bit integer
  // the property carries.
  ASSERT_EQ(reader.Put("UseExternalHandle", Variant(true)), S_OK);
  ASSERT_EQ(reader.Put("LogHandle", Variant(static_cast<std::int32_t>(handle))), S_OK);
  ASSERT_EQ(reader.Put("LogType", Variant(std::int32_t{2})), S_OK);
  // With lookups off, the descriptions are the raw strings, "h1; " and so on.
  ASSERT_EQ(reader.Put("LookupDescription", Variant(false)), S_OK);
  Variant value;
  ASSERT_EQ(reader.Call("OpenLog", {}, &value), S_OK);
  EXPECT_EQ(value, Variant(true));
  ASSERT_EQ(reader.Get("TotalLogEntries", &value), S_OK);
  // All three records are counted through the host's handle.
  EXPECT_EQ(value, Variant(std::int32_t{3}));
  Variant when, source, type, category, id, account, computer, description;
  std::vector<std::string> seen;
  for (;;) {
    Variant found;
    ASSERT_EQ(reader.Call("ViewNextLogRecord",
                          {Variant::Ref(when), Variant::Ref(source), Variant::Ref(type), Variant::Ref(category),
                           Variant::Ref(id), Variant::Ref(account), Variant::Ref(computer), Variant::Ref(description)},
                          &found),
              S_OK);
    // Any result other than true, not just false, ends the walk.
    if (!(found == Variant(true))) break;
    std::string text;
    description.Get(text);
    seen.push_back(text);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"h1; ", "h2; ", "h3; "}));
  ASSERT_EQ(reader.Call("CloseLog", {}, &value), S_OK);
  // The control is released before the handle is checked, so the checks below cover both CloseLog
  // and the control's destruction.
  reader.Reset();
  DWORD count = 0;
  // The handle still answers and still sees the three records; only the test closes it.
  EXPECT_TRUE(GetNumberOfEventLogRecords(handle, &count));
  EXPECT_EQ(count, 3u);
  EXPECT_TRUE(CloseEventLog(handle));
}

// The older reader class answers the calls of the configuration program's service log
// view under their numbers, newest record first, and nothing else.
TEST_F(VardelLogXServerTest, OlderReaderReadsByItsOwnNumbers) {
  // Two Application records from "Vardel Service"; from the base 1136444889, the first is written
  // at 07:08:10 and the second, which is read first below, at 07:08:11.
  for (int i = 1; i <= 2; ++i) {
    EventRecord r;
    r.source = "Vardel Service";
    r.eventId = 1;
    r.eventType = i == 1 ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE;
    // The first record's string holds a CRLF, which the description below keeps as written.
    r.strings = {i == 1 ? "first\r\nline two" : "second"};
    r.timeWritten = r.timeGenerated = 1136444889 + i;  // 5 January 2006 07:08:10 UTC and on
    ASSERT_EQ(WriteEventRecord("", "Application", r), 0u);
  }
  // The older class is registered under its own CLSID and display name by the registration SetUp
  // performed.
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, "CLSID\\{40A32985-0ADA-11D3-BBB4-0080C895A6E2}", ""),
            "Vardel Event Log Reader");
  ComObject reader;
  ASSERT_EQ(reader.Create("{40A32985-0ADA-11D3-BBB4-0080C895A6E2}"), S_OK);
  // Puts by DISPID, in the order listed; the streamed id names whichever one fails.
  const std::pair<DISPID, Variant> puts[] = {{1, Variant("\\\\VARDELHOST")}, {2, Variant(std::int32_t{1})},
                                             {4, Variant(false)}, {10, Variant(true)}, {9, Variant(false)},
                                             {3, Variant(false)}, {8, Variant(false)}};
  for (const auto& [id, value] : puts) EXPECT_EQ(reader.Invoke(id, DISPATCH_PROPERTYPUT, {value}), S_OK) << id;
  Variant value;
  // Method 15 must return true before any record is read; property 5 is put only after it.
  ASSERT_EQ(reader.Invoke(15, DISPATCH_METHOD, {}, &value), S_OK);
  ASSERT_EQ(value, Variant(true));
  EXPECT_EQ(reader.Invoke(5, DISPATCH_PROPERTYPUT, {Variant(std::int32_t{1})}), S_OK);
  Variant when, source, type, category, id, account, computer, description;
  auto next = [&] {
    Variant found;
    // DISPID 17 takes the same eight out references that DISPID 22 takes on the newer control.
    EXPECT_EQ(reader.Invoke(17, DISPATCH_METHOD,
                            {Variant::Ref(when), Variant::Ref(source), Variant::Ref(type), Variant::Ref(category),
                             Variant::Ref(id), Variant::Ref(account), Variant::Ref(computer), Variant::Ref(description)},
                            &found),
              S_OK);
    return found == Variant(true);
  };
  // The newest record, stamped 1136444889 + 2 = 1136444891, comes first.
  ASSERT_TRUE(next());
  EXPECT_EQ(when, Variant("Thu Jan 05 07:08:11 2006"));  // the day in two digits
  EXPECT_EQ(source, Variant("Vardel Service"));
  EXPECT_EQ(type, Variant("Information"));
  EXPECT_EQ(description, Variant("second; "));
  ASSERT_TRUE(next());
  EXPECT_EQ(type, Variant("Error"));
  EXPECT_EQ(description, Variant("first\r\nline two; "));
  EXPECT_FALSE(next());
  EXPECT_EQ(reader.Invoke(16, DISPATCH_METHOD, {}, &value), S_OK);
  // Only the numbers the view uses are answered.
  for (DISPID unused : {6, 7, 11, 12, 13, 14, 20, 22})
    EXPECT_EQ(reader.Invoke(unused, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &value), DISP_E_MEMBERNOTFOUND)
        << unused;
  // DISPID 1 accepted a put above, yet a get of it is refused: the class answers only the calls
  // the view makes.
  EXPECT_EQ(reader.Invoke(1, DISPATCH_PROPERTYGET, {}, &value), DISP_E_MEMBERNOTFOUND);
}
