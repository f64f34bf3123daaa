/*
 * Checks LoadNotifierSettings against values written directly to the settings registry key. Every
 * stored value is read into NotifierSettings, the pass and short rests are derived from
 * CPURestFactor, and Usable decides whether an engine may start. The helpers write DWORD and text
 * values under HKEY_LOCAL_MACHINE at kSettingsKey, which is the key the loader reads.
 */
#include "notifier/NotifierSettings.h"

#include <gtest/gtest.h>

#include "config/Settings.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

using namespace vardel;

namespace {

void SetNumber(std::string_view name, platform::DWORD value) {
  platform::RegSetDword("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, name, value);
}
void SetText(std::string_view name, std::string_view value) {
  platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, name, value);
}

}  // namespace

TEST(NotifierSettingsTest, ReadsEveryValueAndDerivesTheRests) {
  testing_support::TempSite site;
  SetText("ConfigMDBPath", "C:\\Vardel\\Vardel.mdb");
  SetNumber("CPURestFactor", 1000);
  SetText("SMTPServer", "127.0.0.1");
  SetNumber("SMTPPort", 2525);
  SetText("NotifySenderEmail", "vardel@corp.example");
  SetNumber("DataModemIndex", 2);
  SetNumber("ModemDisconnect", 20);
  SetNumber("DisableMailslots", 2);  // only 1 is on
  SetNumber("UseRFC3164", 1);
  SetNumber("UseFloodControl", 1);
  SetNumber("AlarmFloodLimit", 5);
  SetNumber("AlarmFloodWindow", 60);
  SetNumber("FloodExpiration", 300);
  SetNumber("FloodControlMask", 1);
  SetNumber("UseOperationHours", 1);
  SetNumber("OperationHours1", 1);
  SetNumber("OperationHours2", 0x80000000u);
  Reghack registry;
  NotifierSettings s = LoadNotifierSettings(registry);
  EXPECT_TRUE(s.Usable());
  EXPECT_EQ(s.ConfigMDBPath, "C:\\Vardel\\Vardel.mdb");
  // A CPURestFactor of 1000 gives a 250 ms pass rest and a short rest of 12.
  EXPECT_EQ(s.PassRest(), 250);
  EXPECT_EQ(s.ShortRest(), 12);
  // A bare IP address in SMTPServer sets SMTPServerIsAddress.
  EXPECT_TRUE(s.SMTPServerIsAddress);
  EXPECT_EQ(s.SMTPPort, 2525);
  EXPECT_EQ(s.DataModemIndex, 2);
  EXPECT_EQ(s.ModemDisconnect, 20);
  EXPECT_FALSE(s.DisableMailslots);
  EXPECT_TRUE(s.UseRFC3164);
  EXPECT_TRUE(s.Flood.UseFloodControl);
  EXPECT_EQ(s.Flood.AlarmFloodLimit, 5);
  EXPECT_EQ(s.Flood.FloodControlMask, 1);
  // Sunday 00:00-00:59 and the last cell of the second value only.
  EXPECT_EQ(s.OperationHours.count(), 2u);
  // OperationHours1 = 1 sets cell 0, and OperationHours2 = 0x80000000 sets cell 63. So each value
  // fills 32 cells, with the second starting at cell 32.
  EXPECT_TRUE(s.OperationHours.test(0));
  EXPECT_TRUE(s.OperationHours.test(63));
}

TEST(NotifierSettingsTest, MissingValuesReadAsZeroAndMakeTheEngineUnusable) {
  testing_support::TempSite site;
  const struct {
    int rest;
    int pass, shortRest;
  } rests[] = {{1, 0, 0}, {3, 0, 0}, {1000, 250, 12}, {79, 19, 0}};
  for (const auto& r : rests) {
    NotifierSettings s;
    s.CPURestFactor = r.rest;
    EXPECT_EQ(s.PassRest(), r.pass);
    EXPECT_EQ(s.ShortRest(), r.shortRest);
  }
  Reghack registry;
  NotifierSettings s = LoadNotifierSettings(registry);
  EXPECT_FALSE(s.Usable());
  // With no hour values stored, all 168 hour cells of the week are on.
  EXPECT_EQ(s.OperationHours.count(), 168u);
  SetText("ConfigMDBPath", "x.mdb");
  // A database path alone is not enough, because a non-zero CPURestFactor is also required.
  EXPECT_FALSE(LoadNotifierSettings(registry).Usable());
  SetNumber("CPURestFactor", 1);
  EXPECT_TRUE(LoadNotifierSettings(registry).Usable());
}
