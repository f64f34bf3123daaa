// An ADO-shaped connection: opened with a connection string, runs statements and
// transactions, keeps the last error as the Errors collection would.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/Provider.h"

namespace platform::ado {

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Client-side cursors (adUseClient) make every recordset a snapshot; with
  /// server-side cursors (the default) a dynamic cursor walks the table live.
  CursorLocation cursorLocation = adUseServer;

  /// Opens "Provider=Microsoft.Jet.OLEDB.3.51;Data Source=<path>;" or the 4.0 form:
  /// the SQLite file at path (Windows paths map onto the site). A missing file fails
  /// with E_FAIL / 3024 as Jet does; no file is ever created. An unknown provider fails
  /// with adErrProviderNotFound.
  [[nodiscard]] HRESULT Open(std::string_view connectionString);
  void Close();
  bool IsOpen() const { return provider_ != nullptr; }
  const std::string& ConnectionString() const { return connectionString_; }
  /// A dynamic property of the open connection: "DBMS Name" (the Jet engine, or the
  /// database product an ODBC driver reports); empty for any other name or when closed.
  std::string Property(std::string_view name) const;

  /// Runs one statement of the Jet dialect, with values bound to its ? markers. Text
  /// from outside belongs in params, never pasted into sql.
  [[nodiscard]] HRESULT Execute(std::string_view sql, std::span<const Value> params = {},
                                long* recordsAffected = nullptr);
  /// The tables schema of the open connection (the catalog's tables, views and
  /// system tables with their schema).
  [[nodiscard]] HRESULT OpenSchemaTables(std::vector<SchemaTable>& tables);
  [[nodiscard]] HRESULT BeginTrans();
  [[nodiscard]] HRESULT CommitTrans();
  [[nodiscard]] HRESULT RollbackTrans();

  /// How long a statement waits for a database that another process holds locked before
  /// it fails with E_FAIL / JET_CURRENTLY_LOCKED (IsLockedError). Default 2000 ms.
  void SetBusyTimeout(int milliseconds);
  int BusyTimeout() const { return busyTimeoutMs_; }

  /// How long Open waits for a database server to accept the login before it fails (ADO's
  /// ConnectionTimeout); 0 waits as long as the driver does. Default 15 seconds.
  void SetConnectionTimeout(int seconds) { connectionTimeoutSeconds_ = seconds; }
  int ConnectionTimeout() const { return connectionTimeoutSeconds_; }

  /// The error of the last failing call (number S_OK when the last call succeeded).
  const Error& LastError() const { return error_; }
  void ClearError() { error_ = {}; }

  Provider* provider() { return provider_.get(); }

 private:
  friend class Recordset;
  HRESULT Fail(HRESULT number, std::string description, std::int32_t native = 0);

  std::unique_ptr<Provider> provider_;
  std::string connectionString_;
  int busyTimeoutMs_ = 2000;
  int connectionTimeoutSeconds_ = 15;
  Error error_;
};

}  // namespace platform::ado
