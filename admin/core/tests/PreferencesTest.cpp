// The preferences model on a real settings key: the hours grid, the check boxes, the
// entry checks, typed writes, unreadable values, a refused write and the modem list.
#include "admin/core/Preferences.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/registry/Registry.h"
#include "platform/tapi/Tapi.h"
#include "tests/support/TempSite.h"

using namespace vardel;
using platform::HKEY_LOCAL_MACHINE;

namespace {

/// A settings key holding every value with the installation's first value.
class PreferencesTest : public ::testing::Test {
 protected:
  // Each Preference-group setting of SettingsTable starts with its first value, text for REG_SZ
  // entries and a number otherwise, so every load begins with nothing missing.
  PreferencesTest() {
    EXPECT_EQ(registry_.CreateNewKey(kSettingsKey, HKEY_LOCAL_MACHINE), 1);
    Settings settings(registry_);
    for (const auto& setting : SettingsTable()) {
      if (setting.group != SettingGroup::Preference) continue;
      if (setting.type == platform::REG_SZ) settings.Write(setting.name, RegValue(setting.firstText));
      else settings.Write(setting.name, RegValue(setting.firstNumber));
    }
  }
  // Reads a value back as text, so numbers are compared as decimal strings such as "-1" or "255".
  std::string Stored(std::string_view name) { return registry_.GetKeyValue(kSettingsKey, name); }
  void Store(std::string_view name, const RegValue& value) { Settings(registry_).Write(name, value); }

  /// Values that pass every check.
  static PreferenceValues Acceptable() {
    // Each number sits at one end of its accepted range: 100 is the lowest record limit and 5 the
    // lowest flood limit, the rest are the highest. The low case in the entry-check test takes the
    // other ends, so a range shifted by one fails.
    PreferenceValues v;
    v.priorRecordLimit = "100";
    v.pingTimeout = "9999";
    v.floodLimit = "5";
    v.floodWindow = "9999";
    v.floodExpirationMinutes = "1500";
    v.syslogPort = "59999";
    v.modemDisconnect = "300";
    v.smtpServer = "mail.example.com";
    v.senderAddress = "vardel@example.com";
    v.smtpPort = "65535";
    return v;
  }

  // Declared before registry_, so the site is built before the Reghack and destroyed after it.
  testing_support::TempSite site_{"PREFHOST"};
  Reghack registry_;
};

}  // namespace

// Cell n is day n / 24, counted from Sunday, and hour n % 24, and goes to bit n % 32 of
// OperationHours(n / 32 + 1). Cell 33 is bit 1 of the second value, 2, and cell 167 is bit 7 of
// the sixth, 128. Bit 31 is the sign, so it is stored as INT32_MIN.
TEST_F(PreferencesTest, HoursGridCellsBecomeTheSixValuesAndComeBack) {
  struct Case {
    std::vector<int> cells;  // the cells set; every other cell clear
    std::array<std::int32_t, 6> values;
  } cases[] = {
      {{}, {0, 0, 0, 0, 0, 0}},
      {{33}, {0, 2, 0, 0, 0, 0}},                                       // Monday 09:00
      {{23}, {1 << 23, 0, 0, 0, 0, 0}},                                 // Sunday 23:00
      {{167}, {0, 0, 0, 0, 0, 128}},                                    // Saturday 23:00
      {{31}, {INT32_MIN, 0, 0, 0, 0, 0}},                               // Monday 07:00: the sign bit
      {{0, 32, 64, 96, 128, 160}, {1, 1, 1, 1, 1, 1}},                  // the first cell of each value
      {{127, 159}, {0, 0, 0, INT32_MIN, INT32_MIN, 0}},
  };
  // Every hour is cleared first, so the six stored numbers come from the listed cells alone; the
  // save must report no failed write and the reload must give the same grid back.
  for (const auto& c : cases) {
    PreferenceValues values = Acceptable();
    values.hours.reset();
    for (int cell : c.cells) values.hours.set(static_cast<std::size_t>(cell));
    ASSERT_TRUE(SavePreferences(registry_, values).empty());
    for (int k = 1; k <= 6; ++k)
      EXPECT_EQ(Stored(OperationHoursValueName(k)), std::to_string(c.values[static_cast<std::size_t>(k - 1)]))
          << "value " << k << " of cells starting " << (c.cells.empty() ? -1 : c.cells[0]);
    EXPECT_EQ(LoadPreferences(registry_).values.hours, values.hours);
  }

  // With every cell set, the first five values hold all 32 bits, read as -1, while the sixth holds
  // only cells 160 to 167, eight bits, so 255.
  PreferenceValues all = Acceptable();
  all.hours.set();
  ASSERT_TRUE(SavePreferences(registry_, all).empty());
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(Stored(OperationHoursValueName(k)), "-1");
  EXPECT_EQ(Stored("OperationHours6"), "255");
  EXPECT_TRUE(LoadPreferences(registry_).values.hours.all());
}

TEST_F(PreferencesTest, ChecksLoadAndSaveByTheirRules) {
  struct Case {
    const char* setting;
    const char* control;
    FlagRule rule;
    bool inverted;
  } table[] = {
      {"TurboScan", "chkTurboScan", FlagRule::OnWhenOne, false},
      {"CacheHandles", "chkCacheHandles", FlagRule::OnWhenOne, false},
      {"PingTest", "chkPingTest", FlagRule::OnWhenOne, false},
      {"UseFloodControl", "optEnableFloodControl_0", FlagRule::OnWhenOne, false},
      {"UseOperationHours", "chkNotificationTimes", FlagRule::OnWhenOne, false},
      {"DisableMailslots", "chkDisableMailslots", FlagRule::OnWhenNotZero, true},
      {"UseRFC3164", "chkUseRFC3164", FlagRule::OnWhenNotZero, false},
      {"TransformASF", "chkTransformASF", FlagRule::OnWhenOne, false},
      {"TransformUser", "chkTransformUser", FlagRule::OnWhenOne, false},
      {"TransformKO", "chkTransformKO", FlagRule::OnWhenOne, false},
  };
  // Entries are compared by position, so the table must match PreferenceFlags in length and order.
  ASSERT_EQ(PreferenceFlags().size(), std::size(table));
  for (std::size_t i = 0; i < std::size(table); ++i) {
    const PreferenceFlag& flag = PreferenceFlags()[i];
    EXPECT_EQ(flag.setting, table[i].setting);
    EXPECT_EQ(flag.control, table[i].control);
    EXPECT_EQ(flag.rule, table[i].rule) << table[i].setting;
    EXPECT_EQ(flag.inverted, table[i].inverted) << table[i].setting;
  }

  // Stored 0, 1 and 2: a check box on only at 1 treats 2 as off, one on when not 0 as on.
  for (std::int32_t stored : {0, 1, 2}) {
    // Every flag setting gets the same number, so one load covers each rule at that value.
    for (const auto& c : table) Store(c.setting, stored);
    PreferenceValues loaded = LoadPreferences(registry_).values;
    for (const auto& c : table) {
      // At 2 the OnWhenOne boxes load off and UseRFC3164 loads on, while the inverted
      // DisableMailslots loads off; at 0 only DisableMailslots is on.
      bool on = c.rule == FlagRule::OnWhenOne ? stored == 1 : stored != 0;
      EXPECT_EQ(loaded.Flag(c.setting), c.inverted ? !on : on) << c.setting << " stored " << stored;
    }
  }

  // Saving writes 1 and 0, the inverted check box the other way round.
  for (bool checked : {false, true}) {
    PreferenceValues values = Acceptable();
    // Checked boxes store "1" and clear ones "0", except the inverted DisableMailslots, which
    // stores "0" when checked.
    for (const auto& c : table) values.SetFlag(c.setting, checked);
    ASSERT_TRUE(SavePreferences(registry_, values).empty());
    for (const auto& c : table)
      EXPECT_EQ(Stored(c.setting), (checked != c.inverted) ? "1" : "0") << c.setting << " checked " << checked;
    // The reload undoes the inversion, so every box comes back as it was set.
    PreferenceValues back = LoadPreferences(registry_).values;
    for (const auto& c : table) EXPECT_EQ(back.Flag(c.setting), checked) << c.setting;
  }
}

// Checks run in table order; the first failure carries its 1-based number and the message, page
// and control of PreferenceChecks at that number less one.
TEST_F(PreferencesTest, EntryChecksRunInOrderAndRefuseOutOfRange) {
  ASSERT_EQ(PreferenceChecks().size(), 14u);
  EXPECT_EQ(ValidatePreferences(Acceptable()), std::nullopt);
  // The other end of each range must pass too: record limit 9999, ping timeout 100, flood window
  // 5, flood limit 9999, expiration 1, syslog port 1, disconnect 20, SMTP port 1.
  PreferenceValues low = Acceptable();
  low.priorRecordLimit = "9999";
  low.pingTimeout = "100";
  low.floodWindow = "5";
  low.floodLimit = "9999";
  low.floodExpirationMinutes = "1";
  low.syslogPort = "1";
  low.modemDisconnect = "20";
  low.smtpPort = "1";
  EXPECT_EQ(ValidatePreferences(low), std::nullopt);

  // A member pointer picks the one field each case spoils. Most fields have a parse check followed
  // by a range check, such as 1 and 2 for the record limit; check 5 refuses bad flood window or
  // expiration text, 13 an empty server or sender, 14 any bad port. "123456789012" parses as a
  // 64-bit number and fails the range.
  struct Case {
    std::string PreferenceValues::*field;
    const char* text;
    int number;
  } cases[] = {
      {&PreferenceValues::priorRecordLimit, "abc", 1},  {&PreferenceValues::priorRecordLimit, "", 1},
      {&PreferenceValues::priorRecordLimit, "99", 2},   {&PreferenceValues::priorRecordLimit, "10000", 2},
      {&PreferenceValues::priorRecordLimit, "123456789012", 2},
      {&PreferenceValues::pingTimeout, "1.5", 3},       {&PreferenceValues::pingTimeout, "99", 4},
      {&PreferenceValues::pingTimeout, "10000", 4},     {&PreferenceValues::floodWindow, "x", 5},
      {&PreferenceValues::floodExpirationMinutes, "", 5}, {&PreferenceValues::floodLimit, "4", 6},
      {&PreferenceValues::floodWindow, "10000", 7},     {&PreferenceValues::floodWindow, "4", 7},
      {&PreferenceValues::floodExpirationMinutes, "0", 8}, {&PreferenceValues::floodExpirationMinutes, "1501", 8},
      {&PreferenceValues::syslogPort, "port", 9},       {&PreferenceValues::syslogPort, "0", 10},
      {&PreferenceValues::syslogPort, "60000", 10},     {&PreferenceValues::modemDisconnect, "", 11},
      {&PreferenceValues::modemDisconnect, "19", 12},   {&PreferenceValues::modemDisconnect, "301", 12},
      {&PreferenceValues::smtpServer, "", 13},          {&PreferenceValues::senderAddress, "", 13},
      {&PreferenceValues::smtpPort, "0", 14},           {&PreferenceValues::smtpPort, "65536", 14},
      {&PreferenceValues::smtpPort, "smtp", 14},
  };
  // Only one field differs from Acceptable, so the failure can only come from that field's check.
  for (const auto& c : cases) {
    PreferenceValues values = Acceptable();
    values.*c.field = c.text;
    auto failure = ValidatePreferences(values);
    ASSERT_TRUE(failure.has_value()) << "\"" << c.text << "\" passed";
    EXPECT_EQ(failure->number, c.number) << "\"" << c.text << "\"";
    const PreferenceCheck& check = PreferenceChecks()[static_cast<std::size_t>(c.number - 1)];
    EXPECT_EQ(failure->message, check.message);
    EXPECT_EQ(failure->page, check.page);
    EXPECT_EQ(failure->control, check.control);
  }

  // The first failure wins.
  PreferenceValues both = Acceptable();
  both.syslogPort = "0";
  both.floodLimit = "4";
  EXPECT_EQ(ValidatePreferences(both)->number, 6);
  EXPECT_EQ(ValidatePreferences(both)->control, "txtFloodLimit");
  // An empty server fails check 13; its full message and its page of -1 are pinned here.
  PreferenceValues smtp = Acceptable();
  smtp.smtpServer.clear();
  EXPECT_EQ(ValidatePreferences(smtp)->message,
            "You must specify a SMTP server address and sender email address for Vardel to use for email "
            "notifications.  If you do not plan to use email notifications, please fill out the fields with "
            "non-valid information (e.g. 127.0.0.1, vardel@example.com)");
  EXPECT_EQ(ValidatePreferences(smtp)->page, -1);
}

// The slider is stored negated, -25000 as 25000; the expiration times 60, 15 as 900; the mask
// 0b10101 as 21; and the port " 2525 " trimmed to 2525.
TEST_F(PreferencesTest, EveryValueIsWrittenWithItsTypeAndReadBack) {
  PreferenceValues values = Acceptable();
  values.sliderPosition = -25000;
  values.numProcesses = "7";
  values.pingNotification = "Night shift";
  values.floodExpirationMinutes = "15";
  values.floodControlMask = 0b10101;
  values.dataModemIndex = 2;
  values.smtpPort = " 2525 ";
  ASSERT_TRUE(SavePreferences(registry_, values).empty());

  struct Expect {
    const char* name;
    const char* text;
    platform::DWORD type;
  } expected[] = {
      {"CPURestFactor", "25000", platform::REG_DWORD}, {"NumProcesses", "7", platform::REG_DWORD},
      {"PriorRecordLimit", "100", platform::REG_DWORD}, {"PingTimeout", "9999", platform::REG_DWORD},
      {"PingNotification", "Night shift", platform::REG_SZ}, {"AlarmFloodLimit", "5", platform::REG_DWORD},
      {"FloodExpiration", "900", platform::REG_DWORD},  {"FloodControlMask", "21", platform::REG_DWORD},
      {"SMTPServer", "mail.example.com", platform::REG_SZ}, {"NotifySenderEmail", "vardel@example.com", platform::REG_SZ},
      {"SMTPPort", "2525", platform::REG_DWORD},        {"ModemDisconnect", "300", platform::REG_DWORD},
      {"DataModemIndex", "2", platform::REG_DWORD},     {"SyslogPort", "59999", platform::REG_DWORD},
  };
  // Querying with no data buffer returns only the type and size, enough to tell REG_DWORD from
  // REG_SZ.
  for (const auto& e : expected) {
    EXPECT_EQ(platform::RegGetText("", HKEY_LOCAL_MACHINE, kSettingsKey, e.name), e.text) << e.name;
    platform::HKEY key = 0;
    ASSERT_EQ(platform::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, platform::KEY_READ, &key), 0);
    platform::DWORD type = 0, size = 0;
    EXPECT_EQ(platform::RegQueryValueEx(key, e.name, &type, nullptr, &size), 0);
    EXPECT_EQ(type, e.type) << e.name;
    platform::RegCloseKey(key);
  }

  // The dialog writes every preference of the settings table once, and nothing else.
  std::vector<std::string> written;
  // Each name must be a Preference-group setting from the table and appear once; with the count
  // check below, the writes are exactly the table's preferences.
  for (const auto& [name, value] : PreferenceWrites(values)) {
    const SettingInfo* setting = FindSetting(name);
    ASSERT_NE(setting, nullptr) << name;
    EXPECT_EQ(setting->group, SettingGroup::Preference) << name;
    EXPECT_EQ(std::count(written.begin(), written.end(), name), 0) << name;
    written.push_back(name);
  }
  EXPECT_EQ(written.size(), static_cast<std::size_t>(std::count_if(SettingsTable().begin(), SettingsTable().end(), [](const SettingInfo& s) {
              return s.group == SettingGroup::Preference;
            })));

  // The reload reverses each conversion: 25000 back to -25000, 900 back to "15", and the port
  // reads "2525" without its spaces.
  LoadedPreferences loaded = LoadPreferences(registry_);
  EXPECT_TRUE(loaded.unreadable.empty());
  EXPECT_EQ(loaded.values.sliderPosition, -25000);
  EXPECT_EQ(loaded.values.numProcesses, "7");
  EXPECT_EQ(loaded.values.pingNotification, "Night shift");
  EXPECT_EQ(loaded.values.floodExpirationMinutes, "15");
  EXPECT_EQ(loaded.values.floodControlMask, 0b10101);
  EXPECT_EQ(loaded.values.smtpPort, "2525");
  EXPECT_EQ(loaded.values.dataModemIndex, 2);

  // A flood expiration that is no whole number of minutes is shown in whole minutes.
  Store("FloodExpiration", 90);
  // 90 divided by 60 is truncated to "1".
  EXPECT_EQ(LoadPreferences(registry_).values.floodExpirationMinutes, "1");
  // A slider of -4 stores 4, the same negation.
  values.sliderPosition = -4;
  ASSERT_TRUE(SavePreferences(registry_, values).empty());
  EXPECT_EQ(Stored("CPURestFactor"), "4");
}

// Breaks three values differently, a deleted number, text where a number belongs and a missing
// hour value, and sets OperationHours1 to 0 to see whether any part of the grid is taken.
TEST_F(PreferencesTest, AbsentNumbersKeepTheControlsDefaultsAndAreNamed) {
  ASSERT_EQ(registry_.DeleteKeyValue(kSettingsKey, "PriorRecordLimit"), 1);
  platform::RegSetText("", HKEY_LOCAL_MACHINE, kSettingsKey, "SyslogPort", "not a port");
  ASSERT_EQ(registry_.DeleteKeyValue(kSettingsKey, "OperationHours3"), 1);
  Store("OperationHours1", 0);
  LoadedPreferences loaded = LoadPreferences(registry_);
  // The names come in the order the load reads them, not the order they were broken here.
  EXPECT_EQ(loaded.unreadable, (std::vector<std::string>{"PriorRecordLimit", "OperationHours3", "SyslogPort"}));
  // A missing value leaves the field at its default: "100" for the record limit, empty for the
  // syslog port.
  EXPECT_EQ(loaded.values.priorRecordLimit, "100");
  EXPECT_EQ(loaded.values.syslogPort, "");
  EXPECT_TRUE(loaded.values.hours.all()) << "an unreadable table keeps every hour enabled";
}

TEST_F(PreferencesTest, AValueThatCannotBeWrittenIsReported) {
  // The settings key is gone: every write fails, none is taken for saved, and no key
  // appears from nowhere.
  ASSERT_EQ(registry_.DeleteKey(kSettingsKey, HKEY_LOCAL_MACHINE), 1);
  std::vector<std::string> failed = SavePreferences(registry_, Acceptable());
  std::vector<std::string> all;
  for (const auto& [name, value] : PreferenceWrites(Acceptable())) all.push_back(name);
  // The failed names must equal the full PreferenceWrites list, in its order.
  EXPECT_EQ(failed, all);
  EXPECT_EQ(registry_.OpenKey(kSettingsKey, HKEY_LOCAL_MACHINE), 0u);
}

// The first modem key has a name but no AttachedTo and is left out; the other two are listed in
// key order by FriendlyName.
TEST_F(PreferencesTest, ModemsListedAreDataModemsThatCanCall) {
  const std::string base = std::string(platform::kModemClassKey) + "\\";
  platform::RegSetText("", HKEY_LOCAL_MACHINE, base + "0000", "FriendlyName", "Voice Only Line");
  platform::RegSetText("", HKEY_LOCAL_MACHINE, base + "0001", "FriendlyName", "Standard 56000 bps Modem");
  platform::RegSetText("", HKEY_LOCAL_MACHINE, base + "0001", "AttachedTo", "/dev/null");
  platform::RegSetText("", HKEY_LOCAL_MACHINE, base + "0002", "FriendlyName", "Pager Modem");
  platform::RegSetText("", HKEY_LOCAL_MACHINE, base + "0002", "AttachedTo", "/dev/null");
  EXPECT_EQ(ListModems(), (std::vector<std::string>{"Standard 56000 bps Modem", "Pager Modem"}));

  struct Case {
    std::int32_t index;
    int count;
    int position;
  } cases[] = {{0, 2, 0}, {1, 2, 0}, {2, 2, 1}, {3, 2, 0}, {-1, 2, 0}, {1, 1, 0}};
  // An index k within 1..count maps to position k - 1, so 2 of 2 gives 1 and 1 gives 0; 0, 3 and
  // -1 are out of range and give 0.
  for (const auto& c : cases) EXPECT_EQ(ModemListPosition(c.index, c.count), c.position) << c.index;
}

// Surrounding spaces and a leading sign are allowed; empty, blank, fractional, trailing-letter and
// hex text give nullopt; too many digits clamp to INT64_MAX or INT64_MIN.
TEST(PreferencesNumberTest, ReadsWholeNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> number;
  } cases[] = {{"100", 100},  {" 25 ", 25},    {"+7", 7},         {"-3", -3},       {"", std::nullopt},
               {" ", std::nullopt}, {"1.5", std::nullopt}, {"12a", std::nullopt}, {"0x10", std::nullopt},
               {"99999999999999999999", INT64_MAX}, {"-99999999999999999999", INT64_MIN}};
  for (const auto& c : cases) EXPECT_EQ(PreferenceNumber(c.text), c.number) << "\"" << c.text << "\"";
}

// A true tag makes a press clear and a false one set, and each press returns the new state; the
// All tag flips after its press. The hour button instead follows its Sunday cell.
TEST(HoursGridTest, TheButtonsSetRowsColumnsAndAllByTheirTags) {
  auto cell = [](int day, int hour) { return static_cast<std::size_t>(OperationHoursCell(day, hour)); };
  OperationHoursTable hours;
  hours.set();
  bool allTag = true;   // a fresh dialog's "All" clears every hour at its first press
  bool sunday = false;  // the Sunday button starts without a state: its first press sets the row
  bool monday = true;

  EXPECT_FALSE(PressAllHours(hours, allTag));
  EXPECT_TRUE(hours.none());
  EXPECT_FALSE(allTag);

  EXPECT_TRUE(PressDay(hours, 0, sunday));
  EXPECT_EQ(hours.count(), 24u);
  EXPECT_TRUE(hours[cell(0, 0)] && hours[cell(0, 23)] && !hours[cell(1, 0)]);
  EXPECT_FALSE(PressDay(hours, 1, monday)) << "the Monday row is cleared at its first press";
  EXPECT_EQ(hours.count(), 24u);

  // 05:00: the Sunday cell is set, so the hour is cleared on every day.
  hours[cell(3, 5)] = false;
  // Wednesday cleared and Thursday set leave the hour-5 column mixed, so only the Sunday cell can
  // decide the press.
  hours[cell(4, 5)] = true;
  EXPECT_FALSE(PressHour(hours, 5));
  for (int day = 0; day < 7; ++day) EXPECT_FALSE(hours[cell(day, 5)]) << day;
  EXPECT_TRUE(PressHour(hours, 5));
  for (int day = 0; day < 7; ++day) EXPECT_TRUE(hours[cell(day, 5)]) << day;

  // The first press left the All tag false, so this press sets every cell.
  EXPECT_TRUE(PressAllHours(hours, allTag));
  EXPECT_TRUE(hours.all());
}
