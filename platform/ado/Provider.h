// The seam between Connection/Recordset and a database engine. The Jet providers open
// SQLite files; another engine (an ODBC data source) plugs in here as a further provider.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Ado.h"

namespace platform::ado {

struct ColumnInfo {
  std::string name;        // field name as the recordset shows it
  std::string table;       // base table, empty for an expression
  std::string column;      // base column, empty for an expression
  DataType type = adVarChar;
  int definedSize = 0;     // characters for text, 0 when unbounded
};

/// One row of the tables schema (OpenSchema adSchemaTables): its schema, name and type
/// ("TABLE", "SYSTEM TABLE", "VIEW", ...).
struct SchemaTable {
  std::string schema;
  std::string name;
  std::string type;
};

struct QueryResult {
  std::vector<ColumnInfo> columns;
  std::vector<std::vector<Value>> rows;
};

class Provider {
 public:
  virtual ~Provider() = default;

  /// The statement in the engine's own dialect.
  virtual std::optional<std::string> Translate(std::string_view sql, Error& error) = 0;
  /// Runs a native statement with values bound to its ? markers.
  virtual HRESULT Execute(std::string_view sql, std::span<const Value> params, long* affected, Error& error) = 0;
  virtual HRESULT Query(std::string_view sql, std::span<const Value> params, QueryResult& result, Error& error) = 0;
  virtual HRESULT Begin(Error& error) = 0;
  virtual HRESULT Commit(Error& error) = 0;
  virtual HRESULT Rollback(Error& error) = 0;

  /// Whether rows carry a stable rowid, which updatable and dynamic cursors need.
  virtual bool HasRowIds() const = 0;
  virtual std::int64_t LastInsertRowId() const = 0;
  /// The columns of the table's first unique key (primary key first), empty when none.
  virtual std::vector<std::string> UniqueKey(std::string_view table, Error& error) = 0;
  virtual void SetBusyTimeout(int milliseconds) = 0;
  /// The tables the engine lists in its catalog, in its own order.
  virtual HRESULT Tables(std::vector<SchemaTable>& tables, Error& error) = 0;
  /// The product behind the provider, as the connection's "DBMS Name" property shows it.
  virtual std::string DbmsName() const { return "MS Jet"; }
};

/// Opens the SQLite file at path for a Jet provider; nullptr (and error) when the file
/// is missing or not a database. Never creates a file.
std::unique_ptr<Provider> OpenJetProvider(const std::string& path, int busyTimeoutMs, Error& error);

}  // namespace platform::ado
