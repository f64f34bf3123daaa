// Event archive tables: names are checked before any statement is built, and the
// listing and the creation each open their own connection to the target.
#include "admin/notifications/core/ArchiveTable.h"

#include <cctype>

#include "config/modConfigDatabase.h"
#include "platform/core/Text.h"

namespace vardel {
namespace {

using platform::ado::Connection;
using platform::ado::Error;
using platform::ado::S_OK;

// Both strings are upper-cased as ASCII first; for example "Oracle Database" contains "ORACLE" and
// matches.
bool ContainsNoCase(std::string_view text, std::string_view part) {
  return platform::ToUpperAscii(std::string(text)).find(platform::ToUpperAscii(std::string(part))) != std::string::npos;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // Moving past the inserted text keeps a replacement from being searched again.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// Schema and tablespace stand in the statement without quotes, so a blank would end them.
std::string BareNameProblem(std::string_view name, std::string_view what) {
  // ArchiveNameUsable allows blanks, so the blank has to be refused here on its own; every other
  // name gets the usual check and message.
  if (name.find(' ') == std::string_view::npos) return ArchiveNameProblem(name, what);
  return "The " + std::string(what) + " name \"" + std::string(name) + "\" cannot hold a blank.";
}

}  // namespace

bool ArchiveNameUsable(std::string_view name) {
  // An empty name and any "--" are refused outright. For example, "Events 2" and "SCOTT.LOG$"
  // pass, while "a;b" and "x--y" fail.
  if (name.empty() || name.find("--") != std::string_view::npos) return false;
  for (char c : name) {
    // The cast to unsigned char keeps isalnum defined for bytes above 127.
    if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '$' || c == '#' || c == '.' ||
        c == '-')
      continue;
    return false;
  }
  return true;
}

std::string ArchiveNameProblem(std::string_view name, std::string_view what) {
  // An empty result means the name is usable; callers test for empty().
  if (ArchiveNameUsable(name)) return {};
  return "The " + std::string(what) + " name \"" + std::string(name) +
         "\" cannot be used.  Use letters, digits, blanks and the characters _ $ # . - only.";
}

bool IsAccessPath(std::string_view connection) {
  // The match goes only by a case-insensitive ".MDB" suffix: "C:\logs\events.mdb" matches, and
  // "x.accdb" does not.
  return connection.size() >= 4 && platform::EqualsNoCase(connection.substr(connection.size() - 4), ".MDB");
}

std::string JetConnectionText(std::string_view version, std::string_view path) {
  return "Provider=Microsoft.Jet.OLEDB." + std::string(version) + ";Data Source=" + std::string(path) + ";";
}

bool IsOracleConnection(const Connection& connection) {
  return ContainsNoCase(connection.Property("DBMS Name"), "Oracle");
}

// A throwaway connection decides the target. Any provider whose DBMS Name lacks "Oracle" counts as
// SQL Server, and error is written only when opening fails.
std::optional<ArchiveTarget> ProviderTargetOf(std::string_view connectionString, Error& error) {
  Connection probe;
  if (probe.Open(connectionString) != S_OK) {
    error = probe.LastError();
    return std::nullopt;
  }
  return IsOracleConnection(probe) ? ArchiveTarget::Oracle : ArchiveTarget::SqlServer;
}

std::string SqlServerCreateStatement(std::string_view name) {
  // Only a name with a blank is bracketed; "Events" stays bare and "My Events" becomes "[My
  // Events]".
  std::string table = name.find(' ') == std::string_view::npos ? std::string(name) : "[" + std::string(name) + "]";
  return "CREATE TABLE " + table +
         " (RecordNum int IDENTITY (1, 1) NOT NULL ,DateAndTime datetime NOT NULL ,Source varchar (100) NOT NULL "
         ",TypeOfEvent varchar (50) NOT NULL ,Category varchar (250) NOT NULL ,EventID int NOT NULL ,AccountInfo "
         "varchar (150) NOT NULL ,Computer varchar (100) NOT NULL ,Description text NOT NULL ,LogType int NOT NULL)";
}

std::string OracleCreateStatement(std::string_view schema, std::string_view name, std::string_view tablespace) {
  std::string sql =
      "CREATE TABLE <SCHEMA>.<TABLENAME> (DATEANDTIME DATE NOT NULL, SOURCE VARCHAR2(100) NOT NULL, TYPEOFEVENT "
      "VARCHAR2(50) NOT NULL, CATEGORY VARCHAR2(255) NOT NULL, EVENTID NUMBER(6) NOT NULL, ACCOUNTINFO VARCHAR2(150) "
      "NOT NULL, COMPUTER VARCHAR2(100) NOT NULL, DESCRIPTION LONG, LOGTYPE NUMBER(4) NOT NULL)";
  // The schema goes in bare, which is why CreateArchiveTable passes it through BareNameProblem
  // first. A name with a blank is double-quoted, as "My Events".
  ReplaceAll(sql, "<SCHEMA>", schema);
  ReplaceAll(sql, "<TABLENAME>",
             name.find(' ') == std::string_view::npos ? std::string(name) : "\"" + std::string(name) + "\"");
  // The TABLESPACE clause is added only when a tablespace is given.
  if (!tablespace.empty()) sql += " TABLESPACE " + std::string(tablespace);
  return sql;
}

std::string AccessCreateStatement(std::string_view name) {
  // The name is always bracketed, which is why CreateArchiveTable refuses a ']' for Access.
  return "CREATE TABLE [" + std::string(name) +
         "] ([DateAndTime] DATETIME, [Source] VARCHAR(100), [TypeOfEvent] VARCHAR(50), [Category] VARCHAR(250), "
         "[EventID] INTEGER, [AccountInfo] VARCHAR(150), [Computer] VARCHAR(100), [Description] TEXT, [LogType] "
         "INTEGER)";
}

TableListing ListAccessTables(std::string_view path, bool createMissing) {
  TableListing listing;
  Connection connection;
  // Jet 3.51 is tried first, then 4.0. A database created when createMissing is set is opened with
  // 4.0 only.
  if (connection.Open(JetConnectionText("3.51", path)) != S_OK &&
      connection.Open(JetConnectionText("4.0", path)) != S_OK) {
    if (!createMissing || !CreateAccessDatabase(std::string(path)) ||
        connection.Open(JetConnectionText("4.0", path)) != S_OK) {
      // Every failure to open or create reports the same fixed error, with source "Vardel".
      listing.error = {platform::ado::E_FAIL, std::string(kCannotCreateAccess), "Vardel", 0};
      return listing;
    }
  }
  std::vector<platform::ado::SchemaTable> tables;
  if (connection.OpenSchemaTables(tables) != S_OK) {
    listing.error = connection.LastError();
    return listing;
  }
  for (const auto& table : tables)
    if (table.type == "TABLE") listing.names.push_back(table.name);
  listing.ok = true;
  return listing;
}

TableListing ListProviderTables(std::string_view connectionString) {
  TableListing listing;
  Connection connection;
  std::vector<platform::ado::SchemaTable> tables;
  if (connection.Open(connectionString) != S_OK || connection.OpenSchemaTables(tables) != S_OK) {
    listing.error = connection.LastError();
    return listing;
  }
  // For Oracle, system tables are listed too, each as SCHEMA.NAME, such as "SCOTT.EVENTS". Other
  // providers list bare user table names.
  listing.oracle = IsOracleConnection(connection);
  for (const auto& table : tables) {
    if (listing.oracle && (table.type == "TABLE" || table.type == "SYSTEM TABLE"))
      listing.names.push_back(table.schema + "." + table.name);
    else if (!listing.oracle && table.type == "TABLE")
      listing.names.push_back(table.name);
  }
  listing.ok = true;
  return listing;
}

bool CreateArchiveTable(ArchiveTarget target, std::string_view connectionText, std::string_view name,
                        std::string_view schema, std::string_view tablespace, Error& error) {
  // Each refusal reports adErrInvalidArgument with source "Vardel" and opens no connection.
  auto refuse = [&](std::string description) {
    error = {platform::ado::adErrInvalidArgument, std::move(description), "Vardel", 0};
    return false;
  };
  // The placeholder texts are refused before the character check, so the user gets a message aimed
  // at them.
  if (name == kAccessTablePlaceholder || name == kOracleTablePlaceholder)
    return refuse("Type a name for the new table in place of the text in angle brackets.");
  if (std::string problem = ArchiveNameProblem(name, "table"); !problem.empty()) return refuse(problem);
  // A ']' would close the bracketed Access name early.
  if (target == ArchiveTarget::Access && name.find(']') != std::string_view::npos)
    return refuse(ArchiveNameProblem("]", "table"));
  if (target == ArchiveTarget::Oracle) {
    // An empty schema is refused, because ArchiveNameUsable rejects empty names. An empty
    // tablespace is skipped and leaves the clause out.
    if (std::string problem = BareNameProblem(schema, "schema"); !problem.empty()) return refuse(problem);
    if (std::string problem = tablespace.empty() ? std::string() : BareNameProblem(tablespace, "tablespace");
        !problem.empty())
      return refuse(problem);
  }
  Connection connection;
  std::string statement;
  if (target == ArchiveTarget::Access) {
    // For Access, connectionText is the database path, which is wrapped in Jet 4.0 connection
    // text.
    if (connection.Open(JetConnectionText("4.0", connectionText)) != S_OK) {
      error = connection.LastError();
      return false;
    }
    statement = AccessCreateStatement(name);
  } else {
    if (connection.Open(connectionText) != S_OK) {
      error = connection.LastError();
      return false;
    }
    statement = target == ArchiveTarget::Oracle ? OracleCreateStatement(schema, name, tablespace)
                                                : SqlServerCreateStatement(name);
  }
  // Any statement failure leaves the provider's last error in error.
  if (connection.Execute(statement) != S_OK) {
    error = connection.LastError();
    return false;
  }
  return true;
}

std::string CreateTableErrorText(const Error& error) {
  // The provider's source and description go into the text unchanged.
  return "The following error occured when attempting to add your table:  \nSource:  " + error.source +
         "\nDescription:  " + error.description;
}

}  // namespace vardel
