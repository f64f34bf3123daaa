// One of the six message lists: rows of date, alarm, log type, account, computer and
// the hidden date key, each carrying the slot of its message in the store.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "console/core/ConsoleMessage.h"

namespace vardel {

class MessageListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { DateLogged = 0, Alarm, LogType, AccountName, Computer, RecordNum, ColumnCount };
  /// The role that gives a row's image key ("error", "warning", "questionmark", ...).
  static constexpr int ImageKeyRole = Qt::UserRole + 1;
  /// The role that gives a row's slot number.
  static constexpr int SlotRole = Qt::UserRole + 2;

  struct Row {
    std::int32_t slot = 0;
    std::array<QString, ColumnCount> texts;
    QString imageKey;
  };

  explicit MessageListModel(QObject* parent = nullptr);

  /// The row of a message: list date, the four fields and the sort key.
  static Row MakeRow(std::int32_t slot, const CurrentMessage& message, bool dayFirst, const std::string& separator);

  /// Adds the row at the end, or at its place while the list keeps itself sorted;
  /// returns its position.
  int AddRow(Row row);
  void RemoveRowAt(int position);
  void Clear();
  const Row& RowAt(int position) const { return rows_.at(static_cast<std::size_t>(position)); }
  int Count() const { return static_cast<int>(rows_.size()); }
  /// The first row with this slot, or -1.
  int FindSlot(std::int32_t slot) const;

  /// Sorts by column (the date column by the hidden key) and keeps the list sorted.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  bool IsSorted() const { return sorted_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

  /// How the window turns image keys into pictures (the model itself needs none).
  void SetIconProvider(std::function<QVariant(const QString&)> provider) { iconProvider_ = std::move(provider); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  bool Before(const Row& a, const Row& b) const;

  std::vector<Row> rows_;
  bool sorted_ = false;
  int sortColumn_ = 0;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  std::function<QVariant(const QString&)> iconProvider_;
};

}  // namespace vardel
