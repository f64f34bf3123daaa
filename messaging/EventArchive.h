// Rows of the event archive table of a database notification: a Jet file or another
// database reached through its connection string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "messaging/AlarmRecord.h"

namespace vardel {

inline constexpr std::string_view kStringInsertFailed =
    "The following error happened when attempting to insert an event into your notification database table.";

/// The outcome of one insert; the statement is empty when the failure came first.
/// Nothing here ever holds the connection string, which may carry a password.
struct ArchiveResult {
  bool ok = true;
  std::int32_t number = 0;
  std::string description;
  std::string statement;
  /// The warning text: the failure, its number and description, and the statement.
  std::string Report() const;
};

/// The columns filled, in this order.
inline constexpr std::string_view kArchiveColumns =
    "(DateAndTime, Source, TypeOfEvent, Category, EventID, AccountInfo, Computer, Description, LogType)";

/// The table as the statement names it: Oracle "OWNER.NAME WITH BLANK" becomes
/// OWNER."NAME WITH BLANK"; elsewhere a name with a blank goes in square brackets. Names
/// holding characters that could end the quoting, or anything but letters, digits,
/// blanks and "_$#.-", are refused (empty result).
std::string ArchiveTableExpression(std::string_view table, bool oracle);

/// The statements, with the texts of the record bound to the ? markers in the order
/// Source, TypeOfEvent, Category, AccountInfo, Computer, Description.
std::string JetInsertStatement(std::string_view table, const AlarmRecord& alarm);
std::string AdoInsertStatement(std::string_view tableExpression, bool oracle, const AlarmRecord& alarm);

/// Inserts the alarm's row into the Jet file at path.
ArchiveResult InsertEventJet(std::string_view path, std::string_view table, const AlarmRecord& alarm);
/// Inserts the alarm's row through the connection string (an ODBC data source);
/// Oracle when the driver's DBMS name says so.
ArchiveResult InsertEventAdo(std::string_view connectionString, std::string_view table, const AlarmRecord& alarm);

}  // namespace vardel
