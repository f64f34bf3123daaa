// The deletion of watched logs and of their link rows.
#include "admin/core/WatchedLogDeletion.h"

#include <thread>

namespace vardel {

using platform::ado::Connection;
using platform::ado::HRESULT;
using platform::ado::S_OK;
using platform::ado::Value;

namespace {

/// The mark is tried this many times after its first failure before the row is given up.
constexpr int kMarkRetries = 50;

bool DeleteFrom(Connection& connection, std::initializer_list<std::string_view> tables, std::string_view idName,
                std::string_view domain) {
  const Value params[] = {Value(idName), Value(domain)};
  for (std::string_view table : tables)
    if (connection.Execute("DELETE FROM " + std::string(table) + " WHERE IDName = ? AND [Domain] = ?", params) != S_OK)
      return false;
  return true;
}

/// Rolls the transaction back, keeping the failure of the statement at fault.
void RollBack(Connection& connection, platform::ado::Error* failure) {
  if (failure) *failure = connection.LastError();
  (void)connection.RollbackTrans();
}

}  // namespace

bool DeleteAlarmsAndNots(Connection& connection, std::string_view idName, std::string_view domain) {
  return DeleteFrom(connection, {"AlarmsForLogs", "NotificationsForLogs", "AlarmGroupsForLogs"}, idName, domain);
}

bool DeleteDenyAlarms(Connection& connection, std::string_view idName, std::string_view domain) {
  return DeleteFrom(connection, {"DenyAlarmsForLogs", "DenyAlarmGroupsForLogs"}, idName, domain);
}

LogRemoval RemoveWatchedLog(Connection& connection, std::string_view idName, std::string_view domain,
                            bool serviceNotStopped, std::chrono::milliseconds pause, platform::ado::Error* failure,
                            const std::function<void(int failures)>& onMarkFailure) {
  const Value params[] = {Value(idName), Value(domain)};
  if (failure) *failure = {};
  for (int failures = 0;;) {
    // Each attempt is a transaction of its own, so a failed one leaves nothing behind.
    if (connection.BeginTrans() == S_OK) {
      const HRESULT hr =
          serviceNotStopped
              ? connection.Execute("UPDATE RegisteredServers SET DeleteMe = True WHERE IDName = ? AND [Domain] = ?",
                                   params)
              : connection.Execute("DELETE FROM RegisteredServers WHERE IDName = ? AND [Domain] = ?", params);
      if (hr == S_OK) {
        if (!DeleteAlarmsAndNots(connection, idName, domain) || !DeleteDenyAlarms(connection, idName, domain)) {
          RollBack(connection, failure);
          return LogRemoval::Failed;
        }
        if (connection.CommitTrans() != S_OK) {
          RollBack(connection, failure);
          return LogRemoval::Failed;
        }
        return serviceNotStopped ? LogRemoval::Marked : LogRemoval::Deleted;
      }
      RollBack(connection, failure);
    } else if (failure) {
      *failure = connection.LastError();
    }
    // Only the mark waits out a lock; a delete that fails is reported at once.
    if (!serviceNotStopped) return LogRemoval::Failed;
    ++failures;
    if (onMarkFailure) onMarkFailure(failures);
    if (failures > kMarkRetries) return LogRemoval::Locked;
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace vardel
