// A temporary site for the tests that run a scanning engine, in their own process or as
// VardelSweep: the local computer with the settings key, a configuration database, a
// watched computer with classic logs, and the two mailslots and mutexes the service would
// make.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/ChannelNames.h"
#include "common/cvbMailslot.h"
#include "config/ConfigDatabaseFile.h"
#include "config/Settings.h"
#include "platform/ado/Connection.h"
#include "platform/eventlog/EventLog.h"
#include "platform/eventlog/EvtFormat.h"
#include "platform/registry/Registry.h"
#include "tests/support/ApplicationLog.h"
#include "tests/support/TempSite.h"

namespace scan_test {

inline int RegSvr(const std::string& arguments) {
  std::string command = std::string(VARDEL_BINARY_DIR) + "/bin/vardel-regsvr " + arguments + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ScanSite {
 public:
  static constexpr std::string_view kLocal = "SCANHOST";
  static constexpr std::string_view kTarget = "SRV1";

  ScanSite() : site_(kLocal) {
    setenv("TZ", "UTC", 1);
    site_.AddComputer(kLocal);
    site_.AddComputer(kTarget);
    database_ = site_.root() / "config.mdb";
    std::string error;
    EXPECT_TRUE(vardel::CreateConfigDatabase(database_, &error)) << error;
    EXPECT_EQ(db_.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + database_.string() + ";"), 0);
    Text("ConfigMDBPath", database_.string());
    Number("CPURestFactor", 4);
    Number("TurboScan", 1);
    Number("TransformASF", 1);
    Number("TransformKO", 0);
    Number("TransformUser", 1);
    Number("CacheHandles", 0);
    Number("ProcessStop", 0);
    Text("LastDBUpdate", "2008-8-24-21-5-9");
    platform::HKEY statistics = 0;
    EXPECT_EQ(platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, vardel::kStatisticsKey, platform::KEY_ALL_ACCESS,
                                       &statistics, nullptr),
              0);
    platform::RegCloseKey(statistics);
  }

  const std::filesystem::path& root() const { return site_.root(); }
  void AddComputer(std::string_view name) { site_.AddComputer(name); }

  void Text(std::string_view name, std::string_view text) {
    platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, vardel::kSettingsKey, name, text);
  }
  void Number(std::string_view name, platform::DWORD value) {
    platform::RegSetDword("", platform::HKEY_LOCAL_MACHINE, vardel::kSettingsKey, name, value);
  }
  std::string Statistic(std::string_view name) {
    return platform::RegGetText("", platform::HKEY_LOCAL_MACHINE, vardel::kStatisticsKey, name);
  }

  /// Runs statements on the configuration database.
  void Sql(std::string_view statement) { ASSERT_EQ(db_.Execute(statement), 0) << statement; }

  /// Appends a classic record to a log of a computer; time is seconds since 1970.
  void Record(std::string_view computer, std::string_view log, std::string_view source, platform::WORD type,
              platform::DWORD eventId, std::vector<std::string> strings, platform::DWORD time = 1219611909,
              platform::WORD category = 0) {
    platform::EventRecord r;
    r.source = source;
    r.eventType = type;
    r.eventId = eventId;
    r.eventCategory = category;
    r.strings = std::move(strings);
    r.timeGenerated = r.timeWritten = time;
    ASSERT_EQ(platform::WriteEventRecord(computer, log, r), 0u);
  }

  /// The texts of the local Application log's "Vardel Service" records, with their types.
  static std::vector<std::pair<platform::WORD, std::string>> Reports() {
    std::vector<std::pair<platform::WORD, std::string>> reports;
    for (const platform::EventRecord& record : testing_support::ApplicationRecords("Vardel Service"))
      reports.emplace_back(record.eventType, record.strings.empty() ? "" : record.strings[0]);
    return reports;
  }

  void RegisterClassicReader() { ASSERT_EQ(RegSvr("/s " + std::string(VARDEL_BINARY_DIR) + "/lib/VardelLogX.so"), 0); }

 private:
  testing_support::TempSite site_;
  std::filesystem::path database_;
  platform::ado::Connection db_;
};

/// The service's ends of the engine's channels: the servers of the notification queue
/// and of the job-done slot, as the service and the notification engine make them.
class ServiceEnds {
 public:
  ServiceEnds() {
    EXPECT_TRUE(queue.InitializeMailslot(vardel::kNotificationQueueName, true, true));
    EXPECT_TRUE(jobDone.InitializeMailslot(vardel::kJobDoneSlotName, true));
  }
  /// The texts waiting on a channel now.
  static std::vector<std::string> Take(vardel::cvbMailslot& channel) {
    std::vector<std::string> texts;
    (void)channel.ReadMessages(texts);
    if (!texts.empty()) texts.erase(texts.begin());
    // The notification engine's build hands over the message as written, zero included.
    for (std::string& text : texts)
      if (!text.empty() && text.back() == '\0') text.pop_back();
    return texts;
  }
  /// The statements that end a job, without the progress an engine reports on the way.
  static std::vector<std::string> JobEnds(std::vector<std::string> statements) {
    std::erase_if(statements, [](const std::string& text) {
      return !text.starts_with("UPDATE RegisteredServers SET CurrentStatus = 0");
    });
    return statements;
  }
  vardel::cvbMailslot queue{vardel::cvbMailslot::Build::Notifier};
  vardel::cvbMailslot jobDone{vardel::cvbMailslot::Build::Service};
};

}  // namespace scan_test
