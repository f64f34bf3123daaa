// The configuration program's database access: its one connection, the shared
// recordset, the Jet 3.51/4.0 open and the small text helpers every editor uses.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Reghack.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

namespace vardel {

/// The configuration program's one connection (client-side cursors), created by
/// OpenConfigDatabase and kept open until the program ends.
extern std::unique_ptr<platform::ado::Connection> ConfigConnection;
/// A recordset reused by short queries: each user opens it, reads and closes it.
extern std::unique_ptr<platform::ado::Recordset> SharedRecordset;
/// The database path, read from the settings at start-up (LoadConfigMDBPath).
extern std::string ConfigMDBPath;

/// Reads ConfigMDBPath from the settings through registry into the global above.
void LoadConfigMDBPath(Reghack& registry);

/// Creates ConfigConnection and SharedRecordset, sets client-side cursors and opens
/// the database at ConfigMDBPath with the Jet 3.51 text, falling back to Jet 4.0. When
/// both fail nothing is shown: the connection stays closed and every later statement
/// fails in its caller. True when the connection is open.
bool OpenConfigDatabase();

/// Opens connection with "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>;".
/// True on success; false on any failure (connection.LastError() tells which).
bool OpenConfigDatabaseJet4(platform::ado::Connection& connection, const std::string& path);

/// Gives an object a connection of its own to the Jet file at path (the 4.0 text), as
/// setting an ADO object's ActiveConnection to a connection string does. True on
/// success; on failure the object keeps its previous connection.
bool SetActiveConnectionJet4(std::shared_ptr<platform::ado::Connection>& activeConnection, const std::string& path);

/// Creates an empty Access database (this system's Jet file, an SQLite database) at
/// path. Never overwrites: false when anything is already at path or the file cannot be
/// made.
bool CreateAccessDatabase(const std::string& path);
/// The SQL literal of a text: NULL for the empty text, else the text between single
/// quotes with every inner quote doubled. Every text from outside that is pasted into
/// a statement goes through here (or is bound as a parameter).
std::string SqlText(std::string_view text);

/// The message the editors show for a statement the database refused: "The following
/// error has occured:  ", the error's number, a line break and its description.
std::string SaveErrorText(const platform::ado::Error& error);

/// The empty text for Null, else the value as text.
std::string NullToEmpty(const platform::ado::Value& value);

/// Opens a read-only query and calls read(recordset) on each row in order; nothing when
/// the query cannot run, and the rows so far when a row cannot be reached. True when every
/// row was read: a caller that acts on the whole list must not take a failure for an end.
template <typename Read>
bool ForEachRow(platform::ado::Connection& connection, std::string_view sql, std::vector<platform::ado::Value> params,
                Read read) {
  // ADO's own errors (a closed connection among them) are small positive numbers, so only
  // S_OK is success.
  platform::ado::Recordset rs;
  if (rs.Open(sql, connection, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params) !=
      platform::ado::S_OK)
    return false;
  while (!rs.IsEOF()) {
    read(rs);
    if (rs.MoveNext() != platform::ado::S_OK) return false;
  }
  return true;
}

/// "True" for true, "False" otherwise.
std::string BoolText(bool value);

/// "X" when the column of the current row is not empty after NullToEmpty, else the
/// empty text (list columns that show a mark). nullopt when the column is unknown or
/// there is no current row; recordset.LastError() tells which.
std::optional<std::string> FieldFlagX(platform::ado::Recordset& recordset, std::string_view column);

}  // namespace vardel
