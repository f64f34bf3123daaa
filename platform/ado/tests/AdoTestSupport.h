// A SQLite file with a few tables, made directly through SQLite for the layer's tests.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform::ado::testing {

// Runs the given SQL script, which may hold several statements, on a SQLite file at path, creating
// the file if it is absent. Throws std::runtime_error if the file cannot be opened or any
// statement fails.
inline void CreateDatabase(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create test database");
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // The error text is copied before sqlite3_free releases it and the handle is closed before
  // throwing, so the message outlives both.
  std::string why = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("test schema: " + why);
}

// Builds a Jet provider string: version "3.51" and /t/a.mdb give
// Provider=Microsoft.Jet.OLEDB.3.51;Data Source=/t/a.mdb;.
inline std::string JetString(const std::filesystem::path& path, const char* version = "4.0") {
  return std::string("Provider=Microsoft.Jet.OLEDB.") + version + ";Data Source=" + path.string() + ";";
}

// NOCASE collations and the UNIQUE pair make IDName and Domain compare, and clash as keys, without
// regard to case, which the tests rely on.
inline const char* kServersSchema =
    "CREATE TABLE RegisteredServers (IDName VARCHAR(255) COLLATE NOCASE, [Domain] VARCHAR(255) COLLATE NOCASE,"
    " ComputerName VARCHAR(255) COLLATE NOCASE, LogType INTEGER, CurrentStatus INTEGER, DeleteMe BOOLEAN,"
    " LastRecordCount INTEGER, OldestRecord INTEGER, UNIQUE (IDName, [Domain]));"
    "CREATE TABLE Alarms (AlarmID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(250) COLLATE NOCASE,"
    " AlarmCategory VARCHAR(255) COLLATE NOCASE, Source VARCHAR(255) COLLATE NOCASE);"
    "CREATE TABLE AlarmsInGroups (AlarmID INTEGER, AlarmGroupID INTEGER);"
    "CREATE TABLE AlarmCategories ([Index] VARCHAR(255) COLLATE NOCASE PRIMARY KEY, Name VARCHAR(255) COLLATE NOCASE,"
    " OS INTEGER, LogType INTEGER);";

}  // namespace platform::ado::testing
