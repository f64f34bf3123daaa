// The message list model.
#include "console/core/MessageListModel.h"

#include <algorithm>

namespace vardel {

MessageListModel::MessageListModel(QObject* parent) : QAbstractTableModel(parent) {}

// The RecordNum column holds the date's sort key, which Before compares in place of the displayed
// date.
MessageListModel::Row MessageListModel::MakeRow(std::int32_t slot, const CurrentMessage& m, bool dayFirst,
                                                const std::string& separator) {
  Row row;
  row.slot = slot;
  row.texts[DateLogged] = QString::fromStdString(FormatDayMonthDate(m.DateLogged, dayFirst, separator));
  row.texts[Alarm] = QString::fromStdString(m.AlarmName);
  row.texts[LogType] = QString::fromStdString(m.LogType);
  row.texts[AccountName] = QString::fromStdString(m.Account);
  row.texts[Computer] = QString::fromStdString(m.Computer);
  row.texts[RecordNum] = QString::fromStdString(FormatSortKey(m.DateLogged));
  row.imageKey = QString::fromStdString(EventTypeImageKey(m.TypeOfEvent));
  return row;
}

// Texts compare case-insensitively as strings, so the sort key must order correctly as text;
// descending order only flips the comparison.
bool MessageListModel::Before(const Row& a, const Row& b) const {
  const int column = sortColumn_ == DateLogged ? RecordNum : sortColumn_;
  const int order = QString::compare(a.texts[static_cast<std::size_t>(column)], b.texts[static_cast<std::size_t>(column)],
                                     Qt::CaseInsensitive);
  return sortOrder_ == Qt::AscendingOrder ? order < 0 : order > 0;
}

// Unsorted lists append; sorted ones use upper_bound, so a row equal to others goes after them,
// matching the stable sort. The position returned is where the row landed.
int MessageListModel::AddRow(Row row) {
  int position = Count();
  if (sorted_) {
    const auto it = std::upper_bound(rows_.begin(), rows_.end(), row,
                                     [this](const Row& a, const Row& b) { return Before(a, b); });
    position = static_cast<int>(it - rows_.begin());
  }
  beginInsertRows({}, position, position);
  rows_.insert(rows_.begin() + position, std::move(row));
  endInsertRows();
  return position;
}

// Positions outside the list are ignored.
void MessageListModel::RemoveRowAt(int position) {
  if (position < 0 || position >= Count()) return;
  beginRemoveRows({}, position, position);
  rows_.erase(rows_.begin() + position);
  endRemoveRows();
}

void MessageListModel::Clear() {
  // An empty list sends no reset.
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

// A linear scan returning the first row carrying the slot, or -1 when none does.
int MessageListModel::FindSlot(std::int32_t slot) const {
  for (int i = 0; i < Count(); ++i)
    if (rows_[static_cast<std::size_t>(i)].slot == slot) return i;
  return -1;
}

void MessageListModel::sort(int column, Qt::SortOrder order) {
  // Columns outside the table are ignored and leave the sort state unchanged.
  if (column < 0 || column >= ColumnCount) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Each persistent index's slot is noted before sorting so that afterwards FindSlot can move the
  // index to the row that now carries the same slot, keeping selections on their messages.
  const QModelIndexList before = persistentIndexList();
  std::vector<std::int32_t> slotNumbers;
  for (const QModelIndex& index : before) slotNumbers.push_back(rows_[static_cast<std::size_t>(index.row())].slot);
  // From the first sort on, AddRow places new rows by this column and order.
  sorted_ = true;
  sortColumn_ = column;
  sortOrder_ = order;
  // The stable sort keeps rows with equal keys in their current order.
  std::stable_sort(rows_.begin(), rows_.end(), [this](const Row& a, const Row& b) { return Before(a, b); });
  QModelIndexList after;
  for (int i = 0; i < before.size(); ++i) after.push_back(index(FindSlot(slotNumbers[static_cast<std::size_t>(i)]), before[i].column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// A flat table: no index has children.
int MessageListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

int MessageListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count() || index.column() >= ColumnCount) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return row.texts[static_cast<std::size_t>(index.column())];
    case Qt::DecorationRole:
      // Only the date column carries an icon, and only when a provider is set.
      if (index.column() == DateLogged && iconProvider_) return iconProvider_(row.imageKey);
      return {};
    case ImageKeyRole:
      return row.imageKey;
    case SlotRole:
      return row.slot;
    default:
      return {};
  }
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kHeaders[] = {"Date Logged", "Alarm", "Log Type", "Account Name", "Computer", "RecordNum"};
  // Only horizontal display headers are given.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
  return QString::fromLatin1(kHeaders[section]);
}

}  // namespace vardel
