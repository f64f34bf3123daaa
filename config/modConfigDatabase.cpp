// The configuration program's database access.
#include "config/modConfigDatabase.h"

#include <sqlite3.h>

#include <filesystem>

#include "config/Settings.h"
#include "platform/core/Site.h"

namespace vardel {

using platform::ado::Connection;
using platform::ado::Recordset;
using platform::ado::S_OK;

std::unique_ptr<Connection> ConfigConnection;
std::unique_ptr<Recordset> SharedRecordset;
std::string ConfigMDBPath;

namespace {

// JetText("4.0", "C:\\db.mdb") gives "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\db.mdb;".
std::string JetText(std::string_view version, const std::string& path) {
  return "Provider=Microsoft.Jet.OLEDB." + std::string(version) + ";Data Source=" + path + ";";
}

}  // namespace

// An absent value gives the empty path.
void LoadConfigMDBPath(Reghack& registry) { ConfigMDBPath = Settings(registry).Text("ConfigMDBPath"); }

bool OpenConfigDatabase() {
  // Each call replaces any connection and recordset made before.
  ConfigConnection = std::make_unique<Connection>();
  SharedRecordset = std::make_unique<Recordset>();
  // Set before Open so the connection opens with client-side cursors.
  ConfigConnection->cursorLocation = platform::ado::adUseClient;
  if (ConfigConnection->Open(JetText("3.51", ConfigMDBPath)) == S_OK) return true;
  if (!OpenConfigDatabaseJet4(*ConfigConnection, ConfigMDBPath)) return false;
  // Reached only when 3.51 failed and 4.0 succeeded; the error state is cleared after that
  // success.
  ConfigConnection->ClearError();
  return true;
}

bool OpenConfigDatabaseJet4(Connection& connection, const std::string& path) {
  // An open connection is closed first so that Open starts from a closed one.
  if (connection.IsOpen()) connection.Close();
  return connection.Open(JetText("4.0", path)) == S_OK;
}

bool SetActiveConnectionJet4(std::shared_ptr<Connection>& activeConnection, const std::string& path) {
  auto connection = std::make_shared<Connection>();
  // The new connection takes the old one's cursor location; with no old one it keeps its default.
  if (activeConnection) connection->cursorLocation = activeConnection->cursorLocation;
  if (connection->Open(JetText("4.0", path)) != S_OK) return false;
  // activeConnection changes only after a successful open; other holders of the old connection
  // keep it.
  activeConnection = std::move(connection);
  return true;
}

bool CreateAccessDatabase(const std::string& path) {
  // The mapped path is used when there is one, else the text as given.
  auto mapped = platform::MapWindowsPath(path);
  const std::string file = mapped ? mapped->string() : path;
  std::error_code ec;
  // When existence cannot be determined (ec set), the path is refused as if taken.
  if (file.empty() || std::filesystem::exists(file, ec) || ec) return false;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // An empty SQLite file is a database only once its header is written.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA user_version = 1; PRAGMA user_version = 0;", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
  // A file left by a failed open or header write is removed; errors of the removal are ignored.
  if (rc != SQLITE_OK) std::filesystem::remove(file, ec);
  return rc == SQLITE_OK;
}

std::string SqlText(std::string_view text) {
  // SqlText("") gives NULL; SqlText("O'Hara") gives 'O''Hara'.
  if (text.empty()) return "NULL";
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string SaveErrorText(const platform::ado::Error& error) {
  return "The following error has occured:  " + std::to_string(error.number) + "\r\n" + error.description;
}

std::string NullToEmpty(const platform::ado::Value& value) { return value.IsNull() ? std::string() : value.Text(); }

std::string BoolText(bool value) { return value ? "True" : "False"; }

std::optional<std::string> FieldFlagX(Recordset& recordset, std::string_view column) {
  platform::ado::Value value;
  if (recordset.GetField(column, value) != S_OK) return std::nullopt;
  // A column holding "abc" gives "X"; one holding Null or "" gives the empty text.
  return NullToEmpty(value).empty() ? std::string() : std::string("X");
}

}  // namespace vardel
