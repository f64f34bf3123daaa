/*
 * Builds and runs the one-row insert that archives an alarm. ArchiveTableExpression checks and
 * quotes the table name. JetInsertStatement or AdoInsertStatement spell out the statement, with
 * the event time as a literal and EventID and LogType written in as numbers. Execute binds the six
 * text fields from Texts to its ? markers. InsertEventJet and InsertEventAdo open their own
 * Connection for each call, and a failure on any path carries the connection's last error in its
 * ArchiveResult.
 */
#include "messaging/EventArchive.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "platform/ado/Connection.h"

namespace vardel {
namespace {

namespace chr = std::chrono;
using platform::ado::Connection;
using platform::ado::HRESULT;
using platform::ado::Value;

// Formats the event time as a date-time literal. For Jet the month comes first: 24 August 2008
// 21:05:09 gives 08/24/2008 21:05:09, which the statement places between # marks. Otherwise the
// order is year first, giving 2008-08-24 21:05:09. The time of day is what remains after flooring
// the time to whole days.
std::string Stamp(LocalTime when, bool jet) {
  auto days = chr::floor<chr::days>(when);
  chr::year_month_day ymd{days};
  chr::hh_mm_ss hms{when - days};
  char buffer[40];
  if (jet) {
    std::snprintf(buffer, sizeof buffer, "%02u/%02u/%04d %02d:%02d:%02d", unsigned(ymd.month()), unsigned(ymd.day()),
                  int(ymd.year()), int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()));
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()));
  }
  return buffer;
}

// This order must match the ? markers that Values leaves in kArchiveColumns: Source, TypeOfEvent,
// Category, AccountInfo (from User), Computer, Description.
std::array<Value, 6> Texts(const AlarmRecord& a) {
  return {Value(a.Source), Value(a.TypeOfEvent), Value(a.Category), Value(a.User), Value(a.Computer),
          Value(a.Description)};
}

// Builds everything after the date. Numbers are written in, texts become markers, and the closing
// parenthesis ends the statement; EventID 4625 and LogType 2 give "?, ?, ?, 4625, ?, ?, ?, 2)".
std::string Values(const AlarmRecord& a) {
  return "?, ?, ?, " + std::to_string(a.EventID) + ", ?, ?, ?, " + std::to_string(a.LogType) + ")";
}

// Any character outside this set, quotes and brackets among them, refuses the name, and so does an
// empty name.
bool SafeTableName(std::string_view table) {
  if (table.empty()) return false;
  for (char c : table) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '$' || c == '#' || c == '.' ||
        c == '-')
      continue;
    return false;
  }
  return true;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  return lower(text).find(lower(part)) != std::string::npos;
}

ArchiveResult Failure(const Connection& connection, std::string statement) {
  return {false, connection.LastError().number, connection.LastError().description, std::move(statement)};
}

ArchiveResult Execute(Connection& connection, const std::string& statement, const AlarmRecord& alarm) {
  auto params = Texts(alarm);
  HRESULT hr = connection.Execute(statement, params);
  // The result, including the connection's last error, is built before Close.
  ArchiveResult result = hr == platform::ado::S_OK ? ArchiveResult{} : Failure(connection, statement);
  connection.Close();
  return result;
}

}  // namespace

std::string ArchiveResult::Report() const {
  return std::string(kStringInsertFailed) + "  Error: " + std::to_string(number) + "  Description: " + description +
         "  Insert Statement: " + statement;
}

std::string ArchiveTableExpression(std::string_view table, bool oracle) {
  if (!SafeTableName(table)) return {};
  if (oracle) {
    // An Oracle name must carry an owner, so a name without a dot is refused. Only the part after
    // the first dot is quoted: "OWNER.EVENT LOG" becomes OWNER."EVENT LOG", and a part with no
    // blank stays bare.
    std::size_t dot = table.find('.');
    if (dot == std::string_view::npos) return {};
    std::string_view rest = table.substr(dot + 1);
    if (rest.find(' ') == std::string_view::npos) return std::string(table);
    return std::string(table.substr(0, dot)) + ".\"" + std::string(rest) + "\"";
  }
  if (table.find(' ') != std::string_view::npos) return "[" + std::string(table) + "]";
  return std::string(table);
}

std::string JetInsertStatement(std::string_view table, const AlarmRecord& alarm) {
  return "INSERT INTO [" + std::string(table) + "] " + std::string(kArchiveColumns) + " VALUES (#" +
         Stamp(alarm.EventTime, true) + "#, " + Values(alarm);
}

std::string AdoInsertStatement(std::string_view tableExpression, bool oracle, const AlarmRecord& alarm) {
  std::string date = Stamp(alarm.EventTime, false);
  std::string head = "INSERT INTO " + std::string(tableExpression) + " " + std::string(kArchiveColumns) + " VALUES (";
  if (oracle) return head + "TO_DATE('" + date + "','YYYY-MM-DD HH24:MI:SS'), " + Values(alarm);
  return head + "'" + date + "', " + Values(alarm);
}

ArchiveResult InsertEventJet(std::string_view path, std::string_view table, const AlarmRecord& alarm) {
  Connection connection;
  std::string file(path);
  // The Jet 3.51 provider is tried first. Only E_FAIL leads to the 4.0 provider, and the first
  // attempt's error is cleared before it.
  if (connection.Open("Provider=Microsoft.Jet.OLEDB.3.51;Data Source=" + file + ";") == platform::ado::E_FAIL) {
    connection.ClearError();
    (void)connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
  }
  if (!connection.IsOpen()) return Failure(connection, {});
  if (!SafeTableName(table) || table.find(']') != std::string_view::npos) {
    return {false, platform::ado::adErrInvalidArgument, "The table name cannot be used in a statement.", {}};
  }
  return Execute(connection, JetInsertStatement(table, alarm), alarm);
}

ArchiveResult InsertEventAdo(std::string_view connectionString, std::string_view table, const AlarmRecord& alarm) {
  Connection connection;
  if (connection.Open(connectionString) != platform::ado::S_OK) return Failure(connection, {});
  // The dialect comes from the driver's DBMS Name, matched in any case. It decides both the
  // quoting of the table and the form of the date literal.
  const bool oracle = ContainsNoCase(connection.Property("DBMS Name"), "Oracle");
  std::string expression = ArchiveTableExpression(table, oracle);
  if (expression.empty()) {
    connection.Close();
    return {false, platform::ado::adErrInvalidArgument, "The table name cannot be used in a statement.", {}};
  }
  return Execute(connection, AdoInsertStatement(expression, oracle, alarm), alarm);
}

}  // namespace vardel
