/*
 * These tests check how keeper settings are loaded from the registry: which values are taken as
 * written, which are derived or raised, and what goes to the report sink. Each test makes a fresh
 * temporary site and registry and writes Typical(), possibly altered. It then calls
 * LoadKeeperSettings with a Reports sink and checks both the settings returned and each (text,
 * type) report in order.
 */
#include "service/KeeperSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "config/Settings.h"
#include "tests/support/TempSite.h"

using namespace vardel;

namespace {

struct Reports {
  std::vector<std::pair<std::string, std::int16_t>> written;
  SettingsReport Sink() {
    // The lambda captures this, so the Reports object must outlive the loader call that uses the
    // sink.
    return [this](const std::string& text, std::int16_t type) { written.emplace_back(text, type); };
  }
};

void WriteSettings(Reghack& registry, const std::map<std::string, RegValue>& values) {
  registry.CreateNewKey(kSettingsKey, platform::HKEY_LOCAL_MACHINE);
  for (const auto& [name, value] : values) {
    // Numbers are stored with value type 4 and texts with type 1.
    registry.SetKeyValue(kSettingsKey, name, value, value.IsNumber() ? 4 : 1);
  }
}

std::map<std::string, RegValue> Typical() {
  // PingTimeout 0 and PingSensitivity -5 are out of range. The first test expects them read back
  // as 1000 and 3, with no report.
  return {{"ConfigMDBPath", "C:\\Vardel\\config.mdb"}, {"CPURestFactor", 1000}, {"NumProcesses", 3},
          {"PriorRecordLimit", 1000}, {"PingTimeout", 0},   {"PingTest", 2},
          {"PingSensitivity", -5},    {"PingNotification", "Admins"}, {"CacheHandles", 2},
          {"ScannerEXE", "C:\\Vardel\\VardelSweep.exe"}, {"NotifyEXE", "C:\\Vardel\\VardelCourier.exe"},
          {"TurboScan", 0}};
}

}  // namespace

TEST(KeeperSettingsTest, ReadsDefaultsAndDerivedValues) {
  testing_support::TempSite site;
  Reghack registry;
  WriteSettings(registry, Typical());
  Reports reports;
  auto s = LoadKeeperSettings(registry, reports.Sink());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->ConfigMDBPath, "C:\\Vardel\\config.mdb");
  // LoopRest is CPURestFactor divided by 4: 1000 gives 250, and in the next test the raised factor
  // 4 gives 1.
  EXPECT_EQ(s->LoopRest, 250);
  EXPECT_EQ(s->NumProcesses, 3);
  EXPECT_EQ(s->PingTimeout, 1000);
  EXPECT_EQ(s->PingSensitivity, 3);
  EXPECT_TRUE(s->PingTest);
  // CacheHandles 2 reads as false; the next test shows 1 reads as true.
  EXPECT_FALSE(s->CacheHandles);
  EXPECT_EQ(s->PingNotification, "Admins");
  EXPECT_EQ(s->NotifyEXE, "C:\\Vardel\\VardelCourier.exe");
  EXPECT_FALSE(s->TurboScan);
  EXPECT_TRUE(reports.written.empty());
}

TEST(KeeperSettingsTest, SmallRestFactorsAndEngineCountsAreRaisedWithAWarning) {
  testing_support::TempSite site;
  Reghack registry;
  auto values = Typical();
  values["CPURestFactor"] = 3;
  values["NumProcesses"] = 0;
  values["CacheHandles"] = 1;
  values["TurboScan"] = 1;
  WriteSettings(registry, values);
  Reports reports;
  auto s = LoadKeeperSettings(registry, reports.Sink());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->CPURestFactor, 4);
  EXPECT_EQ(s->LoopRest, 1);
  EXPECT_EQ(s->NumProcesses, 1);
  EXPECT_TRUE(s->CacheHandles);
  EXPECT_TRUE(s->TurboScan);
  // Three reports are expected: two warnings (type 2) for raising the rest factor and the engine
  // count, then the TurboScan text as type 3.
  ASSERT_EQ(reports.written.size(), 3u);
  EXPECT_EQ(reports.written[0].second, 2);
  EXPECT_EQ(reports.written[1].second, 2);
  EXPECT_EQ(reports.written[2], std::make_pair(std::string(kTurboScanText), std::int16_t{3}));
}

TEST(KeeperSettingsTest, AnAbsentOrBadNumberStopsTheReadingWithAnError) {
  for (const char* name : {"CPURestFactor", "NumProcesses", "PingSensitivity", "CacheHandles", "TurboScan"}) {
    testing_support::TempSite site;
    Reghack registry;
    auto values = Typical();
    values.erase(name);
    // NumProcesses is given text instead of being left out, so the loop covers a malformed number
    // as well as absent ones.
    if (std::string(name) == "NumProcesses") values[name] = "three";
    WriteSettings(registry, values);
    Reports reports;
    EXPECT_FALSE(LoadKeeperSettings(registry, reports.Sink())) << name;
    // Each failure gives exactly one error report (type 1) that names the value and contains a
    // tab.
    ASSERT_EQ(reports.written.size(), 1u) << name;
    EXPECT_EQ(reports.written[0].second, 1);
    EXPECT_NE(reports.written[0].first.find(name), std::string::npos);
    EXPECT_NE(reports.written[0].first.find('\t'), std::string::npos);
  }
}
