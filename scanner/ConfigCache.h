// The scanning engine's in-memory copies of the configuration tables, loaded in one go
// when the change stamp moves, and the per-log views a scan reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/AlarmMatching.h"

namespace platform::ado {
class Connection;
class Recordset;
}  // namespace platform::ado

namespace vardel {

/// A row of AlarmsForLogs or DenyAlarmsForLogs.
struct AlarmLink {
  std::string IDName;
  std::string Domain;
  std::int32_t AlarmID = 0;
};

/// A row of NotificationsForLogs.
struct NotificationLink {
  std::string IDName;
  std::string Domain;
  std::string NotificationName;
};

/// A row of AlarmsInGroups.
struct GroupMember {
  std::int32_t AlarmID = 0;
  std::int32_t AlarmGroupID = 0;
};

/// The alarms and notifications of one watched log, worked out once per job.
struct LogAlarmSet {
  std::vector<const CachedAlarm*> Denied;
  std::vector<const CachedAlarm*> Allowed;
  std::vector<std::string> Notifications;
};

class ConfigCache {
 public:
  /// The outcome of a load: 0, or the engine's message number (101 no connection, 102
  /// the database opens with neither provider, 110 a table unreadable after every try,
  /// its name in FailedTable).
  struct LoadResult {
    int Message = 0;
    std::string FailedTable;
  };

  /// Opens the database at path (Jet 3.51, then 4.0), replaces every copy, expands the
  /// bundles linked to logs, and closes the database again.
  LoadResult Load(const std::string& path);

  /// How often and how far apart a table is tried before the load gives up (202 tries,
  /// 100 ms: about 20 seconds).
  void SetTableTries(int tries, std::chrono::milliseconds pause) {
    tableTries_ = tries;
    tablePause_ = pause;
  }

  bool Loaded() const { return loaded_; }

  /// The alarms a log watches or ignores, in the order of the Alarms copy, each once.
  /// IDName and Domain compare without regard to case; a link to an alarm that no
  /// longer exists selects nothing.
  std::vector<const CachedAlarm*> AllowedAlarms(std::string_view idName, std::string_view domain) const;
  std::vector<const CachedAlarm*> DeniedAlarms(std::string_view idName, std::string_view domain) const;
  /// The names of the log's notifications that exist, in the order of the
  /// Notifications copy, each once.
  std::vector<std::string> LogNotifications(std::string_view idName, std::string_view domain) const;
  /// The notification named name (without regard to case) as the copy spells it; empty
  /// when it no longer exists.
  std::vector<std::string> NotificationNamed(std::string_view name) const;
  /// All three lists of one log.
  LogAlarmSet ForLog(std::string_view idName, std::string_view domain) const;

  const std::vector<CachedAlarm>& Alarms() const { return alarms_; }
  const std::vector<std::string>& Notifications() const { return notifications_; }
  const std::vector<AlarmLink>& AlarmsForLogs() const { return alarmsForLogs_; }
  const std::vector<AlarmLink>& DenyAlarmsForLogs() const { return denyAlarmsForLogs_; }
  const std::vector<NotificationLink>& NotificationsForLogs() const { return notificationsForLogs_; }
  const std::vector<GroupMember>& AlarmsInGroups() const { return alarmsInGroups_; }

  /// Releases every copy (the orderly end).
  void Clear();

 private:
  bool OpenTable(platform::ado::Recordset& table, platform::ado::Connection& connection, std::string_view name,
                 LoadResult& result);
  bool CacheAlarms(platform::ado::Connection& connection, LoadResult& result);
  bool CacheNotifications(platform::ado::Connection& connection, LoadResult& result);
  bool CacheLinks(platform::ado::Connection& connection, std::string_view table, std::vector<AlarmLink>& copy,
                  LoadResult& result);
  bool CacheNotificationsForLogs(platform::ado::Connection& connection, LoadResult& result);
  bool CacheAlarmsInGroups(platform::ado::Connection& connection, LoadResult& result);
  bool ExpandGroups(platform::ado::Connection& connection, std::string_view table, std::vector<AlarmLink>& copy,
                    LoadResult& result);
  std::vector<const CachedAlarm*> Select(const std::vector<AlarmLink>& links, std::string_view idName,
                                         std::string_view domain) const;

  int tableTries_ = 202;
  std::chrono::milliseconds tablePause_{100};
  bool loaded_ = false;
  std::vector<CachedAlarm> alarms_;
  std::vector<std::string> notifications_;
  std::vector<AlarmLink> alarmsForLogs_;
  std::vector<AlarmLink> denyAlarmsForLogs_;
  std::vector<NotificationLink> notificationsForLogs_;
  std::vector<GroupMember> alarmsInGroups_;
};

}  // namespace vardel
