// Stopping the watch of a log: its row of RegisteredServers is marked for the service or
// deleted, and its link rows go with it, all in one transaction.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "platform/ado/Connection.h"

namespace vardel {

/// Deletes the log's rows of AlarmsForLogs, NotificationsForLogs and AlarmGroupsForLogs,
/// in that order. False at the first failing statement (connection.LastError() tells
/// which); the statements already run stay done, so callers that need all or nothing run
/// it inside their own transaction.
bool DeleteAlarmsAndNots(platform::ado::Connection& connection, std::string_view idName, std::string_view domain);
/// The same for DenyAlarmsForLogs and DenyAlarmGroupsForLogs.
bool DeleteDenyAlarms(platform::ado::Connection& connection, std::string_view idName, std::string_view domain);

/// What RemoveWatchedLog did.
enum class LogRemoval {
  Marked,   ///< the row carries DeleteMe for the service; its links are gone
  Deleted,  ///< the row and its links are gone
  Locked,   ///< the mark failed on every attempt; nothing changed
  Failed,   ///< another statement failed; nothing changed
};

/// Removes one watched log. With serviceNotStopped (the service in any state but
/// stopped) the row is marked DeleteMe, which the service acts on in its next pass;
/// otherwise it is deleted at once. Either way its five kinds of link rows are deleted,
/// all in one transaction, so a log never stays watched without its links. A mark that
/// fails (a lock held elsewhere) is tried again, at most 51 times in all, one attempt per
/// pause: a lock is waited for at most one pause per attempt, so a row that stays locked
/// is given up after about 51 pauses (5 s), whatever the connection's busy timeout,
/// which is restored afterwards. onMarkFailure, when given, is called after each failed
/// attempt with the number of failures so far. Its statistics values and the change stamp are not touched.
/// *failure (when given) receives the database's error of a Locked or Failed removal.
LogRemoval RemoveWatchedLog(platform::ado::Connection& connection, std::string_view idName, std::string_view domain,
                            bool serviceNotStopped,
                            std::chrono::milliseconds pause = std::chrono::milliseconds(100),
                            platform::ado::Error* failure = nullptr,
                            const std::function<void(int failures)>& onMarkFailure = {});

}  // namespace vardel
