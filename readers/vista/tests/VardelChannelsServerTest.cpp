// The reader driven as its callers drive it: created by ProgID, called by DISPID.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/com/ComObject.h"
#include "platform/registry/Registry.h"
#include "tests/support/SampleLogs.h"
#include "tests/support/TempSite.h"

using namespace platform;

namespace {

namespace fs = std::filesystem;

// The sample log that the channel test copies. The test is skipped when the file is absent.
const fs::path kVista = fs::path(VARDEL_TESTDATA_DIR) / "evtx/fox-it-dissect.eventlog/TestLogX.evtx";
// The class identifier that the server registers under HKEY_CLASSES_ROOT.
const std::string kClsid = "{263E8E38-EA25-4F0E-B746-C8CFFC7CD3FE}";

// Runs the registration tool with all its output discarded. Returns its exit code, or -1 when it
// did not exit normally, such as when killed by a signal.
int RegSvr(const std::string& arguments) {
  const std::string command = std::string(REGSVR_PATH) + " " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class VardelChannelsServerTest : public testing::Test {
 protected:
  // Every test first registers the server silently, and a failure ends the test.
  void SetUp() override { ASSERT_EQ(RegSvr("/s " + std::string(VARDELCHANNELS_PATH)), 0); }
  testing_support::TempSite site_;
};

TEST_F(VardelChannelsServerTest, RegistersItsClass) {
  const std::string key = "CLSID\\" + kClsid;
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, key, ""), "WinEVTReader Class");
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, key, "AppID"), "{786F45F2-453E-4C30-B559-13296BB09E86}");
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, "VardelChannels.WinEVTReader\\CurVer", ""),
            "VardelChannels.WinEVTReader.1");
  // After unregistering, creating the object by ProgID must fail.
  EXPECT_EQ(RegSvr("/u /s " + std::string(VARDELCHANNELS_PATH)), 0);
  ComObject gone;
  EXPECT_TRUE(FAILED(gone.Create("VardelChannels.WinEVTReader")));
}

TEST_F(VardelChannelsServerTest, ReadsAChannelByDispatchIdentifier) {
  if (!fs::exists(kVista)) GTEST_SKIP() << testing_support::MissingSampleLogs(kVista);
  const auto host = site_.AddComputer("DC1");
  fs::create_directories(host / "logs");
  fs::copy_file(kVista, host / "logs" / "TestLogX.evtx");

  ComObject reader;
  ASSERT_EQ(reader.Create("VardelChannels.WinEVTReader"), S_OK);
  Variant value;
  // Property 6 defaults to -1 (true). Setting it to 0 makes the first record read the oldest one.
  ASSERT_EQ(reader.Invoke(6, DISPATCH_PROPERTYGET, {}, &value), S_OK);  // SeekMostRecent
  EXPECT_EQ(value, Variant(std::int16_t{-1}));
  ASSERT_EQ(reader.Invoke(6, DISPATCH_PROPERTYPUT, {Variant(std::int16_t{0})}, nullptr), S_OK);
  // The server name is given with its leading backslashes, which SetServerName strips.
  ASSERT_EQ(reader.Invoke(1, DISPATCH_PROPERTYPUT, {Variant("\\\\DC1")}, nullptr), S_OK);
  ASSERT_EQ(reader.Invoke(3, DISPATCH_PROPERTYPUT, {Variant("TestLogX")}, nullptr), S_OK);
  ASSERT_EQ(reader.Invoke(8, DISPATCH_METHOD, {}, &value), S_OK);  // OpenLog
  EXPECT_EQ(value, Variant(std::int16_t{-1}));
  std::vector<Variant> paths;
  for (const char* p : {"Event/System/TimeCreated/@SystemTime", "Event/System/Provider/@Name", "Event/System/Level",
                        "Event/System/Keywords", "Event/System/Task", "Event/System/EventID",
                        "Event/System/Security/@UserID", "Event/System/Computer", "Event/System/Opcode",
                        "Event/System/EventRecordID"})
    paths.emplace_back(p);
  // The ten paths go in the order that ViewNextLogRecordXML indexes its values.
  ASSERT_EQ(reader.Invoke(22, DISPATCH_METHOD, paths, &value), S_OK);  // InitRC
  EXPECT_EQ(value, Variant(std::int16_t{-1}));

  // The fifteen by-reference outputs follow VistaRecord's field order, so index 2 is Source and
  // index 11 is EventID.
  Variant out[15];
  std::vector<Variant> refs;
  for (Variant& v : out) refs.push_back(Variant::Ref(v));
  ASSERT_EQ(reader.Invoke(10, DISPATCH_METHOD, refs, &value), S_OK);  // ViewNextLogRecordXML
  EXPECT_EQ(value, Variant(std::int16_t{-1}));
  EXPECT_EQ(out[2], Variant("TestAppX"));                           // Source
  EXPECT_EQ(out[3], Variant(std::int32_t{4}));                      // Level
  EXPECT_EQ(out[4], Variant(std::int32_t{0x800000}));               // KeywordsHi
  EXPECT_EQ(out[11], Variant(std::int32_t{1}));                     // EventID
  // A record without a user SID gives "None".
  EXPECT_EQ(out[12], Variant("None"));                              // AccountInfo
  EXPECT_EQ(out[13], Variant("DESKTOP-PJOQLJS"));                   // Computer
  ASSERT_EQ(reader.Invoke(23, DISPATCH_PROPERTYGET, {}, &value), S_OK);  // CurrentRecordNumber
  // Reading forward, the first record's number is 1, out of five entries in the sample.
  EXPECT_EQ(value, Variant(std::int32_t{1}));
  ASSERT_EQ(reader.Invoke(26, DISPATCH_PROPERTYGET, {}, &value), S_OK);  // TotalLogEntries
  EXPECT_EQ(value, Variant(std::int32_t{5}));
  ASSERT_EQ(reader.Invoke(9, DISPATCH_METHOD, {}, &value), S_OK);  // CloseLog
  EXPECT_EQ(value, Variant(std::int16_t{-1}));
}

}  // namespace
