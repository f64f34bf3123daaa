// The rows of Notifications as the notification editor reads and writes them: the
// method bits, the port and priority texts, and saves, renames and deletes with the
// links that name a notification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Reghack.h"
#include "config/modConfigDatabase.h"
#include "platform/ado/Connection.h"

namespace vardel {

/// The method bits of TypesSupported.
inline constexpr std::int32_t kNotifyEmail = 1;
inline constexpr std::int32_t kNotifyPager = 2;
inline constexpr std::int32_t kNotifyPopup = 4;
inline constexpr std::int32_t kNotifyDatabase = 8;
inline constexpr std::int32_t kNotifySyslog = 16;

/// One notification as the editor's fields hold it.
struct NotificationFields {
  std::string name;
  std::string recipient;
  std::string phone;
  std::string pagerString;
  std::string network;
  std::string connection;
  std::string table;
  std::string syslogServer;
  std::int32_t syslogPort = 0;
  std::int32_t syslogPriority = 0;
  /// TypesSupported as stored (the test send follows it); Save derives it afresh.
  std::int32_t storedTypes = 0;
};

/// One row of the editor's list: the name and the marks of its five columns.
struct NotificationListRow {
  std::string name;
  bool email = false, pager = false, popup = false, database = false, syslog = false;
};

/// The bits of the methods whose key field is filled (the pager string alone does not
/// count).
std::int32_t TypesSupported(const NotificationFields& fields);

/// The port of the editor's port box: the whole text, or the part before its first
/// blank ("514 (Standard Syslog Port)" is 514), as a whole number; nullopt when that is
/// no whole number (a text beginning with a blank included).
std::optional<std::int32_t> ReadSyslogPort(std::string_view text);
/// The priority text as a whole number; nullopt when it is none.
std::optional<std::int32_t> ReadWholeNumber(std::string_view text);

/// The refusal of a notification or template name: empty when the name may be used.
std::string NotificationNameProblem(std::string_view name);

/// All notifications by name, ascending; empty on any error.
std::vector<NotificationListRow> ListNotifications(platform::ado::Connection& connection);
/// The stored row; nullopt when there is none.
std::optional<NotificationFields> LoadNotification(platform::ado::Connection& connection, std::string_view name);
/// The template bound to a notification; empty when none.
std::string BoundTemplate(platform::ado::Connection& connection, std::string_view name);
/// Every template name, ascending; empty when none or on an error.
std::vector<std::string> TemplateNames(platform::ado::Connection& connection);

/// The outcome of a save or a delete: the message to show when it did not happen.
struct RowChange {
  bool ok = false;
  std::string message;
  platform::ado::Error error;
};

/// One statement with the values bound to its ? markers.
struct BoundStatement {
  std::string sql;
  std::vector<platform::ado::Value> params;
};
/// Runs the statements in order in one transaction; the first failure undoes them all
/// and comes back as error, with SaveErrorText of it as message.
RowChange RunInTransaction(platform::ado::Connection& connection, const std::vector<BoundStatement>& statements);

/// Writes the row (editedName empty: a new row) and its template binding (boundTemplate
/// empty: none) in one transaction. A rename carries the old name's watched-log links,
/// alarm references and template binding over to the new name, and the ping setting
/// when it named the old name; then the change stamp is written. Nothing is kept when a
/// statement fails; message then holds the error report.
RowChange SaveNotification(platform::ado::Connection& connection, Reghack& registry, std::string_view editedName,
                           const NotificationFields& fields, std::string_view boundTemplate);

/// Why a notification may not be deleted (bound to a watched log, or the ping
/// notification); empty when it may.
std::string DeleteRefusal(platform::ado::Connection& connection, Reghack& registry, std::string_view name);
/// Deletes the row and its template binding, clears the alarms that named it (they fall
/// back to their log's notifications) and writes the change stamp, in one transaction.
RowChange DeleteNotification(platform::ado::Connection& connection, Reghack& registry, std::string_view name);


}  // namespace vardel
