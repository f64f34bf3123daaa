/*
 * Checks the settings table and the Settings reader built on Reghack. Each named value has a
 * registry type and a group, and DWORD values may carry an inclusive range. Stored text becomes
 * numbers and flags through several readers that differ on absent or odd input. Separate helpers,
 * tested without the registry, derive effective values, rest waits and dialog encodings from
 * stored numbers.
 */
#include "config/Settings.h"

#include <gtest/gtest.h>

#include "tests/support/TempSite.h"

using namespace vardel;

TEST(SettingsTest, TableHoldsEveryValueWithItsType) {
  struct Case {
    const char* name;
    DWORD type;
    SettingGroup group;
  } cases[] = {
      {"ConfigMDBPath", platform::REG_SZ, SettingGroup::Installation},
      {"AppPath", platform::REG_SZ, SettingGroup::Installation},
      {"PingSensitivity", platform::REG_DWORD, SettingGroup::Installation},
      {"CPURestFactor", platform::REG_DWORD, SettingGroup::Preference},
      {"operationhours6", platform::REG_DWORD, SettingGroup::Preference},
      {"PingNotification", platform::REG_SZ, SettingGroup::Preference},
      {"Created", platform::REG_SZ, SettingGroup::ProgramState},
      {"ComputerEnum", platform::REG_DWORD, SettingGroup::ProgramState},
      {"LastDBUpdate", platform::REG_SZ, SettingGroup::Signal},
      {"ProcessStop", platform::REG_DWORD, SettingGroup::Signal},
  };
  for (const auto& c : cases) {
    // Lookup ignores case, so operationhours6 finds its entry.
    const SettingInfo* setting = FindSetting(c.name);
    ASSERT_NE(setting, nullptr) << c.name;
    EXPECT_EQ(setting->type, c.type) << c.name;
    EXPECT_EQ(setting->group, c.group) << c.name;
  }
  EXPECT_EQ(FindSetting("NoSuchValue"), nullptr);
  // The table has 53 entries, and every DWORD entry's firstNumber lies within its own range.
  EXPECT_EQ(SettingsTable().size(), 53u);
  for (const auto& setting : SettingsTable()) {
    if (setting.type == platform::REG_DWORD) {
      EXPECT_TRUE(InRange(setting, setting.firstNumber)) << setting.name << " starts out of range";
    }
  }
}

TEST(SettingsTest, EveryValueAbsentReadsEmptyOrZero) {
  testing_support::TempSite site("HOMEPC");
  Reghack reg;
  ASSERT_EQ(reg.CreateNewKey(kSettingsKey, platform::HKEY_LOCAL_MACHINE), 1);
  // Only the key exists; no value is stored yet.
  Settings settings(reg);
  for (const auto& setting : SettingsTable()) {
    if (setting.type == platform::REG_SZ) {
      EXPECT_EQ(settings.Text(setting.name), "") << setting.name;
    } else {
      // For an absent value, Number returns nothing, NotifierSettingNumber gives 0 and a flag
      // reads off.
      EXPECT_EQ(settings.Number(setting.name), std::nullopt) << setting.name << ": the conversion fails";
      EXPECT_EQ(NotifierSettingNumber(reg.GetKeyValue(kSettingsKey, setting.name)), 0) << setting.name;
      EXPECT_FALSE(settings.Flag(setting.name, FlagRule::OnWhenNotZero)) << setting.name;
    }
  }
}

TEST(SettingsTest, EveryRangeHasItsEdges) {
  for (const auto& setting : SettingsTable()) {
    if (setting.type != platform::REG_DWORD || !setting.ranged) continue;
    EXPECT_TRUE(InRange(setting, setting.minimum)) << setting.name;
    EXPECT_TRUE(InRange(setting, setting.maximum)) << setting.name;
    // Ranges include both ends: minimum - 1 and maximum + 1 fall outside.
    EXPECT_FALSE(InRange(setting, setting.minimum - 1)) << setting.name;
    EXPECT_FALSE(InRange(setting, setting.maximum + 1)) << setting.name;
  }
}

TEST(SettingsTest, RangesOfThePreferences) {
  struct Case {
    const char* name;
    std::int64_t below, lowest, highest, above;
  } cases[] = {
      {"CPURestFactor", 3, 4, 25000, 25001},     {"NumProcesses", 0, 1, 60, 61},
      {"PriorRecordLimit", 99, 100, 9999, 10000}, {"PingTimeout", 99, 100, 9999, 10000},
      {"AlarmFloodLimit", 4, 5, 9999, 10000},    {"AlarmFloodWindow", 4, 5, 9999, 10000},
      {"FloodExpiration", 59, 60, 90000, 90001}, {"SMTPPort", 0, 1, 65535, 65536},
      {"ModemDisconnect", 19, 20, 300, 301},     {"SyslogPort", 0, 1, 59999, 60000},
      {"FloodControlMask", -1, 0, 31, 32},       {"ComputerEnum", -1, 0, 2, 3},
  };
  // Each row gives the first value outside, the two inclusive edges and the next value outside;
  // CPURestFactor, for example, accepts 4 to 25000.
  for (const auto& c : cases) {
    const SettingInfo* setting = FindSetting(c.name);
    ASSERT_NE(setting, nullptr);
    EXPECT_FALSE(InRange(*setting, c.below)) << c.name;
    EXPECT_TRUE(InRange(*setting, c.lowest)) << c.name;
    EXPECT_TRUE(InRange(*setting, c.highest)) << c.name;
    EXPECT_FALSE(InRange(*setting, c.above)) << c.name;
  }
}

TEST(SettingsTest, AbsentAndOddValuesAsEachReaderTakesThem) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> number;
    std::int32_t notifier;
    bool onWhenOne, onWhenNotZero;
  } cases[] = {
      {"", std::nullopt, 0, false, false},   {"abc", std::nullopt, 0, false, false},
      {"0", 0, 0, false, false},             {"1", 1, 1, true, true},
      {"2", 2, 2, false, true},              {"-1", -1, -1, false, true},
      {"4294967295", -1, -1, false, true},   {"12x", std::nullopt, 0, false, false},
  };
  // SettingNumber wraps 4294967295 to -1 and gives nothing for empty text or partly numeric text
  // such as 12x; NotifierSettingNumber turns those into 0. OnWhenOne is on only for 1, and
  // OnWhenNotZero for any number except 0.
  for (const auto& c : cases) {
    EXPECT_EQ(SettingNumber(c.text), c.number) << c.text;
    EXPECT_EQ(NotifierSettingNumber(c.text), c.notifier) << c.text;
    EXPECT_EQ(FlagIsOn(c.text, FlagRule::OnWhenOne), c.onWhenOne) << c.text;
    EXPECT_EQ(FlagIsOn(c.text, FlagRule::OnWhenNotZero), c.onWhenNotZero) << c.text;
  }
}

TEST(SettingsTest, ReplacementsForAbsentOrOutOfRangeValues) {
  struct PingCase {
    std::int32_t stored, timeout, sensitivity;
  } pings[] = {{0, 1000, 3}, {-5, -5, 3}, {1, 1, 1}, {250, 250, 250}};
  // A stored timeout of 0 becomes 1000, but -5 is kept. Sensitivity 0 or -5 becomes 3. The values
  // 1 and 250 pass through both unchanged.
  for (const auto& c : pings) {
    EXPECT_EQ(EffectivePingTimeout(c.stored), c.timeout) << c.stored;
    EXPECT_EQ(EffectivePingSensitivity(c.stored), c.sensitivity) << c.stored;
  }
  struct EngineCase {
    const char* path;
    std::optional<std::int32_t> factor;
    bool usable;
  } engines[] = {{"", 1000, false}, {"/x/Vardel.mdb", 0, false}, {"/x/Vardel.mdb", std::nullopt, false},
                 {"/x/Vardel.mdb", 4, true}};
  // The engine settings need a non-empty path and a factor that is present and not 0.
  for (const auto& c : engines) EXPECT_EQ(EngineSettingsUsable(c.path, c.factor), c.usable);
  struct PortCase {
    std::optional<DWORD> port;
    bool accepted;
  } ports[] = {{std::nullopt, false}, {514, true}, {60000, true}, {60001, false}};
  // The relay refuses an absent port and accepts 60000, even though the SyslogPort range stops at
  // 59999.
  for (const auto& c : ports) EXPECT_EQ(RelayAcceptsSyslogPort(c.port), c.accepted);
  EXPECT_FALSE(InRange(*FindSetting("SyslogPort"), 60000));
}

TEST(SettingsTest, WaitsDerivedFromCPURestFactor) {
  struct Case {
    std::int32_t v;
    bool turbo;
    RestWaits waits;
  } cases[] = {
      {10000, false, {2500, 4, 2500, 2500, 10000, 10, 2500, 125, 2500}},
      {10000, true, {2500, 4, 2500, 2500, 10000, 0, 2500, 125, 2500}},
      {999, false, {249, 4, 249, 249, 999, 1, 249, 12, 250}},
      {7, false, {1, 7, 1, 1, 7, 1, 1, 0, 250}},
      {25000, false, {6250, 4, 6250, 6250, 25000, 25, 6250, 312, 6250}},
  };
  // For 10000, the row, service pass, scanner pass, notifier pass and engine idle waits are
  // 10000/4 = 2500. The job wait is 10000 and the record wait 10000/1000 = 10, or 0 in turbo. The
  // inner notifier wait is 10000/80 = 125. The record wait stays at least 1 and the engine idle
  // wait at least 250, so 999 gives 1 and 250.
  for (const auto& c : cases) {
    RestWaits w = RestWaitsFor(c.v, c.turbo);
    EXPECT_EQ(w.serviceRowWait, c.waits.serviceRowWait) << c.v;
    EXPECT_EQ(w.servicePassWaitCount, c.waits.servicePassWaitCount) << c.v;
    EXPECT_EQ(w.servicePassWait, c.waits.servicePassWait) << c.v;
    EXPECT_EQ(w.scannerPassWait, c.waits.scannerPassWait) << c.v;
    EXPECT_EQ(w.scannerJobWait, c.waits.scannerJobWait) << c.v;
    EXPECT_EQ(w.scannerRecordWait, c.waits.scannerRecordWait) << c.v;
    EXPECT_EQ(w.notifierPassWait, c.waits.notifierPassWait) << c.v;
    EXPECT_EQ(w.notifierInnerWait, c.waits.notifierInnerWait) << c.v;
    EXPECT_EQ(w.engineIdleWait, c.waits.engineIdleWait) << c.v;
  }
  // A factor of 3, below the range minimum of 4, gives a pass count of 0.
  EXPECT_EQ(RestWaitsFor(3, false).servicePassWaitCount, 0);
}

TEST(SettingsTest, DialogEncodings) {
  // The slider holds the factor negated. Flood expiration is stored in seconds, so 15 minutes is
  // 900, and it reads back as whole minutes, so 90 seconds is 1. The mailslot value is the inverse
  // of its check box.
  EXPECT_EQ(CPURestFactorFromSlider(-10000), 10000);
  EXPECT_EQ(SliderFromCPURestFactor(4), -4);
  EXPECT_EQ(FloodExpirationFromMinutes(15), 900);
  EXPECT_EQ(FloodExpirationMinutes(90), 1);
  EXPECT_EQ(FloodExpirationMinutes(90000), 1500);
  EXPECT_EQ(DisableMailslotsFromCheckBox(true), 0);
  EXPECT_EQ(DisableMailslotsFromCheckBox(false), 1);
  EXPECT_EQ(StatisticsValueName("SRV11", StatisticsValue::LastCheck), "SRV11_LastCheck");
  EXPECT_EQ(StatisticsValueName("SRV11", StatisticsValue::ScanTime), "SRV11_ScanTime");
}

TEST(SettingsTest, ReadsTheRegistryAsTheProgramsDo) {
  testing_support::TempSite site("HOMEPC");
  Reghack reg;
  Settings settings(reg);
  // Write returns false while the settings key is missing.
  EXPECT_FALSE(settings.Write("CPURestFactor", 10000)) << "the key does not exist yet: the write says so";
  EXPECT_EQ(settings.Number("CPURestFactor"), std::nullopt);
  ASSERT_EQ(reg.CreateNewKey(kSettingsKey, platform::HKEY_LOCAL_MACHINE), 1);
  ASSERT_EQ(reg.CreateNewKey(kAppPathKey, platform::HKEY_LOCAL_MACHINE), 1);
  // A DWORD setting given as text is stored as a number.
  EXPECT_TRUE(settings.Write("CPURestFactor", "10000"));
  EXPECT_TRUE(settings.Write("SMTPServer", "mail.example.com"));
  EXPECT_TRUE(settings.Write("TurboScan", 2));
  EXPECT_TRUE(settings.Write("AppPath", "/opt/vardel/bin"));
  EXPECT_EQ(settings.Number("CPURestFactor"), 10000);
  EXPECT_EQ(reg.GetKeyValue(kSettingsKey, "CPURestFactor"), "10000") << "stored as a number";
  EXPECT_EQ(settings.Text("SMTPServer"), "mail.example.com");
  EXPECT_EQ(settings.Text("AppPath"), "/opt/vardel/bin");
  // AppPath lives under its own key, not the settings key.
  EXPECT_EQ(reg.GetKeyValue(kSettingsKey, "AppPath"), "");
  // A TurboScan of 2 is off under OnWhenOne but on under OnWhenNotZero.
  EXPECT_FALSE(settings.Flag("TurboScan", FlagRule::OnWhenOne));
  EXPECT_TRUE(settings.Flag("TurboScan", FlagRule::OnWhenNotZero));
  EXPECT_EQ(settings.Number("PingTimeout"), std::nullopt);
  EXPECT_EQ(settings.NotifierNumber("CPURestFactor"), 10000);
  EXPECT_EQ(settings.NotifierNumber("PingTimeout"), 0) << "absent";
  EXPECT_EQ(settings.NotifierNumber("SMTPServer"), 0) << "no number";
  EXPECT_EQ(settings.Text("PingNotification"), "");
  // The second argument adds the sentence saying the other settings were saved.
  EXPECT_EQ(UnsavedSettingsText({"OUName", "OUPath"}, true),
            "These settings could not be saved: OUName, OUPath.  The other settings were saved.");
  EXPECT_EQ(UnsavedSettingsText({"LastUpgradeCheck"}, false), "These settings could not be saved: LastUpgradeCheck.");
}
