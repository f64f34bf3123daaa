// An ADO-shaped recordset: snapshots, a live walk over one table, disconnected copies.
#include "platform/ado/Recordset.h"

#include <cctype>
#include <limits>
#include <regex>

#include "platform/ado/Connection.h"
#include "platform/ado/JetSql.h"
#include "platform/core/Text.h"

namespace platform::ado {
namespace {

// Source name stored in every error this class raises through Fail.
constexpr const char* kSource = "ADODB.Recordset";
// Alias of the rowid column put first in writable and dynamic queries; Open and FetchDynamic strip
// that column off, so columns_ never holds it.
constexpr const char* kRowId = "__vardel_rowid";

// Pieces of a single-table query: table is the unquoted name for later QuoteName calls,
// quotedTable the form pasted into rebuilt SQL; where and orderBy stay empty when absent.
struct SingleTable {
  std::string list, table, quotedTable, where, orderBy;
};

// "SELECT <list> FROM <one table> [WHERE ...] [ORDER BY ...]" of native SQL; anything
// else (joins, grouping, functions in the list) is read as a snapshot that cannot be
// written through.
std::optional<SingleTable> ParseSingleTable(const std::string& sql) {
  // Built once; the lazy list, WHERE and ORDER BY groups let the optional clauses and a trailing
  // semicolon be split off instead of swallowed by the list.
  static const std::regex pattern(
      R"(^\s*SELECT\s+([\s\S]+?)\s+FROM\s+("(?:[^"]|"")+"|[A-Za-z_][A-Za-z0-9_]*)\s*(?:WHERE\s+([\s\S]+?))?\s*(?:ORDER\s+BY\s+([\s\S]+?))?\s*;?\s*$)",
      std::regex::icase);
  std::smatch m;
  if (!std::regex_match(sql, m, pattern)) return std::nullopt;
  SingleTable t{m[1].str(), m[2].str(), m[2].str(), m[3].str(), m[4].str()};
  std::string upperList = ToUpperAscii(t.list), upperWhere = ToUpperAscii(t.where);
  // GROUP BY is searched in the WHERE text because the pattern has no group of its own for it, so
  // it ends up inside the WHERE capture.
  if (t.list.find('(') != std::string::npos || upperList.find("DISTINCT") != std::string::npos ||
      upperWhere.find("GROUP BY") != std::string::npos || upperList.find("LIMIT") != std::string::npos)
    return std::nullopt;
  // A quoted name keeps its original text as quotedTable and is unescaped into table by dropping
  // the outer quotes and halving each doubled quote, so "Server ""A""" becomes Server "A".
  if (t.table.front() == '"') {
    std::string name;
    for (std::size_t i = 1; i + 1 < t.table.size(); ++i) {
      name += t.table[i];
      if (t.table[i] == '"') ++i;
    }
    t.table = name;
  } else {
    // An unquoted name is wrapped in double quotes so the rebuilt SELECT statements can use
    // quotedTable either way.
    t.quotedTable = "\"" + t.table + "\"";
  }
  return t;
}

bool IsBareName(std::string_view source) {
  std::string_view s = Trim(source);
  // Any bracketed text counts as a bare name; its contents are not checked.
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') return true;
  if (s.empty()) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" is two bytes, 0xC3 0xA9,
// and counts as one.
std::size_t Utf8Length(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Optional sign then digits only, after trimming: " +12 " passes, "-" and "1.5" fail.
bool LooksInteger(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return false;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

}  // namespace

// Returns the number it stores so callers can write "return Fail(...)" and leave LastError filled
// in.
HRESULT Recordset::Fail(HRESULT number, std::string description, std::int32_t native) {
  error_ = {number, std::move(description), kSource, native};
  return number;
}

HRESULT Recordset::FailFrom(const Error& error) {
  error_ = error;
  return error.number;
}

// Fields gather in pendingColumns_ and only become columns_ when the empty Open() runs, so this is
// refused once the recordset is open.
HRESULT Recordset::AppendField(std::string_view name, DataType type, int definedSize) {
  error_ = {};
  if (mode_ != Mode::Closed) return Fail(adErrObjectOpen, "Operation is not allowed when the object is open.");
  pendingColumns_.push_back({std::string(name), {}, {}, type, definedSize});
  return S_OK;
}

HRESULT Recordset::Open() {
  error_ = {};
  if (mode_ != Mode::Closed) return Fail(adErrObjectOpen, "Operation is not allowed when the object is open.");
  if (pendingColumns_.empty()) return Fail(adErrInvalidArgument, "A disconnected recordset needs its fields appended first.");
  // The moved-from vector is left in a valid but unspecified state, so it is cleared before any
  // later AppendField pushes onto it.
  columns_ = std::move(pendingColumns_);
  pendingColumns_.clear();
  mode_ = Mode::Memory;
  // No connection is what marks a disconnected copy: Updatable always allows edits then, and
  // WriteRow only copies values into the row.
  connection_ = nullptr;
  lockType_ = adLockBatchOptimistic;
  RebuildView();
  return S_OK;
}

HRESULT Recordset::Open(std::string_view source, Connection& connection, CursorType cursorType, LockType lockType,
                        std::span<const Value> params) {
  error_ = {};
  if (mode_ != Mode::Closed) return Fail(adErrObjectOpen, "Operation is not allowed when the object is open.");
  Provider* provider = connection.provider();
  if (!provider) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");

  // A bare table name opens the whole table, as adCmdTable does.
  std::string jet(source);
  // "Servers" becomes "SELECT * FROM [Servers]"; "[My Table]" is used as written.
  if (IsBareName(source)) {
    std::string name(Trim(source));
    jet = "SELECT * FROM " + (name.front() == '[' ? name : "[" + name + "]");
  }
  Error error;
  auto native = provider->Translate(jet, error);
  // Translate yields nothing on failure and fills error, which becomes this recordset's error.
  if (!native) return FailFrom(error);

  // Writing back and the dynamic walk both address rows by rowid, so without row ids every query
  // is read as a read-only snapshot.
  auto single = provider->HasRowIds() ? ParseSingleTable(*native) : std::nullopt;
  // An ORDER BY rules out the walk because FetchDynamic always steps in rowid order.
  bool dynamic = single && cursorType == adOpenDynamic && connection.cursorLocation == adUseServer && single->orderBy.empty();
  bool writable = single && lockType != adLockReadOnly && lockType != adLockUnspecified;
  // Writability is decided first, so an unspecified lock never writes and is then kept as
  // read-only.
  if (lockType == adLockUnspecified) lockType = adLockReadOnly;

  std::vector<std::string> keys;
  // Key columns are only needed to build KeyCondition for updates and deletes.
  if (single && (writable || dynamic)) {
    keys = provider->UniqueKey(single->table, error);
    if (error.number != S_OK) return FailFrom(error);
  }

  QueryResult result;
  if (dynamic) {
    dynamicSelect_ = "SELECT rowid AS " + std::string(kRowId) + ", " + single->list + " FROM " + single->quotedTable;
    dynamicWhere_ = single->where;
    dynamicParams_.assign(params.begin(), params.end());
    // "WHERE 0" returns no rows but gives the column list; the user's WHERE is left out here, so
    // no parameters are bound.
    if (provider->Query(dynamicSelect_ + " WHERE 0", {}, result, error) != S_OK) return FailFrom(error);
  } else if (single && writable) {
    // The query is rebuilt from its parsed pieces so the rowid column can come first.
    std::string sql = "SELECT rowid AS " + std::string(kRowId) + ", " + single->list + " FROM " + single->quotedTable;
    if (!single->where.empty()) sql += " WHERE " + single->where;
    if (!single->orderBy.empty()) sql += " ORDER BY " + single->orderBy;
    if (provider->Query(sql, params, result, error) != S_OK) return FailFrom(error);
  } else {
    if (provider->Query(*native, params, result, error) != S_OK) return FailFrom(error);
  }

  bool withRowId = dynamic || (single && writable);
  // When the rowid column leads the result it is dropped from the column list and, below, from
  // each row, keeping values aligned with columns_.
  columns_.assign(result.columns.begin() + (withRowId ? 1 : 0), result.columns.end());
  rows_.clear();
  for (auto& values : result.rows) {
    Row row;
    if (withRowId) {
      row.rowid = values[0].Integer();
      values.erase(values.begin());
    }
    row.values = std::move(values);
    rows_.push_back(std::move(row));
  }
  connection_ = &connection;
  // Snapshots without rowids are forced read-only and keep an empty table_, so Updatable refuses
  // every change to them.
  lockType_ = withRowId ? lockType : adLockReadOnly;
  table_ = withRowId ? single->table : std::string();
  keyColumns_ = keys;
  filterText_.clear();
  filter_.reset();
  editing_ = adding_ = false;

  if (dynamic) {
    mode_ = Mode::Dynamic;
    // A dynamic recordset keeps no rows; the current row lives in dynamicRow_ and is read again on
    // each move.
    rows_.clear();
    dynamicBOF_ = dynamicEOF_ = true;
    // Reads the matching row with the lowest rowid, or sets both BOF and EOF when no row matches.
    HRESULT hr = FetchDynamic(true, std::nullopt);
    if (hr != S_OK) {
      // A failed first read leaves the recordset closed, so Open reports the failure and later
      // calls see a closed object.
      mode_ = Mode::Closed;
      return hr;
    }
    return S_OK;
  }
  mode_ = Mode::Memory;
  RebuildView();
  return S_OK;
}

void Recordset::Close() {
  mode_ = Mode::Closed;
  columns_.clear();
  rows_.clear();
  view_.clear();
  position_ = -1;
  filterText_.clear();
  filter_.reset();
  connection_ = nullptr;
  table_.clear();
  keyColumns_.clear();
  // Clearing editing_ is what drops a pending edit without writing it.
  editing_ = adding_ = false;
  dynamicParams_.clear();
}

// view_ holds indexes into rows_ of the rows that are not deleted and pass the filter; position_
// indexes view_.
void Recordset::RebuildView() {
  view_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].deleted) continue;
    if (filter_) {
      const Row& row = rows_[i];
      bool match = filter_->Matches([&](std::string_view name) -> const Value* {
        int index = FindField(name);
        // Unknown names give nullptr to the filter; SetFilter has already rejected filters naming
        // fields that do not exist.
        return index < 0 ? nullptr : &row.values[static_cast<std::size_t>(index)];
      });
      if (!match) continue;
    }
    view_.push_back(i);
  }
  // Position 0 is the first row shown, or EOF when the view is empty, since EOF is position_ ==
  // view_.size().
  position_ = 0;
}

Recordset::Row* Recordset::CurrentRow() {
  if (mode_ == Mode::Dynamic) return (dynamicBOF_ || dynamicEOF_) ? nullptr : &dynamicRow_;
  if (mode_ != Mode::Memory || position_ < 0 || position_ >= static_cast<long>(view_.size())) return nullptr;
  return &rows_[view_[static_cast<std::size_t>(position_)]];
}

bool Recordset::IsBOF() const {
  if (mode_ == Mode::Dynamic) return dynamicBOF_;
  // An empty view counts as both BOF and EOF.
  long live = RecordCount();
  return live <= 0 || position_ < 0;
}

bool Recordset::IsEOF() const {
  if (mode_ == Mode::Dynamic) return dynamicEOF_;
  long live = RecordCount();
  return live <= 0 || position_ >= static_cast<long>(view_.size());
}

long Recordset::RecordCount() const {
  if (mode_ == Mode::Dynamic) return -1;
  long n = 0;
  // Delete marks rows without rebuilding the view, so deleted entries still in view_ are skipped
  // here.
  for (std::size_t i : view_)
    if (!rows_[i].deleted) ++n;
  return n;
}

HRESULT Recordset::FetchDynamic(bool forward, std::optional<std::int64_t> bound) {
  // With dynamicWhere_ "a > ?" and bound 42 going forward this builds "... WHERE (a > ?) AND rowid
  // > ? ORDER BY rowid LIMIT 1"; the bound is appended after the user's parameters because its
  // marker comes last.
  std::string sql = dynamicSelect_ + " WHERE ";
  if (!dynamicWhere_.empty()) sql += "(" + dynamicWhere_ + ") AND ";
  sql += bound ? (forward ? "rowid > ?" : "rowid < ?") : "1";
  sql += forward ? " ORDER BY rowid LIMIT 1" : " ORDER BY rowid DESC LIMIT 1";
  std::vector<Value> params = dynamicParams_;
  if (bound) params.emplace_back(static_cast<long long>(*bound));
  Provider* provider = connection_ ? connection_->provider() : nullptr;
  if (!provider) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  QueryResult result;
  Error error;
  if (provider->Query(sql, params, result, error) != S_OK) return FailFrom(error);
  // No row: with no bound the query matched nothing, so both flags are set; otherwise the walk ran
  // off the end it was moving toward.
  if (result.rows.empty()) {
    if (!bound) dynamicBOF_ = dynamicEOF_ = true;
    else if (forward) dynamicEOF_ = true, dynamicBOF_ = false;
    else dynamicBOF_ = true, dynamicEOF_ = false;
    return S_OK;
  }
  auto& values = result.rows.front();
  // The first column is the rowid alias; it becomes the row's rowid and is removed so values line
  // up with columns_.
  dynamicRow_.rowid = values[0].Integer();
  values.erase(values.begin());
  dynamicRow_.values = std::move(values);
  dynamicRow_.deleted = false;
  dynamicBOF_ = dynamicEOF_ = false;
  return S_OK;
}

HRESULT Recordset::MoveFirst() {
  error_ = {};
  if (mode_ == Mode::Closed) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  if (HRESULT hr = CommitPending(); hr != S_OK) return hr;
  if (mode_ == Mode::Dynamic) return FetchDynamic(true, std::nullopt);
  position_ = 0;
  while (position_ < static_cast<long>(view_.size()) && rows_[view_[static_cast<std::size_t>(position_)]].deleted) ++position_;
  return S_OK;
}

HRESULT Recordset::MoveLast() {
  error_ = {};
  if (mode_ == Mode::Closed) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  if (HRESULT hr = CommitPending(); hr != S_OK) return hr;
  if (mode_ == Mode::Dynamic) return FetchDynamic(false, std::nullopt);
  position_ = static_cast<long>(view_.size()) - 1;
  while (position_ >= 0 && rows_[view_[static_cast<std::size_t>(position_)]].deleted) --position_;
  return S_OK;
}

HRESULT Recordset::MoveNext() {
  error_ = {};
  if (mode_ == Mode::Closed) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  if (IsEOF()) return Fail(adErrNoCurrentRecord, "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.");
  if (HRESULT hr = CommitPending(); hr != S_OK) return hr;
  if (mode_ == Mode::Dynamic)
    return FetchDynamic(true, dynamicBOF_ ? std::nullopt : std::optional<std::int64_t>(dynamicRow_.rowid));
  ++position_;
  while (position_ < static_cast<long>(view_.size()) && rows_[view_[static_cast<std::size_t>(position_)]].deleted) ++position_;
  return S_OK;
}

HRESULT Recordset::MovePrevious() {
  error_ = {};
  if (mode_ == Mode::Closed) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  if (IsBOF()) return Fail(adErrNoCurrentRecord, "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.");
  if (HRESULT hr = CommitPending(); hr != S_OK) return hr;
  if (mode_ == Mode::Dynamic)
    return FetchDynamic(false, dynamicEOF_ ? std::nullopt : std::optional<std::int64_t>(dynamicRow_.rowid));
  --position_;
  while (position_ >= 0 && rows_[view_[static_cast<std::size_t>(position_)]].deleted) --position_;
  return S_OK;
}

// An exact name match wins; only then is "table.column" matched against each column's source table
// and column, and the first match is returned.
int Recordset::FindField(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (EqualsNoCase(columns_[i].name, name)) return static_cast<int>(i);
  std::size_t dot = name.find('.');
  if (dot != std::string_view::npos) {
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (EqualsNoCase(columns_[i].table, name.substr(0, dot)) && EqualsNoCase(columns_[i].column, name.substr(dot + 1)))
        return static_cast<int>(i);
  }
  return -1;
}

HRESULT Recordset::GetField(std::string_view name, Value& value) {
  error_ = {};
  if (mode_ == Mode::Closed) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  int index = FindField(name);
  if (index < 0) return Fail(adErrItemNotFound, "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  // While editing, reads come from the edit buffer, so values just set, or the Nulls of a row
  // being added, are seen before Update.
  if (editing_) {
    value = edited_[static_cast<std::size_t>(index)];
    return S_OK;
  }
  Row* row = CurrentRow();
  if (!row) return Fail(adErrNoCurrentRecord, "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.");
  if (row->deleted) return Fail(DB_E_DELETEDROW, "Row handle referred to a deleted row or a row marked for deletion.");
  value = row->values[static_cast<std::size_t>(index)];
  return S_OK;
}

Value Recordset::Field(std::string_view name) {
  Value value;
  if (GetField(name, value) != S_OK) return Value::Null();
  return value;
}

bool Recordset::Updatable() const {
  // A disconnected copy is always updatable; a connected one needs a single table and a lock that
  // is not read-only.
  if (mode_ == Mode::Memory && !connection_) return true;
  return connection_ && !table_.empty() && lockType_ != adLockReadOnly;
}

HRESULT Recordset::CheckValue(const ColumnInfo& column, const Value& value, Value& stored) {
  auto conversion = [&]() {
    return Fail(DB_E_ERRORSOCCURRED, "Multiple-step operation generated errors. Check each status value.");
  };
  // Null is accepted for every type without checks.
  if (value.IsNull()) {
    stored = value;
    return S_OK;
  }
  switch (column.type) {
    case adInteger:
    case adBigInt: {
      // Text must be a plain integer, so "12.5" fails; a Double value is instead rounded by
      // Integer().
      if (value.kind() == Value::Kind::Text && !LooksInteger(value.Text())) return conversion();
      std::int64_t v = value.Integer();
      // adInteger is held to 32 bits: 3000000000 fails here while adBigInt takes it.
      if (column.type == adInteger && (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()))
        return conversion();
      stored = Value(static_cast<long long>(v));
      return S_OK;
    }
    case adBoolean: {
      if (value.kind() == Value::Kind::Text) {
        std::string_view t = Trim(value.Text());
        // Accepts True, False or any integer text, where a nonzero integer stores true.
        if (!EqualsNoCase(t, "True") && !EqualsNoCase(t, "False") && !LooksInteger(t)) return conversion();
      }
      stored = Value(value.Boolean());
      return S_OK;
    }
    case adDouble: {
      if (value.kind() == Value::Kind::Text) {
        std::string t(Trim(value.Text()));
        char* end = nullptr;
        std::strtod(t.c_str(), &end);
        // strtod must consume the whole trimmed text: "1.5" passes, "1.5x" and "" fail.
        if (t.empty() || *end != '\0') return conversion();
      }
      stored = Value(value.Double());
      return S_OK;
    }
    default: {
      std::string text = value.Text();
      // The width counts characters, not bytes: with definedSize 3, "héé" (5 bytes) passes.
      if (column.definedSize > 0 && Utf8Length(text) > static_cast<std::size_t>(column.definedSize)) return conversion();
      stored = Value(text);
      return S_OK;
    }
  }
}

HRESULT Recordset::SetField(std::string_view name, const Value& value) {
  error_ = {};
  if (mode_ == Mode::Closed) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  int index = FindField(name);
  if (index < 0) return Fail(adErrItemNotFound, "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  if (!Updatable()) return Fail(adErrFeatureNotAvailable, "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected locktype.");
  // The first change copies the current row into edited_ and starts an edit; later calls add to
  // the same buffer until it is committed or cancelled.
  if (!editing_) {
    Row* row = CurrentRow();
    if (!row) return Fail(adErrNoCurrentRecord, "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.");
    if (row->deleted) return Fail(DB_E_DELETEDROW, "Row handle referred to a deleted row or a row marked for deletion.");
    edited_ = row->values;
    changed_.assign(columns_.size(), false);
    editing_ = true;
    adding_ = false;
  }
  Value stored;
  // A rejected value leaves the edit open with that field unchanged.
  if (HRESULT hr = CheckValue(columns_[static_cast<std::size_t>(index)], value, stored); hr != S_OK) return hr;
  edited_[static_cast<std::size_t>(index)] = stored;
  changed_[static_cast<std::size_t>(index)] = true;
  return S_OK;
}

HRESULT Recordset::AddNew() {
  error_ = {};
  if (mode_ == Mode::Closed) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  if (!Updatable()) return Fail(adErrFeatureNotAvailable, "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected locktype.");
  // A pending edit of another row is written before the new row starts.
  if (HRESULT hr = CommitPending(); hr != S_OK) return hr;
  edited_.assign(columns_.size(), Value::Null());
  changed_.assign(columns_.size(), false);
  editing_ = adding_ = true;
  return S_OK;
}

// Only ends the edit; the stored row is untouched because edits live in edited_ until committed.
void Recordset::CancelUpdate() { editing_ = adding_ = false; }

HRESULT Recordset::Update() {
  error_ = {};
  if (mode_ == Mode::Closed) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  return CommitPending();
}

std::string Recordset::KeyCondition(std::vector<Value>& params, const Row& row) const {
  std::string where = "rowid = ?";
  // Parameters are pushed in marker order: rowid first, then each key column.
  params.emplace_back(static_cast<long long>(row.rowid));
  // A rowid alone could name a newer row that took a deleted row's place.
  for (const std::string& key : keyColumns_) {
    int index = FindField(key);
    if (index < 0) continue;
    where += " AND " + QuoteName(key) + " IS ?";
    params.push_back(row.values[static_cast<std::size_t>(index)]);
  }
  return where;
}

HRESULT Recordset::WriteRow(Row& row, const std::vector<Value>& edited, const std::vector<bool>& changed, bool adding) {
  // Disconnected copies just take the edited values; nothing is written anywhere.
  if (!connection_) {  // a disconnected copy
    row.values = edited;
    return S_OK;
  }
  Provider* provider = connection_->provider();
  if (!provider) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  std::vector<Value> params;
  std::string sql;
  std::vector<std::size_t> set;
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (changed[i] && !columns_[i].column.empty()) set.push_back(i);
  Error error;
  long affected = 0;
  if (adding) {
    sql = "INSERT INTO " + QuoteName(table_);
    if (set.empty()) {
      // A row added with no fields set still inserts, taking every column's default.
      sql += " DEFAULT VALUES";
    } else {
      std::string names, marks;
      for (std::size_t i : set) {
        names += (names.empty() ? "" : ", ") + QuoteName(columns_[i].column);
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(edited[i]);
      }
      sql += " (" + names + ") VALUES (" + marks + ")";
    }
    if (provider->Execute(sql, params, &affected, error) != S_OK) return FailFrom(error);
    // The new row's rowid comes from the connection's last insert, which the read-back below uses.
    row.rowid = provider->LastInsertRowId();
  } else {
    // An edit that changed nothing writes nothing and the row is not re-read.
    if (set.empty()) return S_OK;
    sql = "UPDATE " + QuoteName(table_) + " SET ";
    for (std::size_t n = 0; n < set.size(); ++n) {
      sql += (n ? ", " : "") + QuoteName(columns_[set[n]].column) + " = ?";
      params.push_back(edited[set[n]]);
    }
    sql += " WHERE " + KeyCondition(params, row);
    if (provider->Execute(sql, params, &affected, error) != S_OK) return FailFrom(error);
    // No row matched the rowid and keys, so the row was deleted or its key changed at the data
    // store.
    if (affected == 0)
      return Fail(DB_E_DELETEDROW, "Key value for this row was changed or deleted at the data store. The local row is now deleted.");
  }
  // Read the row back: the database numbers autonumber columns and may hold other
  // processes' changes to the columns not written here.
  std::string list;
  // Columns without a source are read as NULL so the read-back stays aligned with columns_.
  for (const ColumnInfo& c : columns_) list += ", " + (c.column.empty() ? std::string("NULL") : QuoteName(c.column));
  QueryResult result;
  std::vector<Value> id{Value(static_cast<long long>(row.rowid))};
  if (provider->Query("SELECT rowid" + list + " FROM " + QuoteName(table_) + " WHERE rowid = ?", id, result, error) == S_OK &&
      !result.rows.empty()) {
    auto& values = result.rows.front();
    values.erase(values.begin());
    row.values = std::move(values);
  } else {
    // If the read-back fails or finds no row, the edited values stand in for what the database
    // holds.
    row.values = edited;
  }
  return S_OK;
}

HRESULT Recordset::CommitPending() {
  if (!editing_) return S_OK;
  if (adding_) {
    Row row;
    // On failure editing_ stays set, so the edit can be retried with Update or dropped with
    // CancelUpdate.
    if (HRESULT hr = WriteRow(row, edited_, changed_, true); hr != S_OK) return hr;
    editing_ = adding_ = false;
    if (mode_ == Mode::Dynamic) {
      dynamicRow_ = std::move(row);
      dynamicBOF_ = dynamicEOF_ = false;
    } else {
      // The new row is appended and made current without rebuilding the view, so it shows even if
      // the filter would not match it.
      rows_.push_back(std::move(row));
      view_.push_back(rows_.size() - 1);
      position_ = static_cast<long>(view_.size()) - 1;
    }
    return S_OK;
  }
  Row* row = CurrentRow();
  if (!row) {
    // With no current row the edit cannot be written and is dropped.
    editing_ = false;
    return Fail(adErrNoCurrentRecord, "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.");
  }
  if (HRESULT hr = WriteRow(*row, edited_, changed_, false); hr != S_OK) return hr;
  editing_ = false;
  return S_OK;
}

HRESULT Recordset::Delete() {
  error_ = {};
  if (mode_ == Mode::Closed) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  if (!Updatable()) return Fail(adErrFeatureNotAvailable, "Current Recordset does not support updating. This may be a limitation of the provider, or of the selected locktype.");
  if (adding_) {
    // Deleting a row still being added just drops it; nothing was written yet.
    editing_ = adding_ = false;
    return S_OK;
  }
  Row* row = CurrentRow();
  if (!row) return Fail(adErrNoCurrentRecord, "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.");
  if (row->deleted) return Fail(DB_E_DELETEDROW, "Row handle referred to a deleted row or a row marked for deletion.");
  if (connection_) {
    Provider* provider = connection_->provider();
    if (!provider) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
    std::vector<Value> params;
    std::string sql = "DELETE FROM " + QuoteName(table_) + " WHERE " + KeyCondition(params, *row);
    Error error;
    long affected = 0;
    if (provider->Execute(sql, params, &affected, error) != S_OK) return FailFrom(error);
    if (affected == 0)
      return Fail(DB_E_DELETEDROW, "Key value for this row was changed or deleted at the data store. The local row is now deleted.");
  }
  editing_ = false;
  // Rows are marked rather than removed so view_ indexes stay valid; the cursor stays on the
  // deleted row, where GetField fails with DB_E_DELETEDROW until a move.
  row->deleted = true;
  return S_OK;
}

HRESULT Recordset::SetFilter(std::string_view criteria) {
  error_ = {};
  if (mode_ == Mode::Closed) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  if (mode_ == Mode::Dynamic) return Fail(adErrFeatureNotAvailable, "A dynamic cursor cannot be filtered; open a snapshot instead.");
  // A pending edit is written first because rebuilding the view moves the cursor.
  if (HRESULT hr = CommitPending(); hr != S_OK) return hr;
  if (Trim(criteria).empty()) {
    filter_.reset();
    filterText_.clear();
  } else {
    std::string why;
    auto parsed = FilterExpression::Parse(criteria, &why);
    if (!parsed) return Fail(adErrInvalidArgument, "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another (" + why + ").");
    // Every field the filter names is checked before anything is replaced, so a rejected filter
    // leaves the old one in force.
    for (const std::string& name : parsed->FieldNames())
      if (FindField(name) < 0) return Fail(adErrInvalidArgument, "The filter names no field '" + name + "'.");
    filter_ = std::move(parsed);
    filterText_ = std::string(criteria);
  }
  RebuildView();
  return S_OK;
}

}  // namespace platform::ado
