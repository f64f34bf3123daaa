// The Jet providers' engine: a SQLite file in WAL mode, errors reported as Jet does.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/ado/JetSql.h"
#include "platform/ado/Provider.h"
#include "platform/core/Text.h"

namespace platform::ado {
namespace {

// Source name attached to every Error this provider reports.
constexpr const char* kSource = "Microsoft JET Database Engine";

// The order of the tests decides overlapping names. "BIGINT" gives adInteger, "DATETIME" gives
// adDate, "VARCHAR(50)" gives adVarChar with width 50, and "TEXT" gives adLongVarChar. A column
// with no declared type, such as an expression, gives adVarChar with width 0.
DataType TypeFromDeclared(const char* declared, int& width) {
  width = 0;
  if (!declared) return adVarChar;
  std::string d = ToUpperAscii(declared);
  if (d.find("BOOL") != std::string::npos) return adBoolean;
  if (d.find("INT") != std::string::npos || d.find("COUNTER") != std::string::npos || d.find("LONG") != std::string::npos)
    return adInteger;
  if (d.find("REAL") != std::string::npos || d.find("DOUB") != std::string::npos || d.find("FLOA") != std::string::npos)
    return adDouble;
  if (d.find("DATE") != std::string::npos) return adDate;
  std::size_t open = d.find('(');
  if (open != std::string::npos) {
    width = std::atoi(d.c_str() + open + 1);
    return adVarChar;
  }
  return adLongVarChar;
}

// Owns the SQLite connection and closes it in the destructor, first rolling back a transaction
// that Begin opened and nothing ended. inTransaction_ supports one level only.
class JetProvider final : public Provider {
 public:
  JetProvider(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~JetProvider() override {
    if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }

  // A failed translation becomes DB_E_ERRORSINCOMMAND with native number 3075. On success error is
  // left untouched.
  std::optional<std::string> Translate(std::string_view sql, Error& error) override {
    std::string why;
    auto out = TranslateJetSql(sql, &why);
    if (!out) error = {DB_E_ERRORSINCOMMAND, "Syntax error in the statement: " + why, kSource, 3075};
    return out;
  }

  // Steps until done, discarding any rows. affected comes from sqlite3_changes, the row count of
  // the most recent INSERT, UPDATE or DELETE on this connection.
  HRESULT Execute(std::string_view sql, std::span<const Value> params, long* affected, Error& error) override {
    sqlite3_stmt* stmt = nullptr;
    HRESULT hr = Prepare(sql, params, &stmt, error);
    if (hr != S_OK) return hr;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return MapError(rc, error);
    if (affected) *affected = static_cast<long>(sqlite3_changes(db_));
    return S_OK;
  }

  // Column metadata is read before stepping. Declared types give each column its DataType and
  // width, and every row is loaded into memory.
  HRESULT Query(std::string_view sql, std::span<const Value> params, QueryResult& result, Error& error) override {
    sqlite3_stmt* stmt = nullptr;
    HRESULT hr = Prepare(sql, params, &stmt, error);
    if (hr != S_OK) return hr;
    result = {};
    int count = sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i) {
      ColumnInfo info;
      info.name = sqlite3_column_name(stmt, i);
      const char* table = sqlite3_column_table_name(stmt, i);
      const char* origin = sqlite3_column_origin_name(stmt, i);
      info.table = table ? table : "";
      info.column = origin ? origin : "";
      info.type = TypeFromDeclared(sqlite3_column_decltype(stmt, i), info.definedSize);
      result.columns.push_back(std::move(info));
    }
    // Jet qualifies a name that two joined tables share with its table's name.
    std::vector<bool> shared(result.columns.size(), false);
    // For "SELECT a.id, b.id FROM a JOIN b ...", both columns are named id, so they become "a.id"
    // and "b.id". The names compare without regard to case. A column with no origin table, such as
    // an expression, keeps its plain name.
    for (std::size_t i = 0; i < result.columns.size(); ++i)
      for (std::size_t j = 0; j < result.columns.size(); ++j)
        if (i != j && EqualsNoCase(result.columns[i].name, result.columns[j].name)) shared[i] = true;
    for (std::size_t i = 0; i < result.columns.size(); ++i)
      if (shared[i] && !result.columns[i].table.empty())
        result.columns[i].name = result.columns[i].table + "." + result.columns[i].name;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<Value> row;
      row.reserve(static_cast<std::size_t>(count));
      // The column's declared type is passed so that integers in a boolean column come back as
      // booleans.
      for (int i = 0; i < count; ++i) row.push_back(ReadColumn(stmt, i, result.columns[static_cast<std::size_t>(i)].type));
      result.rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return MapError(rc, error);
    return S_OK;
  }

  HRESULT Begin(Error& error) override {
    // Nesting is refused with native number 3034, not counted.
    if (inTransaction_) {
      error = {E_FAIL, "A transaction is already in progress.", kSource, 3034};
      return error.number;
    }
    // Taking the write lock at once lets the busy timeout cover the whole transaction.
    HRESULT hr = Execute("BEGIN IMMEDIATE", {}, nullptr, error);
    // The flag is set only when BEGIN succeeded, so End and the destructor never roll back a
    // transaction that does not exist.
    if (hr == S_OK) inTransaction_ = true;
    return hr;
  }
  HRESULT Commit(Error& error) override { return End("COMMIT", error); }
  HRESULT Rollback(Error& error) override { return End("ROLLBACK", error); }

  bool HasRowIds() const override { return true; }
  std::int64_t LastInsertRowId() const override { return sqlite3_last_insert_rowid(db_); }

  // Prefers the primary key's index, then unique constraints, then other unique indexes (sorted by
  // rank, then name), and takes the first whose entries are all plain columns. An INTEGER PRIMARY
  // KEY is the rowid alias and has no index, so the table_info fallback returns it. An empty
  // result means no usable key, with error holding the last failure, if any.
  std::vector<std::string> UniqueKey(std::string_view table, Error& error) override {
    QueryResult indexes;
    std::string quoted = "\"" + std::string(table) + "\"";
    if (Query("PRAGMA index_list(" + quoted + ")", {}, indexes, error) != S_OK) return {};
    // index_list: seq, name, unique, origin, partial. Prefer the primary key.
    std::vector<std::pair<int, std::string>> candidates;
    for (const auto& row : indexes.rows) {
      if (row.size() < 4 || !row[2].Boolean()) continue;
      int rank = row[3].Text() == "pk" ? 0 : (row[3].Text() == "u" ? 1 : 2);
      candidates.emplace_back(rank, row[1].Text());
    }
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [rank, name] : candidates) {
      QueryResult info;
      if (Query("PRAGMA index_info(\"" + name + "\")", {}, info, error) != S_OK) continue;
      std::vector<std::string> columns;
      bool plain = true;
      for (const auto& row : info.rows) {
        // In index_info, column 2 is the column name, which is null for an expression entry, so
        // such an index is skipped.
        if (row.size() < 3 || row[2].IsNull()) plain = false;  // an expression index
        else columns.push_back(row[2].Text());
      }
      if (plain && !columns.empty()) return columns;
    }
    QueryResult pk;
    if (Query("PRAGMA table_info(" + quoted + ")", {}, pk, error) == S_OK)
      for (const auto& row : pk.rows)
        if (row.size() > 5 && row[5].Integer() > 0) return {row[1].Text()};
    return {};
  }

  // ESCAPE makes "_" literal, so only SQLite's own "sqlite_" tables are dropped; a table named
  // "sqliteX" is kept. Schema is left empty and the type is always "TABLE".
  HRESULT Tables(std::vector<SchemaTable>& tables, Error& error) override {
    QueryResult result;
    if (Query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
              "ORDER BY name",
              {}, result, error) != S_OK)
      return error.number;
    tables.clear();
    for (const auto& row : result.rows) tables.push_back({"", row[0].Text(), "TABLE"});
    return S_OK;
  }

  void SetBusyTimeout(int milliseconds) override { sqlite3_busy_timeout(db_, milliseconds); }

  // The low byte selects the primary class, and the extended codes enabled at open split
  // constraint failures. A CHECK failure whose message mentions "width_" reports a field that is
  // too small, and other CHECK failures report the validation rule. "no such table: main.T"
  // becomes "Cannot find the input table or query 'main.T'".
  HRESULT MapError(int rc, Error& error) {
    std::string message = sqlite3_errmsg(db_);
    int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      error = {E_FAIL, "Could not update; currently locked.", kSource, JET_CURRENTLY_LOCKED};
    } else if (primary == SQLITE_CONSTRAINT) {
      if (rc == SQLITE_CONSTRAINT_CHECK && message.find("width_") != std::string::npos) {
        error = {E_FAIL,
                 "The field is too small to accept the amount of data you attempted to add.  Try inserting or pasting less data.",
                 kSource, JET_FIELD_TOO_SMALL};
      } else if (rc == SQLITE_CONSTRAINT_NOTNULL) {
        error = {E_FAIL, "A required field cannot contain a Null value (" + message + ").", kSource, 3314};
      } else if (rc == SQLITE_CONSTRAINT_CHECK) {
        error = {E_FAIL, "One or more values are prohibited by the validation rule (" + message + ").", kSource, 3317};
      } else {
        error = {E_FAIL,
                 "The changes you requested to the table were not successful because they would create duplicate values "
                 "in the index, primary key, or relationship (" + message + ").",
                 kSource, JET_DUPLICATE_KEY};
      }
    } else if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
      error = {E_FAIL, "Unrecognized database format '" + path_ + "'.", kSource, JET_UNRECOGNIZED_FORMAT};
    } else if (primary == SQLITE_READONLY || primary == SQLITE_PERM) {
      error = {E_FAIL, "Cannot update.  Database or object is read-only.", kSource, 3027};
    } else if (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR) {
      error = {E_FAIL, "The database file '" + path_ + "' cannot be read or written (" + message + ").", kSource, 3051};
    } else if (primary == SQLITE_MISMATCH) {
      error = {DB_E_CANTCONVERTVALUE, "Data type mismatch in criteria expression.", kSource, 3464};
    } else if (message.rfind("no such table", 0) == 0) {
      std::string name = message.substr(message.find(':') + 1);
      error = {DB_E_NOTABLE, "Cannot find the input table or query '" + std::string(Trim(name)) + "'.", kSource, 3078};
    } else {
      error = {DB_E_ERRORSINCOMMAND, "Error in the statement: " + message, kSource, 3075};
    }
    return error.number;
  }

 private:
  // Compiles exactly one statement, checks that the number of parameters equals the number of
  // placeholders, and binds them by position from 1. On every failure the statement is finalized
  // and *stmt is null, so callers finalize only after S_OK.
  HRESULT Prepare(std::string_view sql, std::span<const Value> params, sqlite3_stmt** stmt, Error& error) {
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), stmt, &tail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(*stmt);
      *stmt = nullptr;
      return MapError(rc, error);
    }
    // Text holding only blanks or comments compiles to no statement while still reporting
    // SQLITE_OK.
    if (!*stmt) {  // only blanks
      error = {DB_E_ERRORSINCOMMAND, "The statement is empty.", kSource, 3075};
      return error.number;
    }
    // One call runs one statement, as Jet does: a second one behind it is refused, not
    // silently dropped or run.
    std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    // "DELETE FROM t;" followed by blanks passes, while "DELETE FROM t; DROP TABLE t" is refused
    // with 3142.
    if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
      sqlite3_finalize(*stmt);
      *stmt = nullptr;
      error = {DB_E_ERRORSINCOMMAND, "Characters found after end of SQL statement.", kSource, 3142};
      return error.number;
    }
    // Too many parameters fail as well as too few, both with native number 3061.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(*stmt)) {
      sqlite3_finalize(*stmt);
      *stmt = nullptr;
      error = {static_cast<HRESULT>(0x80040E10u), "No value given for one or more required parameters.", kSource, 3061};
      return error.number;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      int index = static_cast<int>(i) + 1;
      const Value& v = params[i];
      switch (v.kind()) {
        case Value::Kind::Null: sqlite3_bind_null(*stmt, index); break;
        case Value::Kind::Integer:
        case Value::Kind::Boolean: sqlite3_bind_int64(*stmt, index, v.Integer()); break;
        case Value::Kind::Double: sqlite3_bind_double(*stmt, index, v.Double()); break;
        case Value::Kind::Text: {
          std::string text = v.Text();
          // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because text is
          // destroyed at the end of this case.
          sqlite3_bind_text(*stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
          break;
        }
      }
    }
    return S_OK;
  }

  // The stored value's class decides the Value kind, and the declared type matters only for
  // turning integers into booleans. Other classes are read as text with an explicit length, so
  // embedded zero bytes survive.
  static Value ReadColumn(sqlite3_stmt* stmt, int i, DataType type) {
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_NULL: return Value::Null();
      case SQLITE_INTEGER: {
        long long v = sqlite3_column_int64(stmt, i);
        if (type == adBoolean) return Value(v != 0);
        return Value(v);
      }
      case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt, i));
      default: {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        int size = sqlite3_column_bytes(stmt, i);
        return Value(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)));
      }
    }
  }

  // The flag clears on success, or when SQLite is back in autocommit, meaning the transaction is
  // already gone. A COMMIT refused as busy leaves it set, so the caller can retry or roll back.
  HRESULT End(const char* sql, Error& error) {
    if (!inTransaction_) {
      error = {E_FAIL, "No transaction is active.", kSource, 3034};
      return error.number;
    }
    HRESULT hr = Execute(sql, {}, nullptr, error);
    if (hr == S_OK || sqlite3_get_autocommit(db_)) inTransaction_ = false;
    return hr;
  }

  sqlite3* db_;
  std::string path_;
  bool inTransaction_ = false;
};

}  // namespace

// Opens without SQLITE_OPEN_CREATE, so a missing file is never created, and the existence check
// reports it as Jet does. NOMUTEX means one connection must not be used from two threads at once.
std::unique_ptr<Provider> OpenJetProvider(const std::string& path, int busyTimeoutMs, Error& error) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    error = {E_FAIL, "Could not find file '" + path + "'.", kSource, JET_FILE_NOT_FOUND};
    return nullptr;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = {E_FAIL, "The database file '" + path + "' cannot be opened (" + std::string(sqlite3_errstr(rc)) + ").",
             kSource, 3051};
    // sqlite3_open_v2 can hand back a handle even when it fails, and closing it frees that handle.
    sqlite3_close_v2(db);
    return nullptr;
  }
  // Extended codes let MapError tell NOT NULL failures from CHECK failures.
  sqlite3_extended_result_codes(db, 1);
  auto provider = std::make_unique<JetProvider>(db, path);
  provider->SetBusyTimeout(busyTimeoutMs);
  // Several processes share the file: readers never wait for the writer in WAL mode.
  QueryResult mode;
  if (provider->Query("PRAGMA journal_mode=WAL", {}, mode, error) != S_OK) return nullptr;
  return provider;
}

}  // namespace platform::ado
