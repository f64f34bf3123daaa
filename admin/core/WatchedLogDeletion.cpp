// The deletion of watched logs and of their link rows.
#include "admin/core/WatchedLogDeletion.h"

#include <optional>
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

/// While a mark is tried, a lock held elsewhere is waited for at most one pause per
/// attempt instead of the connection's own busy timeout (2 s), so that the attempts
/// together stay within about 51 pauses, as their count intends.
class BusyTimeoutForRemoval {
 public:
  BusyTimeoutForRemoval(Connection& connection, std::chrono::milliseconds pause)
      : connection_(connection), saved_(connection.BusyTimeout()) {
    connection_.SetBusyTimeout(static_cast<int>(pause.count()));
  }
  ~BusyTimeoutForRemoval() { connection_.SetBusyTimeout(saved_); }
  BusyTimeoutForRemoval(const BusyTimeoutForRemoval&) = delete;
  BusyTimeoutForRemoval& operator=(const BusyTimeoutForRemoval&) = delete;

 private:
  Connection& connection_;
  int saved_;
};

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
  // Only the mark is retried; a direct delete is tried once with the usual busy timeout.
  std::optional<BusyTimeoutForRemoval> bounded;
  if (serviceNotStopped) bounded.emplace(connection, pause);
  // Attempt n starts no earlier than n pauses after the first: an attempt that waited
  // out a lock has used its pause already.
  const auto first = std::chrono::steady_clock::now();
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
    std::this_thread::sleep_until(first + failures * pause);
  }
}

}  // namespace vardel
