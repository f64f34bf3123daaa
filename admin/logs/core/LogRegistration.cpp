// Registration of a watched log in one transaction with bound values.
#include "admin/logs/core/LogRegistration.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "config/Stamps.h"
#include "config/modConfigDatabase.h"
#include "platform/ado/Recordset.h"
#include "platform/com/HResult.h"
#include "platform/core/Site.h"

namespace vardel {

namespace {

using platform::ado::Connection;
using platform::ado::Recordset;
using platform::ado::Value;

// Returns true when the query delivers at least one row. The return value of ForEachRow is not
// checked, so any becomes true only if the callback ran.
bool Exists(Connection& connection, std::string_view sql, std::vector<Value> params) {
  bool any = false;
  ForEachRow(connection, sql, std::move(params), [&](Recordset&) { any = true; });
  return any;
}

RegistrationResult Refuse(RegistrationRefusal refusal, std::string detail = {}) {
  RegistrationResult r;
  r.refusal = refusal;
  r.detail = std::move(detail);
  return r;
}

// Captures the connection's last error at the moment of failure. InTransaction calls this before
// rolling back, so the rollback cannot replace the error that is reported.
RegistrationResult Failed(Connection& connection) {
  RegistrationResult r;
  r.refusal = RegistrationRefusal::DatabaseError;
  r.error = connection.LastError();
  return r;
}

// Every identity and name a registration links to exists.
RegistrationResult CheckLinks(Connection& connection, const LogLinks& links) {
  // RewriteLogLinks and ReplaceComputerRegistrations rely on this check for NoAlarm, because they
  // do not test for it themselves. The checks then go in order: watched alarms, ignored alarms,
  // watched bundles, ignored bundles, notifications. The first unknown entry stops the checks, and
  // its identity or name goes into detail, for example "42".
  if (links.watchedAlarms.empty() && links.watchedBundles.empty()) return Refuse(RegistrationRefusal::NoAlarm);
  for (const auto* alarms : {&links.watchedAlarms, &links.ignoredAlarms})
    for (std::int32_t id : *alarms)
      if (!Exists(connection, "SELECT AlarmID FROM Alarms WHERE AlarmID = ?", {Value(id)}))
        return Refuse(RegistrationRefusal::UnknownAlarm, std::to_string(id));
  for (const auto* bundles : {&links.watchedBundles, &links.ignoredBundles})
    for (std::int32_t id : *bundles)
      if (!Exists(connection, "SELECT [Index] FROM AlarmGroups WHERE [Index] = ?", {Value(id)}))
        return Refuse(RegistrationRefusal::UnknownBundle, std::to_string(id));
  for (const auto& name : links.notifications)
    if (!Exists(connection, "SELECT Name FROM Notifications WHERE Name = ?", {Value(name)}))
      return Refuse(RegistrationRefusal::UnknownNotification, name);
  // A default result carries the refusal None, which converts to true.
  return {};
}

// The alarms that the given bundles hold.
std::set<std::int32_t> BundleMembers(Connection& connection, const std::vector<std::int32_t>& bundles) {
  // The set collapses an alarm held by several bundles into one entry. A bundle with no member
  // rows adds nothing.
  std::set<std::int32_t> members;
  for (std::int32_t bundle : bundles)
    ForEachRow(connection, "SELECT AlarmID FROM AlarmsInGroups WHERE AlarmGroupID = ?", {Value(bundle)},
               [&](Recordset& rs) { members.insert(static_cast<std::int32_t>(rs.Field("AlarmID").Integer())); });
  return members;
}

// Notifications, then the ignore side, then the watch side; bundles before single alarms
// on each side, and a single alarm that a bundle of its side holds is left out.
bool WriteLinks(Connection& connection, const std::string& idName, std::string_view domain, const LogLinks& links) {
  // Any failed insert returns false at once, and InTransaction then rolls back every row this
  // transaction has written.
  for (const auto& name : links.notifications)
    if (platform::FAILED(connection.Execute(
            "INSERT INTO NotificationsForLogs ([IDName], [Domain], NotificationName) VALUES (?, ?, ?)",
            std::vector<Value>{Value(idName), Value(domain), Value(name)})))
      return false;
  // Side only refers to the vectors in links; it is used only while this call runs.
  struct Side {
    const std::vector<std::int32_t>& bundles;
    const std::vector<std::int32_t>& alarms;
    const char* bundleTable;
    const char* alarmTable;
  };
  // The ignore side is written before the watch side, and on each side bundle rows come before
  // alarm rows.
  const Side sides[] = {
      {links.ignoredBundles, links.ignoredAlarms, "DenyAlarmGroupsForLogs", "DenyAlarmsForLogs"},
      {links.watchedBundles, links.watchedAlarms, "AlarmGroupsForLogs", "AlarmsForLogs"},
  };
  for (const Side& side : sides) {
    for (std::int32_t bundle : side.bundles)
      if (platform::FAILED(connection.Execute(std::string("INSERT INTO ") + side.bundleTable +
                                                  " ([IDName], [Domain], AlarmGroupID) VALUES (?, ?, ?)",
                                              std::vector<Value>{Value(idName), Value(domain), Value(bundle)})))
        return false;
    // Covered alarms come only from bundles on the same side. An alarm that is ignored through a
    // bundle still gets its own watch row.
    const std::set<std::int32_t> covered = BundleMembers(connection, side.bundles);
    for (std::int32_t alarm : side.alarms) {
      // For example, if watched bundle 3 holds alarms 5 and 8 and watchedAlarms is {5, 9}, only
      // alarm 9 gets a row in AlarmsForLogs.
      if (covered.contains(alarm)) continue;
      if (platform::FAILED(connection.Execute(std::string("INSERT INTO ") + side.alarmTable +
                                                  " ([IDName], [Domain], AlarmID) VALUES (?, ?, ?)",
                                              std::vector<Value>{Value(idName), Value(domain), Value(alarm)})))
        return false;
    }
  }
  return true;
}

bool DeleteLinks(Connection& connection, const std::string& idName, std::string_view domain) {
  // Clears the rows for this IDName and domain from all five link tables. It is only called inside
  // a transaction, so a failure partway through is rolled back.
  for (const char* table : {"AlarmsForLogs", "NotificationsForLogs", "AlarmGroupsForLogs", "DenyAlarmsForLogs",
                            "DenyAlarmGroupsForLogs"})
    if (platform::FAILED(connection.Execute(std::string("DELETE FROM ") + table + " WHERE IDName = ? AND [Domain] = ?",
                                            std::vector<Value>{Value(idName), Value(domain)})))
      return false;
  return true;
}

// Runs write inside a transaction; rolls back and reports the database's error when it fails.
template <typename Write>
RegistrationResult InTransaction(Connection& connection, Write write) {
  // A failed begin is reported with no rollback, because nothing has been started.
  if (platform::FAILED(connection.BeginTrans())) return Failed(connection);
  if (!write()) {
    // The rollback's own result is ignored; the error captured just before it is the one reported.
    RegistrationResult failed = Failed(connection);
    (void)connection.RollbackTrans();
    return failed;
  }
  // A failed commit is also followed by a rollback, so either every row of write lands or none
  // does.
  if (platform::FAILED(connection.CommitTrans())) {
    RegistrationResult failed = Failed(connection);
    (void)connection.RollbackTrans();
    return failed;
  }
  return {};
}

}  // namespace

// For example, "SERVER1" with log type 3 gives "SERVER13". The computer text is used exactly as
// given, with no change of case.
std::string RegistrationIdName(std::string_view computerName, std::int32_t logType) {
  return std::string(computerName) + std::to_string(logType);
}

std::string RefusalText(const RegistrationResult& result, std::string_view logName, std::string_view computer) {
  const std::string log(logName), pc(computer);
  switch (result.refusal) {
    case RegistrationRefusal::None:
      return {};
    case RegistrationRefusal::NoComputer:
      return "You must type or choose the name of the computer whose log Vardel is to watch.";
    case RegistrationRefusal::BadComputerName:
      return platform::InvalidComputerNameText(pc) + "  Please type the name of a computer.";
    case RegistrationRefusal::BadLogType:
      return "You must choose one of the six event logs.";
    case RegistrationRefusal::NoAlarm:
      return "You must select at least one alarm to associate with this log.";
    case RegistrationRefusal::AlreadyWatched:
      return "The " + log + " log is already being monitored on " + pc +
             ".  Please choose a computer and log which are not already being monitored by Vardel.";
    case RegistrationRefusal::PendingDeletion:
      return "The " + log + " log on " + pc +
             " was removed from monitoring and the Vardel Service has not yet deleted its entry.  Please wait a "
             "minute, and try again.";
    case RegistrationRefusal::NotRegistered:
      return "The " + log + " log on " + pc + " is no longer registered for monitoring.  Nothing was saved.";
    case RegistrationRefusal::UnknownAlarm:
      return "An alarm chosen for this log no longer exists (alarm " + result.detail +
             ").  Nothing was saved; close this dialog and open it again.";
    case RegistrationRefusal::UnknownBundle:
      return "An alarm bundle chosen for this log no longer exists (bundle " + result.detail +
             ").  Nothing was saved; close this dialog and open it again.";
    case RegistrationRefusal::UnknownNotification:
      return "The notification " + result.detail +
             " no longer exists.  Nothing was saved; close this dialog and open it again.";
    case RegistrationRefusal::DatabaseError:
      return "Vardel could not save the " + log + " log on " + pc +
             " in the log monitoring database; nothing was saved.  The record may be locked.  Please wait a minute, "
             "and try again.  (" + result.error.description + ")";
  }
  // Reached only by a refusal value that the switch does not list.
  return {};
}

RegistrationResult RegisterWatchedLog(Connection& connection, const LogRegistration& r, Reghack& registry) {
  // The checks run in the order the refusal list gives, and the first one that fails is the
  // refusal reported.
  if (r.computerName.empty()) return Refuse(RegistrationRefusal::NoComputer);
  if (!platform::IsValidComputerName(r.computerName)) return Refuse(RegistrationRefusal::BadComputerName);
  if (r.logType < 1 || r.logType > 6) return Refuse(RegistrationRefusal::BadLogType);
  if (r.links.watchedAlarms.empty() && r.links.watchedBundles.empty()) return Refuse(RegistrationRefusal::NoAlarm);
  const std::string idName = RegistrationIdName(r.computerName, r.logType);
  // Stays empty when the domain has no row for this log. A DeleteMe of true means the log is
  // waiting for deletion; false means it is already watched. If several rows match, the last one
  // read decides.
  std::optional<bool> markedForDeletion;
  ForEachRow(connection, "SELECT DeleteMe FROM RegisteredServers WHERE IDName = ? AND [Domain] = ?",
             {Value(idName), Value(r.domain)},
             [&](Recordset& rs) { markedForDeletion = rs.Field("DeleteMe").Boolean(); });
  if (markedForDeletion) {
    return Refuse(*markedForDeletion ? RegistrationRefusal::PendingDeletion : RegistrationRefusal::AlreadyWatched);
  }
  // Links are checked before the transaction begins, so a refusal writes nothing at all.
  if (RegistrationResult checked = CheckLinks(connection, r.links); !checked) return checked;

  // The row goes in first, idle and not marked for deletion, and its links follow. The && stops at
  // the first statement that fails.
  RegistrationResult written = InTransaction(connection, [&] {
    return platform::SUCCEEDED(connection.Execute(
               "INSERT INTO RegisteredServers (IDName, [Domain], ComputerName, LogType, CurrentStatus, DeleteMe, "
               "LastRecordCount, OldestRecord) VALUES (?, ?, ?, ?, 0, 0, ?, ?)",
               std::vector<Value>{Value(idName), Value(r.domain), Value(r.computerName), Value(r.logType),
                                  Value(r.bookmark.lastRecordCount), Value(r.bookmark.oldestRecord)})) &&
           WriteLinks(connection, idName, r.domain, r.links);
  });
  // The change stamp is written only after a successful commit, so the engines never reload for
  // changes that were rolled back.
  if (written) StampConfigChange(registry);
  return written;
}

RegistrationResult RewriteLogLinks(Connection& connection, std::string_view idName, std::string_view domain,
                                   const LogLinks& links, Reghack& registry) {
  const std::string id(idName);
  // Existence is checked within this domain only. A row with the same IDName in another domain
  // does not count.
  if (!Exists(connection, "SELECT IDName FROM RegisteredServers WHERE IDName = ? AND [Domain] = ?",
              {Value(id), Value(domain)}))
    return Refuse(RegistrationRefusal::NotRegistered);
  if (RegistrationResult checked = CheckLinks(connection, links); !checked) return checked;
  RegistrationResult written =
      InTransaction(connection, [&] { return DeleteLinks(connection, id, domain) && WriteLinks(connection, id, domain, links); });
  if (written) StampConfigChange(registry);
  return written;
}

RegistrationResult ReplaceComputerRegistrations(Connection& connection, std::string_view computerName,
                                                const std::vector<LogRegistration>& registrations,
                                                bool serviceNotStopped, Reghack& registry) {
  if (computerName.empty()) return Refuse(RegistrationRefusal::NoComputer);
  if (!platform::IsValidComputerName(computerName)) return Refuse(RegistrationRefusal::BadComputerName);
  // Every registration is checked before anything is read or written. An empty list passes these
  // checks, and every existing registration of the computer is then removed.
  for (const LogRegistration& r : registrations) {
    if (r.computerName.empty()) return Refuse(RegistrationRefusal::NoComputer);
    if (!platform::IsValidComputerName(r.computerName)) return Refuse(RegistrationRefusal::BadComputerName);
    if (r.logType < 1 || r.logType > 6) return Refuse(RegistrationRefusal::BadLogType);
    if (RegistrationResult checked = CheckLinks(connection, r.links); !checked) return checked;
  }
  struct Existing {
    std::string idName;
    std::string domain;
  };
  std::vector<Existing> existing;
  // This snapshot is read before the transaction begins, and both passes below decide against it.
  // A failed read is reported before anything is written.
  if (!ForEachRow(connection, "SELECT IDName, [Domain] FROM RegisteredServers WHERE ComputerName = ?",
                  {Value(std::string(computerName))}, [&](Recordset& rs) {
                    existing.push_back({rs.Field("IDName").Text(), rs.Field("Domain").Text()});
                  }))
    return Failed(connection);
  // Identities and domains compare as the table's keys do: without regard to case.
  auto same = [](std::string_view a, std::string_view b) {
    // Compares byte by byte with std::tolower, so "server13" matches "SERVER13". Strings of
    // different lengths never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  // A row is kept when any registration produces the same IDName and domain as it.
  auto kept = [&](const Existing& row) {
    return std::any_of(registrations.begin(), registrations.end(), [&](const LogRegistration& r) {
      return same(RegistrationIdName(r.computerName, r.logType), row.idName) && same(r.domain, row.domain);
    });
  };
  RegistrationResult written = InTransaction(connection, [&] {
    // The removal pass comes first. A row that is not kept always loses its links, and its row is
    // then either marked or deleted.
    for (const Existing& row : existing) {
      if (kept(row)) continue;
      if (!DeleteLinks(connection, row.idName, row.domain)) return false;
      const std::vector<Value> key{Value(row.idName), Value(row.domain)};
      // While the service runs, the row is only marked with DeleteMe = -1 and left for the service
      // to remove. Otherwise the row is deleted here.
      if (platform::FAILED(connection.Execute(
              serviceNotStopped ? "UPDATE RegisteredServers SET DeleteMe = -1 WHERE IDName = ? AND [Domain] = ?"
                                : "DELETE FROM RegisteredServers WHERE IDName = ? AND [Domain] = ?",
              key)))
        return false;
    }
    for (const LogRegistration& r : registrations) {
      const std::string idName = RegistrationIdName(r.computerName, r.logType);
      // Checked against the snapshot, so a log registered twice in the list, when it had no row
      // before, is inserted twice.
      const bool registered = std::any_of(existing.begin(), existing.end(), [&](const Existing& row) {
        return same(row.idName, idName) && same(row.domain, r.domain);
      });
      // A row that is registered again keeps its bookmark. Only its deletion mark is lifted and
      // its old links are cleared before the new ones are written.
      if (registered) {
        if (platform::FAILED(connection.Execute(
                "UPDATE RegisteredServers SET DeleteMe = 0 WHERE IDName = ? AND [Domain] = ?",
                std::vector<Value>{Value(idName), Value(r.domain)})) ||
            !DeleteLinks(connection, idName, r.domain))
          return false;
      } else if (platform::FAILED(connection.Execute(
                     "INSERT INTO RegisteredServers (IDName, [Domain], ComputerName, LogType, CurrentStatus, "
                     "DeleteMe, LastRecordCount, OldestRecord) VALUES (?, ?, ?, ?, 0, 0, ?, ?)",
                     std::vector<Value>{Value(idName), Value(r.domain), Value(r.computerName), Value(r.logType),
                                        Value(r.bookmark.lastRecordCount), Value(r.bookmark.oldestRecord)}))) {
        return false;
      }
      if (!WriteLinks(connection, idName, r.domain, r.links)) return false;
    }
    return true;
  });
  if (written) StampConfigChange(registry);
  return written;
}

std::optional<LogRegistration> ReadLogRegistration(Connection& connection, std::string_view idName,
                                                   std::string_view domain) {
  const std::string id(idName);
  std::optional<LogRegistration> found;
  // If several rows match, the last one read is returned.
  ForEachRow(connection,
             "SELECT ComputerName, LogType, LastRecordCount, OldestRecord FROM RegisteredServers WHERE IDName = ? AND "
             "[Domain] = ?",
             {Value(id), Value(domain)}, [&](Recordset& rs) {
               LogRegistration r;
               r.computerName = rs.Field("ComputerName").Text();
               r.logType = static_cast<std::int32_t>(rs.Field("LogType").Integer());
               r.domain = std::string(domain);
               r.bookmark = {static_cast<std::int32_t>(rs.Field("LastRecordCount").Integer()),
                             static_cast<std::int32_t>(rs.Field("OldestRecord").Integer())};
               found = r;
             });
  // When there is no row, none of the link tables is queried.
  if (!found) return std::nullopt;
  // Each list is filled in the order of its table's ID column.
  auto ids = [&](const char* table, const char* column, std::vector<std::int32_t>& into) {
    ForEachRow(connection,
               std::string("SELECT ") + column + " FROM " + table + " WHERE IDName = ? AND [Domain] = ? ORDER BY ID",
               {Value(id), Value(domain)},
               [&](Recordset& rs) { into.push_back(static_cast<std::int32_t>(rs.Field(column).Integer())); });
  };
  // A single alarm that a same-side bundle covered was never given its own row. Links read back
  // here can therefore be fewer than the links that were registered.
  ids("AlarmsForLogs", "AlarmID", found->links.watchedAlarms);
  ids("AlarmGroupsForLogs", "AlarmGroupID", found->links.watchedBundles);
  ids("DenyAlarmsForLogs", "AlarmID", found->links.ignoredAlarms);
  ids("DenyAlarmGroupsForLogs", "AlarmGroupID", found->links.ignoredBundles);
  ForEachRow(connection, "SELECT NotificationName FROM NotificationsForLogs WHERE IDName = ? AND [Domain] = ? ORDER BY ID",
             {Value(id), Value(domain)},
             [&](Recordset& rs) { found->links.notifications.push_back(rs.Field("NotificationName").Text()); });
  return found;
}

}  // namespace vardel
