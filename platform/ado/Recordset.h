// An ADO-shaped recordset: a snapshot of a query (client-side and static cursors), a
// live walk over one table (dynamic cursor), or a disconnected copy held in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/Filter.h"
#include "platform/ado/Provider.h"

namespace platform::ado {

class Connection;

class Recordset {
 public:
  Recordset() = default;
  ~Recordset() = default;
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  /// Disconnected copies: declares a field before the empty Open(). Text fields hold at
  /// most definedSize characters (0: any length).
  [[nodiscard]] HRESULT AppendField(std::string_view name, DataType type, int definedSize = 0);
  /// Opens a disconnected copy with the appended fields and no rows.
  [[nodiscard]] HRESULT Open();
  /// Opens a query (or a bare table name) of the Jet dialect on connection (which must
  /// outlive the recordset; a closed connection fails later calls), with values
  /// bound to its ? markers. adOpenDynamic on a server-side connection over a single
  /// table walks it live: each move reads the next row as the database holds it then,
  /// so rows that other processes add, change or delete are seen. Every other
  /// combination is a snapshot read at Open; it can be changed (AddNew, Update, Delete)
  /// when the lock type is not read-only and the query reads one table.
  [[nodiscard]] HRESULT Open(std::string_view source, Connection& connection,
                             CursorType cursorType = adOpenForwardOnly, LockType lockType = adLockReadOnly,
                             std::span<const Value> params = {});
  /// Closes the recordset; an edit still pending is dropped, as ADO's Close drops it.
  void Close();
  bool IsOpen() const { return mode_ != Mode::Closed; }

  bool IsBOF() const;
  bool IsEOF() const;
  /// Rows visible through the filter; -1 for a dynamic walk, whose count is unknown.
  long RecordCount() const;

  /// Moving commits a pending edit first, as ADO does; when that fails the move fails
  /// with its error and the cursor stays on the row.
  [[nodiscard]] HRESULT MoveFirst();
  [[nodiscard]] HRESULT MoveNext();
  [[nodiscard]] HRESULT MovePrevious();
  [[nodiscard]] HRESULT MoveLast();

  int FieldCount() const { return static_cast<int>(columns_.size()); }
  const std::string& FieldName(int index) const { return columns_[static_cast<std::size_t>(index)].name; }
  DataType FieldType(int index) const { return columns_[static_cast<std::size_t>(index)].type; }
  /// A field of the current row by name (without regard to case): adErrItemNotFound for
  /// an unknown name, adErrNoCurrentRecord at BOF/EOF, DB_E_DELETEDROW on a deleted row.
  [[nodiscard]] HRESULT GetField(std::string_view name, Value& value);
  /// The same, Null on any failure (LastError tells which).
  Value Field(std::string_view name);
  /// Changes a field of the current row (or of the row being added); the change is
  /// written by Update or by the next move. A text longer than the field's width, or
  /// a value the field's type cannot hold, fails with DB_E_ERRORSOCCURRED.
  [[nodiscard]] HRESULT SetField(std::string_view name, const Value& value);

  [[nodiscard]] HRESULT AddNew();
  [[nodiscard]] HRESULT Update();
  void CancelUpdate();
  /// Deletes the current row. A row that another process has deleted meanwhile fails
  /// with DB_E_DELETEDROW; a database held locked past the busy timeout fails with
  /// E_FAIL / JET_CURRENTLY_LOCKED and may be tried again.
  [[nodiscard]] HRESULT Delete();

  /// Filters the rows held in memory ("IDName = 'SRV11' AND Domain = 'CORP'", see
  /// FilterExpression); an empty text removes the filter. Moves to the first row shown.
  [[nodiscard]] HRESULT SetFilter(std::string_view criteria);
  const std::string& Filter() const { return filterText_; }

  const Error& LastError() const { return error_; }
  void ClearError() { error_ = {}; }

 private:
  enum class Mode { Closed, Memory, Dynamic };
  struct Row {
    std::vector<Value> values;
    std::int64_t rowid = 0;
    bool deleted = false;
  };

  HRESULT Fail(HRESULT number, std::string description, std::int32_t native = 0);
  HRESULT FailFrom(const Error& error);
  int FindField(std::string_view name) const;
  bool Updatable() const;
  HRESULT CheckValue(const ColumnInfo& column, const Value& value, Value& stored);
  HRESULT CommitPending();
  HRESULT WriteRow(Row& row, const std::vector<Value>& edited, const std::vector<bool>& changed, bool adding);
  std::string KeyCondition(std::vector<Value>& params, const Row& row) const;
  HRESULT FetchDynamic(bool forward, std::optional<std::int64_t> after);
  void RebuildView();
  Row* CurrentRow();

  Mode mode_ = Mode::Closed;
  std::vector<ColumnInfo> columns_;
  std::vector<ColumnInfo> pendingColumns_;
  Error error_;

  // Memory mode: rows and the filtered view.
  std::vector<Row> rows_;
  std::vector<std::size_t> view_;
  long position_ = -1;  // -1 BOF, view_.size() EOF
  std::string filterText_;
  std::optional<FilterExpression> filter_;

  // Dynamic mode: the current row read live.
  Row dynamicRow_;
  bool dynamicBOF_ = true, dynamicEOF_ = true;
  std::string dynamicSelect_, dynamicWhere_;
  std::vector<Value> dynamicParams_;

  // Writing back.
  Connection* connection_ = nullptr;
  LockType lockType_ = adLockReadOnly;
  std::string table_;
  std::vector<std::string> keyColumns_;

  // An edit in progress.
  bool editing_ = false, adding_ = false;
  std::vector<Value> edited_;
  std::vector<bool> changed_;
};

}  // namespace platform::ado
