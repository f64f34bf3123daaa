// The preferences editor's model: loading, the entry checks and the checked writes.
#include "admin/core/Preferences.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/ado/Recordset.h"
#include "platform/core/Text.h"
#include "platform/tapi/Tapi.h"

namespace vardel {
namespace {

using platform::HKEY_LOCAL_MACHINE;

// Each entry pairs a flag setting with its check box or option button, the rule for reading its
// stored number, and whether a checked box stores 0. Only DisableMailslots is inverted. The
// array's order is the index order of PreferenceValues::flags.
constexpr auto kFlags = std::to_array<PreferenceFlag>({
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
});
// Keeps the table and the header's flag count equal, so flags[FlagIndex(...)] stays in range for
// every setting in the table.
static_assert(kFlags.size() == kPreferenceFlagCount);

constexpr char kSmtpMessage[] =
    "You must specify a SMTP server address and sender email address for Vardel to use for email "
    "notifications.  If you do not plan to use email notifications, please fill out the fields with "
    "non-valid information (e.g. 127.0.0.1, vardel@example.com)";

// Each check's number is one more than its index here, and ValidatePreferences relies on that when
// it looks a failure up. Page -1 and an empty control mean no page is brought forward and no box
// is focused.
constexpr auto kChecks = std::to_array<PreferenceCheck>({
    {1, "You must set the Old Record Scanning Limit field to a numeric value.", 0, "txtPriorRecordLimit"},
    {2, "The Old Record Scanning Limit must be in the range between 100 and 9999.", 0, "txtPriorRecordLimit"},
    {3, "The ICMP timeout must be a numeric value.", 0, "txtPingTimeout"},
    {4, "The ICMP timeout must be in the range between 100 and 9999 milliseconds.", 0, "txtPingTimeout"},
    {5, "All flood control settings must be a numeric value.", 1, "txtFloodLimit"},
    {6, "The flood control alarm range must be between 5 and 9999 alarms.", 1, "txtFloodLimit"},
    {7, "The flood window range must be between 5 and 9999 seconds.", 1, "txtFloodWindow"},
    {8, "The flood mode expiration range must be between 1 and 1500 minutes.", 1, "txtFloodExpiration"},
    {9, "You must set the Vardel Syslog Bridge Port field to a numeric value.", 2, "txtSyslogPort"},
    {10, "The Vardel Syslog Bridge Port must be in the range between 0 and 60000, exclusive.", 2, "txtSyslogPort"},
    {11, "You must set the Modem Disconnect Timeout field to a numeric value.", 2, "txtModemDisconnect"},
    {12, "The Modem Disconnect Timeout must be in the range between 20 and 300.", 2, "txtModemDisconnect"},
    {13, kSmtpMessage, -1, ""},
    {14, "You must enter a valid number for the SMTP Port.", -1, ""},
});

// Matches without regard to case. An unknown setting gives kFlags.size(), one past the end, which
// callers must test before they index.
std::size_t FlagIndex(std::string_view setting) {
  for (std::size_t i = 0; i < kFlags.size(); ++i)
    if (platform::EqualsNoCase(kFlags[i].setting, setting)) return i;
  return kFlags.size();
}

// A text that is no number fails, just like one out of range, so a single Between call covers both
// cases. A huge value comes back clamped to its sign's limit and so still fails.
bool Between(std::string_view text, std::int64_t low, std::int64_t high) {
  auto number = PreferenceNumber(text);
  return number && *number >= low && *number <= high;
}

/// The value of a checked text; ValidatePreferences has made sure it is a number.
std::int32_t Whole(std::string_view text) { return static_cast<std::int32_t>(PreferenceNumber(text).value_or(0)); }

/// Reads the settings the way the dialog's loading does, noting what does not convert.
class Reader {
 public:
  // The unreadable list is held by reference and must outlive the reader. In LoadPreferences it
  // belongs to the LoadedPreferences being built.
  Reader(Reghack& registry, std::vector<std::string>& unreadable) : settings_(registry), unreadable_(unreadable) {}

  // An absent or non-numeric setting is recorded by name before nullopt is returned, so every
  // caller's failed read is reported once.
  std::optional<std::int32_t> Number(std::string_view name) {
    auto number = settings_.Number(name);
    if (!number) unreadable_.emplace_back(name);
    return number;
  }
  /// The number's text as read, into a text box; unchanged when it does not convert.
  void NumberText(std::string_view name, std::string& text) {
    // The number is rewritten through to_string, so the box shows its plain decimal form.
    if (auto number = Number(name)) text = std::to_string(*number);
  }
  std::string Text(std::string_view name) { return settings_.Text(name); }

 private:
  Settings settings_;
  std::vector<std::string>& unreadable_;
};

}  // namespace

std::span<const PreferenceFlag> PreferenceFlags() { return kFlags; }
std::span<const PreferenceCheck> PreferenceChecks() { return kChecks; }

// A setting that is not in the table reads as unchecked instead of indexing past the array.
bool PreferenceValues::Flag(std::string_view setting) const {
  std::size_t i = FlagIndex(setting);
  return i < flags.size() && flags[i];
}

// A setting that is not in the table is ignored.
void PreferenceValues::SetFlag(std::string_view setting, bool checked) {
  std::size_t i = FlagIndex(setting);
  if (i < flags.size()) flags[i] = checked;
}

// Only ASCII spaces are trimmed, and only one leading '+' is removed, because from_chars does not
// accept '+'.
std::optional<std::int64_t> PreferenceNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Any character after the digits rejects the whole text. For example, "12a" is no number rather
  // than 12.
  if (end != text.data() + text.size()) return std::nullopt;
  // On overflow from_chars still consumes every digit, so the end test above passes. The sign then
  // picks the limit, so "99999999999999999999" gives the int64 maximum and fails every range.
  if (error == std::errc::result_out_of_range)
    return text.front() == '-' ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  if (error != std::errc()) return std::nullopt;
  return value;
}

LoadedPreferences LoadPreferences(Reghack& registry) {
  LoadedPreferences loaded;
  PreferenceValues& v = loaded.values;
  Reader read(registry, loaded.unreadable);
  // Reads the stored number, turns it into a box state by the entry's rule, and then flips it for
  // an inverted entry. A setting that cannot be read leaves the box at its default of unchecked.
  auto flag = [&](const PreferenceFlag& entry) {
    auto number = read.Number(entry.setting);
    if (!number) return;
    bool on = FlagIsOn(std::to_string(*number), entry.rule);
    v.flags[FlagIndex(entry.setting)] = entry.inverted ? !on : on;
  };

  // Performance Tuning
  if (auto rest = read.Number("CPURestFactor")) v.sliderPosition = std::clamp(SliderFromCPURestFactor(*rest), -25000, -4);
  read.NumberText("NumProcesses", v.numProcesses);
  read.NumberText("PriorRecordLimit", v.priorRecordLimit);
  read.NumberText("PingTimeout", v.pingTimeout);
  flag(kFlags[FlagIndex("CacheHandles")]);
  flag(kFlags[FlagIndex("TurboScan")]);
  flag(kFlags[FlagIndex("PingTest")]);
  v.pingNotification = read.Text("PingNotification");

  // Flood Control / Notification Times
  flag(kFlags[FlagIndex("UseFloodControl")]);
  read.NumberText("AlarmFloodLimit", v.floodLimit);
  read.NumberText("AlarmFloodWindow", v.floodWindow);
  // The setting is read as seconds and shown as minutes.
  if (auto seconds = read.Number("FloodExpiration")) v.floodExpirationMinutes = std::to_string(FloodExpirationMinutes(*seconds));
  // Only the five low bits are kept, one bit for each flood-control list item.
  if (auto mask = read.Number("FloodControlMask")) v.floodControlMask = *mask & 0x1F;
  OperationHoursValues hours{};
  // The grid is decoded only if every hours value was read. One missing value leaves the whole
  // grid at its default, with all cells set. Every missing value is still added to unreadable.
  bool hoursRead = true;
  for (int k = 1; k <= kOperationHoursValues; ++k) {
    auto number = read.Number(OperationHoursValueName(k));
    if (number) hours[static_cast<std::size_t>(k - 1)] = *number;
    else hoursRead = false;
  }
  if (hoursRead) v.hours = DecodeOperationHours(1, hours);
  flag(kFlags[FlagIndex("UseOperationHours")]);

  // Communication Info
  v.smtpServer = read.Text("SMTPServer");
  v.senderAddress = read.Text("NotifySenderEmail");
  read.NumberText("SMTPPort", v.smtpPort);
  read.NumberText("ModemDisconnect", v.modemDisconnect);
  if (auto index = read.Number("DataModemIndex")) v.dataModemIndex = *index;
  read.NumberText("SyslogPort", v.syslogPort);
  flag(kFlags[FlagIndex("DisableMailslots")]);
  flag(kFlags[FlagIndex("UseRFC3164")]);

  // Windows Vista and Server 2008 Settings
  flag(kFlags[FlagIndex("TransformASF")]);
  flag(kFlags[FlagIndex("TransformUser")]);
  flag(kFlags[FlagIndex("TransformKO")]);
  return loaded;
}

// Checks run in table order and return at the first failure, so the earlier page's fields are
// reported first.
std::optional<PreferenceCheckFailure> ValidatePreferences(const PreferenceValues& v) {
  auto failed = [](int number) -> std::optional<PreferenceCheckFailure> {
    const PreferenceCheck& check = kChecks[static_cast<std::size_t>(number - 1)];
    return PreferenceCheckFailure{check.number, std::string(check.message), check.page, std::string(check.control)};
  };
  const auto isNumber = [](std::string_view text) { return PreferenceNumber(text).has_value(); };
  if (!isNumber(v.priorRecordLimit)) return failed(1);
  if (!Between(v.priorRecordLimit, 100, 9999)) return failed(2);
  if (!isNumber(v.pingTimeout)) return failed(3);
  if (!Between(v.pingTimeout, 100, 9999)) return failed(4);
  // One message covers all three flood fields. A non-number in any of them fails here before any
  // range is tested.
  if (!isNumber(v.floodLimit) || !isNumber(v.floodWindow) || !isNumber(v.floodExpirationMinutes)) return failed(5);
  if (!Between(v.floodLimit, 5, 9999)) return failed(6);
  if (!Between(v.floodWindow, 5, 9999)) return failed(7);
  if (!Between(v.floodExpirationMinutes, 1, 1500)) return failed(8);
  if (!isNumber(v.syslogPort)) return failed(9);
  // 1 to 59999 inclusive is the message's "between 0 and 60000, exclusive".
  if (!Between(v.syslogPort, 1, 59999)) return failed(10);
  if (!isNumber(v.modemDisconnect)) return failed(11);
  if (!Between(v.modemDisconnect, 20, 300)) return failed(12);
  // Only emptiness is tested. Any non-empty text passes, including text made only of spaces.
  if (v.smtpServer.empty() || v.senderAddress.empty()) return failed(13);
  // There is no separate number check. Between already fails a non-number, so check 14 covers both
  // cases.
  if (!Between(v.smtpPort, 1, 65535)) return failed(14);
  return std::nullopt;
}

std::vector<std::pair<std::string, RegValue>> PreferenceWrites(const PreferenceValues& v) {
  std::vector<std::pair<std::string, RegValue>> writes;
  auto put = [&](std::string_view name, RegValue value) { writes.emplace_back(std::string(name), std::move(value)); };
  // Undoes the inversion applied at load, so an inverted box writes 1 when unchecked and 0 when
  // checked.
  auto flag = [&](std::string_view name) {
    const PreferenceFlag& entry = kFlags[FlagIndex(name)];
    bool checked = v.flags[FlagIndex(name)];
    put(name, (entry.inverted ? !checked : checked) ? 1 : 0);
  };

  // The slider's position is turned back into the stored rest factor.
  put("CPURestFactor", CPURestFactorFromSlider(v.sliderPosition));
  flag("TurboScan");
  flag("CacheHandles");
  flag("PingTest");
  put("NumProcesses", Whole(v.numProcesses));
  put("PriorRecordLimit", Whole(v.priorRecordLimit));
  put("PingTimeout", Whole(v.pingTimeout));
  put("PingNotification", v.pingNotification);

  flag("UseFloodControl");
  put("AlarmFloodLimit", Whole(v.floodLimit));
  put("AlarmFloodWindow", Whole(v.floodWindow));
  // The box holds minutes, and FloodExpirationFromMinutes turns them back into the stored value,
  // the counterpart of FloodExpirationMinutes at load.
  put("FloodExpiration", FloodExpirationFromMinutes(Whole(v.floodExpirationMinutes)));
  put("FloodControlMask", v.floodControlMask & 0x1F);
  flag("UseOperationHours");
  // The whole grid is always encoded and every one of its values written, even when
  // UseOperationHours is off.
  OperationHoursValues hours = EncodeOperationHours(v.hours);
  for (int k = 1; k <= kOperationHoursValues; ++k) put(OperationHoursValueName(k), hours[static_cast<std::size_t>(k - 1)]);

  put("SMTPServer", v.smtpServer);
  put("NotifySenderEmail", v.senderAddress);
  put("SMTPPort", Whole(v.smtpPort));
  put("ModemDisconnect", Whole(v.modemDisconnect));
  put("DataModemIndex", v.dataModemIndex);
  flag("DisableMailslots");
  flag("UseRFC3164");
  put("SyslogPort", Whole(v.syslogPort));

  flag("TransformASF");
  flag("TransformUser");
  flag("TransformKO");
  return writes;
}

std::vector<std::string> SavePreferences(Reghack& registry, const PreferenceValues& values) {
  auto writes = PreferenceWrites(values);
  std::vector<std::string> failed;
  // A key of 0 means the open failed. The loop still runs so that every name lands in the failed
  // list.
  HKEY key = registry.OpenKeyForWriting(kSettingsKey, HKEY_LOCAL_MACHINE);
  for (const auto& [name, value] : writes) {
    const SettingInfo* setting = FindSetting(name);
    // A name missing from the settings table is written as a string.
    auto type = static_cast<LONG>(setting ? setting->type : platform::REG_SZ);
    // Each value is written on its own. A refused write is recorded and the loop goes on.
    if (key == 0 || registry.SetValueEx(key, name, type, value) != 0) failed.push_back(name);
  }
  if (key != 0) registry.CloseKeyHandle(key);
  return failed;
}

std::vector<std::string> NotificationChoices(platform::ado::Connection& connection) {
  std::vector<std::string> names;
  platform::ado::Recordset recordset;
  // An open that fails returns the empty list.
  if (recordset.Open("SELECT Name FROM Notifications ORDER BY Name ASC", connection) != platform::ado::S_OK) return names;
  while (!recordset.IsEOF()) {
    platform::ado::Value name;
    // Rows whose Name is null, or whose field cannot be read, are skipped.
    if (recordset.GetField("Name", name) == platform::ado::S_OK && !name.IsNull()) names.push_back(name.Text());
    // A failed move ends the loop, so a navigation error cannot spin forever.
    if (recordset.MoveNext() != platform::ado::S_OK) break;
  }
  recordset.Close();
  return names;
}

std::vector<std::string> ListModems() {
  constexpr platform::DWORD kLowest = platform::TAPI_VERSION_1_3;
  constexpr platform::DWORD kHighest = platform::TAPI_VERSION_2_2;
  std::vector<std::string> names;
  platform::HLINEAPP lineApp = 0;
  platform::DWORD devices = 0;
  // Passed in as the highest version wanted, and set by lineInitializeExA to the version it
  // grants.
  platform::DWORD version = kHighest;
  platform::LINEINITIALIZEEXPARAMS params;
  // When initialization fails there is no line application to shut down, so the return comes
  // before lineShutdown.
  if (platform::lineInitializeExA(&lineApp, nullptr, nullptr, "VardelAdmin", &devices, &version, &params) != 0)
    return names;
  Reghack registry;
  for (platform::DWORD d = 0; d < devices; ++d) {
    platform::DWORD negotiated = 0;
    platform::LINEEXTENSIONID extension;
    // Devices whose version cannot be negotiated, or whose capabilities cannot be read, are
    // skipped.
    if (platform::lineNegotiateAPIVersion(lineApp, d, kLowest, kHighest, &negotiated, &extension) != 0) continue;
    platform::LINEDEVCAPS caps;
    if (platform::lineGetDevCapsA(lineApp, d, negotiated, 0, &caps) != 0) continue;
    // A device is listed only if it has all three: the data-modem media mode, a pass-through
    // bearer and the make-call feature.
    if ((caps.dwMediaModes & platform::LINEMEDIAMODE_DATAMODEM) &&
        (caps.dwBearerModes & platform::LINEBEARERMODE_PASSTHROUGH) &&
        (caps.dwLineFeatures & platform::LINEFEATURE_MAKECALL)) {
      std::string number = std::to_string(d);
      // The device number is left-padded to four digits and used as the modem class subkey. For
      // example, device 7 gives "0007".
      if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
      std::string key = std::string(platform::kModemClassKey) + "\\" + number;
      names.push_back(Reghack::DeNullString(registry.GetKeyValue(key, "FriendlyName")));
    }
  }
  platform::lineShutdown(lineApp);
  return names;
}

int ModemListPosition(std::int32_t dataModemIndex, int count) {
  // The stored index is 1-based, and anything outside 1 to count falls back to the first entry.
  // For example, with count 2, index 2 gives position 1, and index 0 or 3 gives 0.
  if (dataModemIndex >= 1 && dataModemIndex <= count) return dataModemIndex - 1;
  return 0;
}

bool PressAllHours(OperationHoursTable& hours, bool& tagSend) {
  // The tag is flipped first, and its new value is the state every cell takes, so consecutive
  // presses alternate between all set and all clear.
  tagSend = !tagSend;
  if (tagSend)
    hours.set();
  else
    hours.reset();
  return tagSend;
}

bool PressDay(OperationHoursTable& hours, int day, bool& tagSend) {
  tagSend = !tagSend;
  for (int hour = 0; hour < 24; ++hour) hours[static_cast<std::size_t>(OperationHoursCell(day, hour))] = tagSend;
  return tagSend;
}

bool PressHour(OperationHoursTable& hours, int hour) {
  // Only the Sunday cell decides the new state. For example, if Sunday is set and Monday is clear,
  // the press clears all seven days.
  const bool send = !hours[static_cast<std::size_t>(OperationHoursCell(0, hour))];
  for (int day = 0; day < 7; ++day) hours[static_cast<std::size_t>(OperationHoursCell(day, hour))] = send;
  return send;
}

}  // namespace vardel
