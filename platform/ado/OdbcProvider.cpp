/*
 * Implements the database Provider over an ODBC driver manager. OpenOdbcProvider builds an
 * OdbcProvider whose Connect allocates the environment and connection handles and connects with
 * the connection string minus its Provider key; the destructor frees them in reverse order.
 * Execute, Query, UniqueKey and Tables each use a Statement that frees its handle when it goes out
 * of scope, and Run prepares, binds and executes through it. Columns are read as text by
 * ReadColumn and converted by the DataType that TypeOf chose. Every failure becomes an Error
 * through Diagnose.
 */
#include "platform/ado/OdbcProvider.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <vector>

#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionString.h"
#include "platform/core/Text.h"

namespace platform::ado {
namespace {

constexpr const char* kSource = "Microsoft OLE DB Provider for ODBC Drivers";

// The first diagnostic record of handle as the error of the call.
HRESULT Diagnose(SQLSMALLINT type, SQLHANDLE handle, Error& error, std::string_view what) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[1024] = {};
  SQLSMALLINT length = 0;
  std::string description;
  if (handle != SQL_NULL_HANDLE &&
      SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) {
    description.assign(reinterpret_cast<char*>(message));
  } else {
    description = std::string(what) + " failed";
  }
  error = {E_FAIL, description, kSource, native};
  return E_FAIL;
}

// Rebuilds the string from its parsed parts, dropping each Provider part that has a value and
// ending every kept part with ';'. Provider=MSDASQL;DSN=x becomes DSN=x;.
std::string WithoutProvider(std::string_view connectionString) {
  std::string out;
  for (const ConnectionStringPart& part : ParseConnectionString(connectionString)) {
    if (part.hasValue && EqualsNoCase(part.key, "Provider")) continue;
    out.append(part.text);
    out += ';';
  }
  return out;
}

// A failed allocation leaves the handle null, which Run and Tables check before use. Copying is
// deleted so the handle is freed once.
class Statement {
 public:
  explicit Statement(SQLHDBC dbc) { SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle_); }
  ~Statement() {
    if (handle_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT get() const { return handle_; }

 private:
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

// The values bound to one statement live until it has run.
struct BoundValues {
  std::vector<SQLBIGINT> integers;
  std::vector<double> doubles;
  std::vector<unsigned char> bits;
  std::vector<SQLLEN> lengths;
  explicit BoundValues(std::size_t n) : integers(n), doubles(n), bits(n), lengths(n) {}
};

// Parameters are numbered from 1. texts is resized before any binding so that its strings do not
// move. The first failing bind stops the loop, and its return code is returned.
SQLRETURN Bind(SQLHSTMT stmt, std::span<const Value> params, BoundValues& bound, std::vector<std::string>& texts) {
  texts.resize(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Value& v = params[i];
    const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    switch (v.kind()) {
      // A Null is bound with the null-data indicator and no buffer.
      case Value::Kind::Null:
        bound.lengths[i] = SQL_NULL_DATA;
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &bound.lengths[i]);
        break;
      case Value::Kind::Integer:
        bound.integers[i] = v.Integer();
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &bound.integers[i], 0,
                              nullptr);
        break;
      case Value::Kind::Double:
        bound.doubles[i] = v.Double();
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &bound.doubles[i], 0,
                              nullptr);
        break;
      case Value::Kind::Boolean:
        bound.bits[i] = v.Boolean() ? 1 : 0;
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &bound.bits[i], 0, nullptr);
        break;
      // Text and any other kind are bound as characters; beyond 4000 characters the SQL type is
      // long varchar. The column size is at least 1, so an empty text binds with size 1 and length
      // 0.
      case Value::Kind::Text:
      default:
        texts[i] = v.Text();
        bound.lengths[i] = static_cast<SQLLEN>(texts[i].size());
        rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR,
                              texts[i].size() > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR,
                              std::max<SQLULEN>(texts[i].size(), 1), 0, texts[i].data(),
                              static_cast<SQLLEN>(texts[i].size()), &bound.lengths[i]);
        break;
    }
    if (!SQL_SUCCEEDED(rc)) return rc;
  }
  return SQL_SUCCESS;
}

// Numeric and decimal are read as doubles; every type not listed, binary and wide varchar
// included, is read as text.
DataType TypeOf(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
      return adInteger;
    case SQL_BIGINT:
      return adBigInt;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      return adDouble;
    case SQL_BIT:
      return adBoolean;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
      return adDate;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
      return adLongVarChar;
    default:
      return adVarChar;
  }
}

// connected_ records whether the destructor must disconnect before freeing the connection handle.
class OdbcProvider final : public Provider {
 public:
  ~OdbcProvider() override {
    if (dbc_ != SQL_NULL_HDBC) {
      if (connected_) SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  // The ODBC 3 version is set on the environment before the connection handle is allocated, which
  // ODBC requires. After a failure, whatever handles were allocated are freed by the destructor.
  bool Connect(std::string_view connectionString, int loginTimeoutSeconds, Error& error) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
      error = {E_FAIL, "The ODBC driver manager could not be started.", kSource, 0};
      return false;
    }
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
      Diagnose(SQL_HANDLE_ENV, env_, error, "Allocating a connection");
      return false;
    }
    if (loginTimeoutSeconds > 0)
      SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
    std::string text = WithoutProvider(connectionString);
    // With SQL_DRIVER_NOPROMPT no dialog is shown, so a string that lacks needed details fails
    // instead.
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                    static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    // The copy with the password goes before anything else can see it.
    std::fill(text.begin(), text.end(), '\0');
    if (!SQL_SUCCEEDED(rc)) {
      Diagnose(SQL_HANDLE_DBC, dbc_, error, "Connecting");
      return false;
    }
    connected_ = true;
    SQLCHAR name[256] = {};
    SQLSMALLINT length = 0;
    // The DBMS name is optional; when the driver does not report it, DbmsName returns empty text.
    if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &length)))
      dbmsName_.assign(reinterpret_cast<char*>(name));
    return true;
  }

  // The statement goes to the driver exactly as written.
  std::optional<std::string> Translate(std::string_view sql, Error&) override { return std::string(sql); }

  // affected is optional; it receives the driver's row count, which ODBC reports as -1 when the
  // count is unknown.
  HRESULT Execute(std::string_view sql, std::span<const Value> params, long* affected, Error& error) override {
    Statement stmt(dbc_);
    if (auto hr = Run(stmt, sql, params, error); hr != S_OK) return hr;
    if (affected) {
      SQLLEN rows = 0;
      SQLRowCount(stmt.get(), &rows);
      *affected = static_cast<long>(rows);
    }
    return S_OK;
  }

  // result is reset only after Run succeeds. Column types are read first so that each fetched
  // value is converted by its column's type. All rows are held in memory, and a fetch that ends
  // other than with SQL_NO_DATA is an error even after some rows were read.
  HRESULT Query(std::string_view sql, std::span<const Value> params, QueryResult& result, Error& error) override {
    Statement stmt(dbc_);
    if (auto hr = Run(stmt, sql, params, error); hr != S_OK) return hr;
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt.get(), &count);
    result = {};
    for (SQLSMALLINT c = 1; c <= count; ++c) {
      SQLCHAR name[256] = {};
      SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      SQLDescribeCol(stmt.get(), static_cast<SQLUSMALLINT>(c), name, sizeof name, &nameLength, &type, &size, &digits,
                     &nullable);
      ColumnInfo info;
      info.name.assign(reinterpret_cast<char*>(name));
      info.type = TypeOf(type);
      result.columns.push_back(std::move(info));
    }
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(stmt.get()))) {
      std::vector<Value> row;
      for (SQLSMALLINT c = 1; c <= count; ++c) row.push_back(ReadColumn(stmt.get(), c, result.columns[c - 1].type));
      result.rows.push_back(std::move(row));
    }
    if (rc != SQL_NO_DATA) return Diagnose(SQL_HANDLE_STMT, stmt.get(), error, "Fetching");
    return S_OK;
  }

  // A transaction is autocommit turned off; End turns it back on after committing or rolling back,
  // whether or not ending succeeded.
  HRESULT Begin(Error& error) override {
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
      return Diagnose(SQL_HANDLE_DBC, dbc_, error, "Beginning a transaction");
    return S_OK;
  }
  HRESULT Commit(Error& error) override { return End(SQL_COMMIT, error); }
  HRESULT Rollback(Error& error) override { return End(SQL_ROLLBACK, error); }

  bool HasRowIds() const override { return false; }
  std::int64_t LastInsertRowId() const override { return 0; }

  // Looks up the key by table name alone. Column 4 of the SQLPrimaryKeys result is COLUMN_NAME. On
  // failure, error is set and the list is empty.
  std::vector<std::string> UniqueKey(std::string_view table, Error& error) override {
    Statement stmt(dbc_);
    std::string name(table);
    std::vector<std::string> columns;
    if (!SQL_SUCCEEDED(SQLPrimaryKeys(stmt.get(), nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(name.data()),
                                      static_cast<SQLSMALLINT>(name.size())))) {
      Diagnose(SQL_HANDLE_STMT, stmt.get(), error, "Reading the key");
      return columns;
    }
    while (SQL_SUCCEEDED(SQLFetch(stmt.get()))) columns.push_back(ReadColumn(stmt.get(), 4, adVarChar).Text());
    return columns;
  }

  // Lists every table with the pattern %. Result columns 2, 3 and 4 are the schema, name and type.
  // tables is cleared only after the catalog call succeeds.
  HRESULT Tables(std::vector<SchemaTable>& tables, Error& error) override {
    Statement stmt(dbc_);
    if (stmt.get() == SQL_NULL_HSTMT) return Diagnose(SQL_HANDLE_DBC, dbc_, error, "Allocating a statement");
    SQLCHAR all[] = "%";
    if (!SQL_SUCCEEDED(SQLTables(stmt.get(), nullptr, 0, nullptr, 0, all, SQL_NTS, nullptr, 0)))
      return Diagnose(SQL_HANDLE_STMT, stmt.get(), error, "Reading the tables");
    tables.clear();
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(stmt.get())))
      tables.push_back({ReadColumn(stmt.get(), 2, adVarChar).Text(), ReadColumn(stmt.get(), 3, adVarChar).Text(),
                        ReadColumn(stmt.get(), 4, adVarChar).Text()});
    if (rc != SQL_NO_DATA) return Diagnose(SQL_HANDLE_STMT, stmt.get(), error, "Reading the tables");
    return S_OK;
  }

  // Rounds milliseconds up to whole seconds: 1500 becomes 2 and 1 becomes 1. Zero or less becomes
  // 0, which ODBC treats as no timeout. Run applies it to each statement.
  void SetBusyTimeout(int milliseconds) override { timeoutSeconds_ = milliseconds <= 0 ? 0 : (milliseconds + 999) / 1000; }

  std::string DbmsName() const override { return dbmsName_; }

 private:
  // The SQL is copied because SQLPrepare takes a non-const pointer. bound and texts live in this
  // frame until SQLExecute returns. SQL_NO_DATA from execution, as for an update that touched no
  // rows, counts as success.
  HRESULT Run(Statement& stmt, std::string_view sql, std::span<const Value> params, Error& error) {
    if (stmt.get() == SQL_NULL_HSTMT) return Diagnose(SQL_HANDLE_DBC, dbc_, error, "Allocating a statement");
    SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds_)), 0);
    std::string text(sql);
    if (!SQL_SUCCEEDED(SQLPrepare(stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()))))
      return Diagnose(SQL_HANDLE_STMT, stmt.get(), error, "Preparing the statement");
    BoundValues bound(params.size());
    std::vector<std::string> texts;
    if (!SQL_SUCCEEDED(Bind(stmt.get(), params, bound, texts)))
      return Diagnose(SQL_HANDLE_STMT, stmt.get(), error, "Binding a value");
    SQLRETURN rc = SQLExecute(stmt.get());
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return Diagnose(SQL_HANDLE_STMT, stmt.get(), error, "Executing");
    return S_OK;
  }

  // Reads the value as characters in 4096-byte chunks; SQL_SUCCESS_WITH_INFO means more remains. A
  // truncated chunk holds 4095 bytes, because the last byte is the terminator. A 5000-character
  // value gives 4095 bytes, then 905 with SQL_SUCCESS. A Null or a failed read gives a Null.
  static Value ReadColumn(SQLHSTMT stmt, SQLSMALLINT column, DataType type) {
    std::string text;
    char buffer[4096];
    SQLLEN indicator = 0;
    while (true) {
      SQLRETURN rc = SQLGetData(stmt, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, buffer, sizeof buffer, &indicator);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) return Value::Null();
      if (indicator == SQL_NULL_DATA) return Value::Null();
      std::size_t got = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer))
                            ? sizeof buffer - 1
                            : static_cast<std::size_t>(indicator);
      text.append(buffer, got);
      if (rc == SQL_SUCCESS) break;
    }
    // Empty text reads as 0 for numbers, and a Boolean is true for "1", "-1" or "true" in any
    // case.
    switch (type) {
      case adInteger:
      case adBigInt:
        return Value(static_cast<long long>(std::stoll(text.empty() ? "0" : text)));
      case adDouble:
        return Value(std::stod(text.empty() ? "0" : text));
      case adBoolean:
        return Value(text == "1" || EqualsNoCase(text, "true") || text == "-1");
      default:
        return Value(std::move(text));
    }
  }

  HRESULT End(SQLSMALLINT completion, Error& error) {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, completion);
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (!SQL_SUCCEEDED(rc)) return Diagnose(SQL_HANDLE_DBC, dbc_, error, "Ending the transaction");
    return S_OK;
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  std::string dbmsName_;
  int timeoutSeconds_ = 0;
};

}  // namespace

// Case is ignored when comparing the Provider value; an empty or missing value also selects ODBC.
bool IsOdbcConnectionString(std::string_view connectionString) {
  std::string provider = ConnectionStringValue(connectionString, "Provider");
  return provider.empty() || EqualsNoCase(provider, "MSDASQL") || EqualsNoCase(provider, "MSDASQL.1");
}

// Uses its own environment handle and frees it afterwards. The first call fetches the first DSN
// and later calls the next, until the driver manager reports no more. The list is empty if the
// environment cannot be allocated.
std::vector<std::string> OdbcDataSources() {
  std::vector<std::string> names;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return names;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
  SQLCHAR description[256];
  SQLSMALLINT nameLength = 0, descriptionLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  while (SQL_SUCCEEDED(SQLDataSources(env, direction, name, sizeof name, &nameLength, description, sizeof description,
                                      &descriptionLength))) {
    names.emplace_back(reinterpret_cast<char*>(name));
    direction = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return names;
}

// On a failed connect, the unique_ptr destroys the provider, which frees any handles already
// allocated.
std::unique_ptr<Provider> OpenOdbcProvider(std::string_view connectionString, int loginTimeoutSeconds, Error& error) {
  auto provider = std::make_unique<OdbcProvider>();
  if (!provider->Connect(connectionString, loginTimeoutSeconds, error)) return nullptr;
  return provider;
}

}  // namespace platform::ado
