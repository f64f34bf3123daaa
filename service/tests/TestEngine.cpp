// A stand-in for the engines in the service's tests. With a last argument
// "VDScanQueue<i>" it serves that job mailslot: it notes each job, counts the records of
// the log from the job's position to the end and answers with the job-done statement a
// scanning engine writes. With any other last argument it serves "VDNotQueue" and notes
// every message. Either way it records its command line and ends when ProcessStop is 1,
// or at once when the file engines/end-at-once exists.
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ChannelNames.h"
#include "common/JobMessages.h"
#include "common/cvbMailslot.h"
#include "config/Reghack.h"
#include "config/Settings.h"
#include "platform/core/Site.h"
#include "platform/eventlog/EventLog.h"
#include "platform/mutex/Mutex.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 6> kLogNames = {"Application", "System", "Security", "DNS Server",
                                                  "Directory Service", "File Replication Service"};

std::int32_t RecordsFrom(const vardel::JobFields& job) {
  if (job.LogType < 1 || job.LogType > 6) return 0;
  platform::EventLogHandle log = platform::OpenEventLog("\\\\" + job.ComputerName, kLogNames[job.LogType - 1]);
  platform::DWORD count = 0;
  bool ok = log && platform::GetNumberOfEventLogRecords(log, &count);
  if (log) platform::CloseEventLog(log);
  if (!ok) return 0;
  std::int64_t read = static_cast<std::int64_t>(count) - job.Field5 + 1;
  return read > 0 ? static_cast<std::int32_t>(read) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string role = argv[argc - 1];
  fs::path folder = platform::SiteRoot() / "engines";
  fs::create_directories(folder);
  // Written aside and renamed into place, so that a test that sees the file reads it whole.
  {
    std::ofstream out(folder / (role + ".started.part"));
    out << getpid() << "\n";
    for (int i = 0; i < argc; ++i) out << argv[i] << "\n";
  }
  fs::rename(folder / (role + ".started.part"), folder / (role + ".started"));
  // An engine that ends at once, for the service's restarts.
  if (fs::exists(folder / "end-at-once")) return 5;
  bool scanner = role.starts_with(vardel::kScanQueuePrefix);
  vardel::cvbMailslot slot(scanner ? vardel::cvbMailslot::Build::Scanner : vardel::cvbMailslot::Build::Notifier);
  if (!slot.InitializeMailslot(scanner ? std::string_view(role) : vardel::kNotificationQueueName, true, true)) return 3;
  vardel::cvbMailslot jobDone(vardel::cvbMailslot::Build::Scanner);
  platform::HANDLE mutex = 0;
  if (scanner) {
    if (!jobDone.InitializeMailslot(vardel::kJobDoneSlotName, false, true)) return 4;
    mutex = platform::CreateMutex(false, vardel::kJobDoneMutexName);
  }
  vardel::Reghack registry;
  for (;;) {
    if (vardel::SettingNumber(registry.GetKeyValue(vardel::kSettingsKey, "ProcessStop")) == 1) return 0;
    std::vector<std::string> messages;
    std::int16_t count = slot.CheckForMessages() ? slot.ReadMessages(messages) : 0;
    for (std::int16_t i = 1; i <= count; ++i) {
      std::string text = messages[static_cast<std::size_t>(i)];
      // The notification engine's build reads a message whole, its closing zero included.
      while (!text.empty() && text.back() == '\0') text.pop_back();
      std::ofstream(folder / (scanner ? role + ".jobs" : std::string("notices")), std::ios::app) << text << "\n";
      if (!scanner) continue;
      auto job = vardel::ParseJobMessage(text);
      if (!job) continue;
      std::int32_t read = RecordsFrom(*job);
      std::string statement = read > 0 ? vardel::PositionStatement(*job, read) : vardel::ReleaseStatement(*job);
      platform::WaitForSingleObject(mutex, platform::INFINITE);
      jobDone.SendMessage(statement);
      platform::ReleaseMutex(mutex);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
