// The one writer of a watched log's registration: its RegisteredServers row with the
// first bookmark and its rows in the five link tables, written together or not at all.
// The watched-log dialog, the batch wizards and the rapid configuration all register
// logs through here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Reghack.h"
#include "platform/ado/Connection.h"

namespace vardel {

/// What a watched log is linked to. Alarms and bundles by their identities
/// (Alarms.AlarmID, AlarmGroups.Index), notifications by name; each list in the order
/// its rows are written.
struct LogLinks {
  std::vector<std::int32_t> watchedAlarms;
  std::vector<std::int32_t> watchedBundles;
  std::vector<std::int32_t> ignoredAlarms;
  std::vector<std::int32_t> ignoredBundles;
  std::vector<std::string> notifications;
  bool operator==(const LogLinks&) const = default;
};

/// Where the first scan of a newly registered log begins: the two bookmark columns of
/// its row.
struct Bookmark {
  std::int32_t lastRecordCount = 0;
  std::int32_t oldestRecord = 0;
  bool operator==(const Bookmark&) const = default;
};

/// One registration: the log of one computer within one domain (a custom domain is
/// stored as "CUSTOM: <name>").
struct LogRegistration {
  std::string computerName;  ///< as typed or chosen; stored unchanged
  std::int32_t logType = 0;  ///< 1 to 6, the index of LogNames plus 1
  std::string domain;
  Bookmark bookmark;
  LogLinks links;
};

/// The IDName of a registration: the computer text followed by the log type digit.
std::string RegistrationIdName(std::string_view computerName, std::int32_t logType);

/// Why a registration or a rewrite of links was not written.
enum class RegistrationRefusal {
  None,
  NoComputer,        ///< the computer name is empty
  BadComputerName,   ///< a name no computer can have (it would lead out of the site)
  BadLogType,        ///< the log type is not 1 to 6
  NoAlarm,           ///< neither a watched alarm nor a watched bundle
  AlreadyWatched,    ///< the domain already watches this log
  PendingDeletion,   ///< an earlier row of the log waits for the service to delete it
  NotRegistered,     ///< a rewrite of links for a log that has no row
  UnknownAlarm,      ///< an alarm identity that Alarms does not hold
  UnknownBundle,     ///< a bundle identity that AlarmGroups does not hold
  UnknownNotification,  ///< a notification name that Notifications does not hold
  DatabaseError,     ///< a statement failed; see RegistrationResult::error
};

struct RegistrationResult {
  RegistrationRefusal refusal = RegistrationRefusal::None;
  platform::ado::Error error;  ///< the database's error of a DatabaseError
  std::string detail;          ///< the identity or name a refusal is about
  explicit operator bool() const { return refusal == RegistrationRefusal::None; }
};

/// The message a user is shown for a refusal of the log of logName on computer.
std::string RefusalText(const RegistrationResult& result, std::string_view logName, std::string_view computer);

/// Registers a new watched log: checks it (refusals above, in that order), then in one
/// transaction inserts the RegisteredServers row (idle, not marked for deletion) with
/// the bookmark, and its links: notifications, ignore links, watch links. A single
/// alarm that a bundle linked on the same side of the same log holds gets no row of its
/// own. After the commit the change stamp is written through registry, so the engines
/// reload. Nothing is written when it refuses or a statement fails. Values are bound.
RegistrationResult RegisterWatchedLog(platform::ado::Connection& connection, const LogRegistration& registration,
                                      Reghack& registry);

/// Replaces the links of a registered log of domain (the rows of the same IDName in
/// other domains stay as they are) in one transaction, then writes the change stamp.
/// The row and its bookmark are not touched. Refuses as RegisterWatchedLog does.
RegistrationResult RewriteLogLinks(platform::ado::Connection& connection, std::string_view idName,
                                   std::string_view domain, const LogLinks& links, Reghack& registry);

/// Replaces every registration of computerName, in all domains, by registrations (each
/// of that computer), in one transaction: a log that is registered again keeps its row
/// and its bookmark (a mark for deletion is lifted) and gets the new links; a log not
/// registered again loses its links and its row, which is only marked DeleteMe while
/// serviceNotStopped (the service deletes it in its pass, never a row under it); new
/// logs are inserted with their bookmark. Refuses as RegisterWatchedLog does, except
/// that a log already watched is no refusal; nothing is written when it refuses or a
/// statement fails. The change stamp follows the commit.
RegistrationResult ReplaceComputerRegistrations(platform::ado::Connection& connection, std::string_view computerName,
                                                const std::vector<LogRegistration>& registrations,
                                                bool serviceNotStopped, Reghack& registry);

/// A registered log of domain with its links in the order of their rows; nullopt when
/// it has no row (or the database cannot be read).
std::optional<LogRegistration> ReadLogRegistration(platform::ado::Connection& connection, std::string_view idName,
                                                   std::string_view domain);

}  // namespace vardel
