/*
 * Builds a throwaway site for notifier engine tests under a temporary root named VARDELHOST. The
 * constructor creates the install folder and configuration database, picks an unused UDP port and
 * writes it with the loopback broadcast address into site.ini, then stores the engine's settings
 * as registry values and stamps them with Touch. Later calls change settings or database rows,
 * start an engine, write texts to its queue mailslot and read back the Application-log insertion
 * strings. Settings and rows reach a running engine only through a fresh stamp from Touch.
 */
#include "notifier/tests/EngineSite.h"

#include <fstream>
#include <stdexcept>

#include "common/ChannelNames.h"
#include "config/ConfigDatabaseFile.h"
#include "config/Settings.h"
#include "config/Stamps.h"
#include "messaging/tests/TestServers.h"
#include "platform/ado/Connection.h"
#include "platform/eventlog/EventLog.h"
#include "platform/eventlog/EvtFormat.h"
#include "platform/mailslot/Mailslot.h"
#include "platform/registry/Registry.h"
#include "tests/support/ApplicationLog.h"

namespace notifier_test {

namespace fs = std::filesystem;

EngineSite::EngineSite() {
  install_ = site_.root() / "Vardel";
  fs::create_directories(install_);
  database_ = install_ / "Vardel.mdb";
  std::string error;
  // A database that cannot be created throws with the reason, so no test starts on a half-built
  // site.
  if (!vardel::CreateConfigDatabase(database_, &error)) throw std::runtime_error("configuration database: " + error);
  broadcastPort_ = messaging_test::UnusedUdpPort();
  std::ofstream(site_.root() / "site.ini") << "[Network]\nBroadcastAddress=127.255.255.255\nBroadcastPort="
                                           << broadcastPort_ << "\n";
  // The install path and database path point at what was just created; SMTP goes to loopback port
  // 25 unless a test overrides SMTPPort with a sink's port.
  SetText("ConfigMDBPath", database_.string());
  SetText("InstallPath", install_.string());
  SetNumber("CPURestFactor", 4);
  SetText("NotifySenderEmail", "vardel@corp.example");
  SetText("SMTPServer", "127.0.0.1");
  SetNumber("SMTPPort", 25);
  SetNumber("ProcessStop", 0);
  // Stamped last, so the stamp comes after every value written above.
  Touch();
}

EngineSite::~EngineSite() = default;

// The folder comes from the temporary site; host.ini records the address, loopback when none is
// given.
fs::path EngineSite::AddComputer(const std::string& name, const std::string& address) const {
  fs::path folder = site_.AddComputer(name);
  std::ofstream(folder / "host.ini") << "[Host]\nAddress=" << address << "\n";
  return folder;
}

void EngineSite::SetNumber(const std::string& name, std::uint32_t value) const {
  // Values go under the settings key of HKEY_LOCAL_MACHINE as DWORDs; SetText writes strings the
  // same way.
  platform::RegSetDword("", platform::HKEY_LOCAL_MACHINE, vardel::kSettingsKey, name, value);
}

void EngineSite::SetText(const std::string& name, const std::string& value) const {
  platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, vardel::kSettingsKey, name, value);
}

// Each call opens its own Jet OLEDB connection to the site's database; a failure to open or to
// execute throws with the statement and the provider's error description.
void EngineSite::Execute(const std::string& sql, std::vector<platform::ado::Value> params) const {
  platform::ado::Connection c;
  if (c.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + database_.string() + ";") != platform::ado::S_OK ||
      c.Execute(sql, params) != platform::ado::S_OK)
    throw std::runtime_error(sql + ": " + c.LastError().description);
}

void EngineSite::AddNotification(const std::string& name, int methods, const std::string& column,
                                 const std::string& value) const {
  Execute("INSERT INTO Notifications (Name, TypesSupported) VALUES (?, ?)", {name, methods});
  // The column name is pasted into the SQL text, so it must be a real column name; only the value
  // is bound. An empty column leaves the row with name and methods alone.
  if (!column.empty()) Execute("UPDATE Notifications SET " + column + " = ? WHERE Name = ?", {value, name});
}

void EngineSite::Touch() const {
  vardel::Reghack registry;
  // A stamp one second later than any before, so that each change is seen as new.
  static int bump = 0;
  vardel::Settings(registry).Write("LastDBUpdate",
                                   vardel::FormatConfigStamp(vardel::LocalNow() + std::chrono::seconds{++bump}));
}

// Pages wait 50 ms and texts take their time and host from FixedClock, so expected texts can be
// written out in full; a failed Start throws instead of returning an engine.
std::unique_ptr<vardel::NotifierEngine> EngineSite::StartEngine(bool rest) const {
  vardel::NotifierEngine::Options options;
  options.quillpost = fs::path(VARDEL_BINARY_DIR) / "lib" / "Quillpost.so";
  options.rest = rest;
  options.pageDelay = std::chrono::milliseconds{50};
  auto engine = std::make_unique<vardel::NotifierEngine>(options);
  engine->SetTextClock(FixedClock);
  if (!engine->Start()) throw std::runtime_error("the engine did not start");
  return engine;
}

void EngineSite::Queue(const std::vector<std::string>& texts) const {
  // The queue is opened on the local machine by its channel name; a missing mailslot throws.
  platform::HANDLE slot = platform::OpenMailslot("\\\\.\\mailslot\\" + std::string(vardel::kNotificationQueueName));
  if (slot == platform::INVALID_HANDLE_VALUE) throw std::runtime_error("no queue mailslot");
  for (const auto& text : texts) {
    // Each text is one message that ends in a NUL, and the NUL is counted in the size written.
    std::string message = text + '\0';
    platform::DWORD written = 0;
    platform::WriteFile(slot, message.data(), static_cast<platform::DWORD>(message.size()), &written);
  }
  platform::CloseHandle(slot);
}

// Only the first insertion string of each record is kept; records without strings are skipped.
std::vector<std::string> EngineSite::Reports() const {
  std::vector<std::string> texts;
  for (const platform::EventRecord& record : testing_support::ApplicationRecords())
    if (!record.strings.empty()) texts.push_back(record.strings.front());
  return texts;
}

std::string QueueText(const std::string& prefix, int alarmID, const std::string& notification,
                      const std::string& description, int eventID, vardel::LocalTime eventTime) {
  vardel::QueueMessage m;
  // Only kThresholdPrefix makes a threshold text; any other prefix, such as "R_", gives one passed
  // on at once.
  m.Threshold = prefix == vardel::kThresholdPrefix;
  m.IDName = "SRV13";
  m.Domain = "CORP";
  m.LogType = 3;
  m.AlarmID = alarmID;
  m.NotificationName = notification;
  // The queue time is fixed, three seconds before FixedClock's time, so texts do not depend on
  // when the test runs.
  m.QueueTime = vardel::MakeLocalTime(2008, 3, 5, 14, 3, 12);
  m.EventTime = eventTime;
  m.Source = "Security";
  m.TypeOfEvent = "Failure Audit";
  m.Category = "Logon/Logoff";
  m.EventID = eventID;
  m.User = "NT AUTHORITY\\SYSTEM";
  m.Computer = "SRV1";
  m.Description = description;
  return vardel::BuildQueueMessage(m);
}

vardel::TextClock FixedClock() { return {vardel::MakeLocalTime(2008, 3, 5, 14, 3, 9), 300, "VARDELHOST"}; }

}  // namespace notifier_test
