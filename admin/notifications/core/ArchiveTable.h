// The event archive table of the database method: which tables a target holds, the
// statements that create the table on each kind of target, and the checks every name
// passes before it goes into a statement.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Connection.h"

namespace vardel {

/// The kind of target: an Access file (this system's Jet file) or an ODBC data source
/// that is SQL Server-like or Oracle.
enum class ArchiveTarget { Access = 1, SqlServer = 2, Oracle = 3 };

/// The table box's text after a browse of an Access or SQL Server target, and of an
/// Oracle target. Neither is ever taken as a table name.
inline constexpr std::string_view kAccessTablePlaceholder = "<Type in new name or choose from existing tables below>";
inline constexpr std::string_view kOracleTablePlaceholder = "<Type in a new table name or find one in the list>";

inline constexpr std::string_view kCannotCreateAccess =
    "Vardel could not create a Microsoft Access database on disk.  Make sure you have the latest Jet and MDAC "
    "libraries installed from Microsoft.";

/// Whether a table, schema or tablespace name may go into a statement: not empty, and
/// only letters, digits, blanks and "_$#.-", as the notification engine accepts them.
bool ArchiveNameUsable(std::string_view name);
/// The refusal shown for a name that fails ArchiveNameUsable (what names it: "table",
/// "schema", "tablespace"); empty when the name is usable.
std::string ArchiveNameProblem(std::string_view name, std::string_view what);

/// Whether a stored connection text names an Access file (ends in ".MDB", any case).
bool IsAccessPath(std::string_view connection);
/// "Provider=Microsoft.Jet.OLEDB.<version>;Data Source=<path>;".
std::string JetConnectionText(std::string_view version, std::string_view path);
/// Whether an open provider connection reaches Oracle ("DBMS Name" holds "Oracle").
bool IsOracleConnection(const platform::ado::Connection& connection);
/// The kind of provider target a connection string reaches: Oracle or SqlServer (any
/// other data source); nullopt with error set when it does not connect.
std::optional<ArchiveTarget> ProviderTargetOf(std::string_view connectionString, platform::ado::Error& error);

/// The SQL Server statement; a name with a blank goes in square brackets.
std::string SqlServerCreateStatement(std::string_view name);
/// The Oracle statement; a name with a blank goes in double quotes; a tablespace adds
/// its clause.
std::string OracleCreateStatement(std::string_view schema, std::string_view name, std::string_view tablespace);
/// The Access table's statement in the Jet dialect, with the columns the engine fills.
std::string AccessCreateStatement(std::string_view name);

/// The tables of a target, or the error that stopped the listing.
struct TableListing {
  bool ok = false;
  bool oracle = false;
  std::vector<std::string> names;
  platform::ado::Error error;
};

/// Opens the Access file at path (Jet 3.51, then 4.0); when neither opens, nothing is at
/// path and createMissing is set (a browse), creates an empty database there and opens
/// that. error.number E_FAIL and the fixed refusal when the file can be neither opened
/// nor created.
TableListing ListAccessTables(std::string_view path, bool createMissing = true);
/// Connects with the provider connection string and lists its tables: Oracle's
/// "TABLE" and "SYSTEM TABLE" rows as schema.name, anything else's "TABLE" rows by name.
TableListing ListProviderTables(std::string_view connectionString);

/// Creates the table on the target; false with error set (source and description)
/// when a name is refused or the target refuses the statement. Nothing is created
/// before every name has passed its check.
bool CreateArchiveTable(ArchiveTarget target, std::string_view connection, std::string_view name,
                        std::string_view schema, std::string_view tablespace, platform::ado::Error& error);

/// "The following error occured when attempting to add your table:  ", the source and
/// the description, each on its own line.
std::string CreateTableErrorText(const platform::ado::Error& error);

}  // namespace vardel
