/*
 * Loads the configuration cache from a Jet database through ADO. It tries the 3.51 provider and
 * then the 4.0 one. It reads Alarms, CustomNotifications, CustomNotsForNots and Notifications in
 * that order, handing each table to the cache as soon as it is read. Any failure sets an error
 * text and returns false, leaving the tables already handed over in the cache.
 */
#include "notifier/ConfigLoader.h"

#include <chrono>
#include <functional>
#include <thread>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

namespace vardel {
namespace {

using platform::ado::Connection;
using platform::ado::Recordset;

constexpr std::string_view kStringOpenDatabase =
    "A connection to the following database could not be opened.  This database/file may be missing, damaged, or "
    "security settings may be preventing its access.";
constexpr std::string_view kStringTable =
    "A configuration table could not be opened for reading.  Excessive locks or activity may be causing this "
    "error.  Restart and or reconfigure the Vardel service, and try again.  Table Name: ";

// A width of 0 returns the text uncut; any other width cuts it in UTF-16 units.
std::string Text(Recordset& rs, std::string_view column, std::size_t width) {
  std::string text = rs.Field(column).Text();
  return width == 0 ? text : CutToCharacters(text, width);
}

std::int32_t Number(Recordset& rs, std::string_view column) {
  // The field's integer is narrowed to 32 bits.
  return static_cast<std::int32_t>(rs.Field(column).Integer());
}

// Reads every row of select; false when the table stays unreadable.
bool ReadTable(Connection& connection, std::string_view select, const std::function<void(Recordset&)>& row) {
  Recordset rs;
  // Retries a failed open after clearing the connection error. That makes 202 attempts with 100 ms
  // sleeps between them, about 20 s, before the table counts as unreadable.
  for (int attempt = 0;; ++attempt) {
    if (rs.Open(select, connection, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly) ==
        platform::ado::S_OK)
      break;
    connection.ClearError();
    if (attempt > 200) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
  }
  while (!rs.IsEOF()) {
    row(rs);
    // A failing MoveNext ends the read early, but the rows already passed to row are kept and true
    // is returned.
    if (rs.MoveNext() != platform::ado::S_OK) break;
  }
  rs.Close();
  return true;
}

}  // namespace

bool LoadConfigCache(std::string_view path, ConfigCache& cache, std::string& error, bool& fatal) {
  // fatal stays true on every failure path and is cleared only after all four tables have loaded.
  fatal = true;
  Connection connection;
  std::string file(path);
  if (connection.Open("Provider=Microsoft.Jet.OLEDB.3.51;Data Source=" + file + ";") != platform::ado::S_OK) {
    connection.ClearError();
    if (connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";") != platform::ado::S_OK) {
      error = std::string(kStringOpenDatabase) + " Database: " + file;
      return false;
    }
  }

  std::vector<CachedAlarm> alarms;
  if (!ReadTable(connection, "SELECT AlarmID, Name, ThresholdCount, ThresholdTimeout FROM Alarms", [&](Recordset& rs) {
        alarms.push_back({Number(rs, "AlarmID"), Text(rs, "Name", 250), Number(rs, "ThresholdCount"),
                          Number(rs, "ThresholdTimeout")});
      })) {
    error = std::string(kStringTable) + "Alarms";
    return false;
  }
  cache.SetAlarms(std::move(alarms));

  std::vector<CachedTemplate> templates;
  // Template bodies are read uncut (width 0), so SetTemplates can store the whole text before
  // cutting its row copy.
  if (!ReadTable(connection, "SELECT * FROM CustomNotifications", [&](Recordset& rs) {
        // The body is kept whole; the copy's column keeps 250 characters of it.
        templates.push_back({Text(rs, "Name", 250), Text(rs, "Subject", 250), Text(rs, "MessageBody", 0)});
      })) {
    error = std::string(kStringTable) + "CustomNotifications";
    return false;
  }
  cache.SetTemplates(std::move(templates));

  std::vector<CachedBinding> bindings;
  if (!ReadTable(connection, "SELECT * FROM CustomNotsForNots", [&](Recordset& rs) {
        bindings.push_back({Text(rs, "NotificationName", 255), Text(rs, "CustomNotificationName", 255)});
      })) {
    error = std::string(kStringTable) + "CustomNotsForNots";
    return false;
  }
  cache.SetBindings(std::move(bindings));

  std::vector<std::pair<CachedNotification, std::optional<std::string>>> notifications;
  if (!ReadTable(connection, "SELECT * FROM Notifications", [&](Recordset& rs) {
        CachedNotification n;
        n.Name = Text(rs, "Name", 255);
        n.TypesSupported = Number(rs, "TypesSupported");
        n.EmailRecipient = Text(rs, "EmailRecipient", 255);
        // PhoneNumber is cut to 100 units, unlike the other text columns, which are cut to 250 or
        // 255.
        n.PhoneNumber = Text(rs, "PhoneNumber", 100);
        n.PagerString = Text(rs, "PagerString", 255);
        n.NetworkName = Text(rs, "NetworkName", 255);
        n.TableName = Text(rs, "TableName", 255);
        n.SyslogServer = Text(rs, "SyslogServer", 250);
        n.SyslogUDPPort = Number(rs, "SyslogUDPPort");
        n.SyslogPriority = Number(rs, "SyslogPriority");
        platform::ado::Value connectionString = rs.Field("DataConnectionString");
        std::optional<std::string> kept;
        // A NULL column becomes nullopt, while an empty string is kept as an empty value.
        if (!connectionString.IsNull()) kept = connectionString.Text();
        notifications.emplace_back(std::move(n), std::move(kept));
      })) {
    error = std::string(kStringTable) + "Notifications";
    return false;
  }
  cache.SetNotifications(std::move(notifications));
  // The connection is closed explicitly only on success.
  connection.Close();
  fatal = false;
  return true;
}

}  // namespace vardel
