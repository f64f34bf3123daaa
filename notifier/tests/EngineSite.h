// A temporary site on which a notification engine runs: settings, the configuration
// database, the broadcast port and the install folder, and the helpers to queue alarms
// and read what the engine reported.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "messaging/AlarmRecord.h"
#include "notifier/NotifierEngine.h"
#include "platform/ado/Ado.h"
#include "tests/support/TempSite.h"

namespace notifier_test {

class EngineSite {
 public:
  EngineSite();
  ~EngineSite();

  const std::filesystem::path& root() const { return site_.root(); }
  const std::filesystem::path& installFolder() const { return install_; }
  std::filesystem::path failQueue() const { return install_ / "FailQueue"; }
  int broadcastPort() const { return broadcastPort_; }
  std::filesystem::path AddComputer(const std::string& name, const std::string& address = "127.0.0.1") const;

  void SetNumber(const std::string& name, std::uint32_t value) const;
  void SetText(const std::string& name, const std::string& value) const;
  /// Runs a statement on the configuration database, values bound to its ? markers.
  void Execute(const std::string& sql, std::vector<platform::ado::Value> params = {}) const;
  /// A notification row: name, methods and the columns given.
  void AddNotification(const std::string& name, int methods, const std::string& column = {},
                       const std::string& value = {}) const;
  /// Writes a fresh change stamp so that the engine reloads at its next pass with messages.
  void Touch() const;

  /// An engine that loads the messaging library of this build and, unless rest is
  /// true, does not rest.
  std::unique_ptr<vardel::NotifierEngine> StartEngine(bool rest = false) const;
  /// Writes texts to the engine's queue mailslot.
  void Queue(const std::vector<std::string>& texts) const;

  /// The insertion strings of the Application-log records written so far.
  std::vector<std::string> Reports() const;

 private:
  testing_support::TempSite site_{"VARDELHOST"};
  std::filesystem::path install_;
  std::filesystem::path database_;
  int broadcastPort_ = 0;
};

/// A queue text of the sample record for alarm and notification: a threshold text when
/// prefix is "T_", else one passed on at once.
std::string QueueText(const std::string& prefix, int alarmID, const std::string& notification,
                      const std::string& description = "Logon failure", int eventID = 529,
                      vardel::LocalTime eventTime = vardel::MakeLocalTime(2008, 3, 5, 14, 3, 1));

/// The fixed clock of the texts: 5 March 2008 14:03:09, zone bias 300, host VARDELHOST.
vardel::TextClock FixedClock();

}  // namespace notifier_test
