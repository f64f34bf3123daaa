// The consolidated tree.
#include "console/core/ConsolidatedTree.h"

#include <cstdio>

#include "platform/core/Text.h"

namespace vardel {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A new node says " ( 1 Event )"; counts updated later are always written in the plural form, " (
// n Events )".
QString CountSuffix(std::int32_t count) {
  return count == 1 ? QStringLiteral(" ( 1 Event )") : QStringLiteral(" ( %1 Events )").arg(count);
}

// Zero-pads to at least four digits, e.g. 7 gives "0007"; longer numbers stay whole.
QString FourDigits(std::int64_t n) { return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); }

}  // namespace

ConsolidatedTree::ConsolidatedTree(QObject* parent) : QStandardItemModel(parent) {}

// Takes the lowercased type with its blanks removed, e.g. "failureaudit" for Failure Audit gives
// 14; any other key gives 0.
int ConsolidatedTree::ImageForType(std::string_view typeKey) {
  if (typeKey == "information") return 11;
  if (typeKey == "warning") return 12;
  if (typeKey == "error") return 13;
  if (typeKey == "failureaudit") return 14;
  if (typeKey == "successaudit") return 15;
  return 0;
}

QString ConsolidatedTree::NodeKey(const QStandardItem* node) {
  return node ? node->data(KeyRole).toString() : QString();
}

bool ConsolidatedTree::IsMessageNode(const QStandardItem* node) { return NodeKey(node).startsWith("FIELDS_"); }

bool ConsolidatedTree::IsComputerNode(const QStandardItem* node) { return NodeKey(node).startsWith("COM"); }

std::int32_t ConsolidatedTree::NodeTag(const QStandardItem* node) { return node ? node->data(TagRole).toInt() : 0; }

QString ConsolidatedTree::NodeName(const QStandardItem* node) { return node ? node->data(NameRole).toString() : QString(); }

// Every node made advances nextIndex_; AddMessage reads the counter to number the keys of the
// nodes below.
QStandardItem* ConsolidatedTree::MakeNode(const QString& key, const QString& caption, int image, std::int32_t tag) {
  auto* item = new QStandardItem(caption);
  item->setEditable(false);
  item->setData(key, KeyRole);
  item->setData(tag, TagRole);
  item->setData(image, ImageRole);
  ++nextIndex_;
  return item;
}

// With sortedPlace the child goes after every sibling whose caption, count suffix included,
// compares less or equal with letter case ignored, so equal captions keep arrival order; the
// binary search holds only while the siblings are already in that order.
void ConsolidatedTree::InsertChild(QStandardItem* parent, QStandardItem* child, bool sortedPlace) {
  QStandardItem* holder = parent ? parent : invisibleRootItem();
  int position = holder->rowCount();
  if (sortedPlace) {
    int low = 0, high = holder->rowCount();
    while (low < high) {
      const int middle = (low + high) / 2;
      if (QString::compare(holder->child(middle)->text(), child->text(), Qt::CaseInsensitive) <= 0)
        low = middle + 1;
      else
        high = middle;
    }
    position = low;
  }
  holder->insertRow(position, child);
}

// The count goes into TagRole and replaces the caption's last " ( " suffix, e.g. "Disk ( 3 Events
// )" with count 2 becomes "Disk ( 2 Events )".
void ConsolidatedTree::SetCount(QStandardItem* node, std::int32_t count) {
  node->setData(count, TagRole);
  QString caption = node->text();
  const qsizetype suffix = caption.lastIndexOf(QStringLiteral(" ( "));
  if (suffix >= 0) caption.truncate(suffix);
  node->setText(caption + QStringLiteral(" ( %1 Events )").arg(count));
}

bool ConsolidatedTree::AddMessage(std::int32_t slot, const CurrentMessage& m, bool dayFirst) {
  const std::string t = ToLowerText(platform::TrimBlanks(m.TypeOfEvent));
  // The type is trimmed and lowercased first, so " Warning " passes; any other type adds no node
  // and changes no count.
  if (t != "information" && t != "warning" && t != "error" && t != "failure audit" && t != "success audit") return false;
  const std::string typeKey = RemoveBlanks(t);
  const int typeImage = ImageForType(typeKey);
  const QString alarmName = Q(m.AlarmName);

  // Nodes are found by the names they stand for through an index, so a flood of
  // messages from many computers does not search long lists of siblings.
  const QString alarmPath = alarmName;
  QStandardItem* alarm = nodes_.value(alarmPath, nullptr);
  if (alarm) {
    // An existing alarm node's count rises by one and its caption is rebuilt around the new count.
    alarm->setData(NodeTag(alarm) + 1, TagRole);
    alarm->setText(alarmName + QStringLiteral(" ( %1 Events )").arg(NodeTag(alarm)));
  } else {
    alarm = MakeNode("ALARM_" + alarmName, alarmName + CountSuffix(1), 19, 1);
    alarm->setData(alarmName, NameRole);
    alarm->setData(alarmPath, PathRole);
    alarm->setData(true, SortedRole);
    nodes_.insert(alarmPath, alarm);
    InsertChild(nullptr, alarm, true);
  }
  // Read after the alarm step, so it is the counter's current value even when the alarm node
  // already existed.
  const std::int64_t alarmIndex = nextIndex_;

  // Joining with the unit separator keeps two different alarm, type and computer triples from
  // sharing a path.
  const QString typePath = alarmPath + QChar(0x1F) + Q(typeKey);
  QStandardItem* type = nodes_.value(typePath, nullptr);
  if (type) {
    type->setData(NodeTag(type) + 1, TagRole);
    // The caption and image follow the spelling of the latest message of this type.
    type->setText(Q(m.TypeOfEvent) + QStringLiteral(" ( %1 Events )").arg(NodeTag(type)));
    type->setData(typeImage, ImageRole);
  } else {
    type = MakeNode("EVENT_" + FourDigits(alarmIndex) + "_" + Q(typeKey), Q(m.TypeOfEvent) + CountSuffix(1), typeImage, 1);
    type->setData(Q(typeKey), NameRole);
    type->setData(typePath, PathRole);
    type->setData(true, SortedRole);
    nodes_.insert(typePath, type);
    InsertChild(alarm, type, alarm->data(SortedRole).toBool());
  }
  const std::int64_t typeIndex = nextIndex_;

  // The path uses the trimmed computer name; the caption and key keep it as the message gives it.
  const QString computerName = Q(std::string(platform::TrimBlanks(m.Computer)));
  const QString computerPath = typePath + QChar(0x1F) + computerName;
  QStandardItem* computer = nodes_.value(computerPath, nullptr);
  if (computer) {
    computer->setData(NodeTag(computer) + 1, TagRole);
    computer->setText(Q(m.Computer) + QStringLiteral(" ( %1 Events )").arg(NodeTag(computer)));
  } else {
    computer = MakeNode("COMPUTER_" + FourDigits(typeIndex) + "_" + Q(m.Computer), Q(m.Computer) + CountSuffix(1), 20, 1);
    computer->setData(computerName, NameRole);
    computer->setData(computerPath, PathRole);
    nodes_.insert(computerPath, computer);
    // Computer nodes are not marked sorted here, so their leaves are appended until
    // SortChildrenOnce sorts the node.
    InsertChild(type, computer, type->data(SortedRole).toBool());
  }

  // Leaf captions use the regional date separator, not the list separator.
  const std::string date = FormatDayMonthDate(m.DateLogged, dayFirst, std::string(1, kRegionalDateSeparator));
  std::string caption;
  // Security log captions show the user where other logs show the source.
  if (ToLowerText(m.LogType) == "security")
    caption = m.LogType + " Log  ||  Event ID: " + std::to_string(m.EventID) + "  ||  User: " + m.Account +
              "  ||  Date Logged: " + date;
  else
    caption = m.LogType + " Log  ||  Source: " + m.Source + "  ||  Event ID: " + std::to_string(m.EventID) +
              "  ||  Date Logged: " + date;
  // The leaf's tag is its slot, which FindLeaf and RemoveLeaf rely on; a slot entered twice leaves
  // the index pointing at the newer leaf.
  QStandardItem* leaf = MakeNode("FIELDS_" + FourDigits(slot) + "_" + Q(m.LogType), Q(caption), typeImage, slot);
  InsertChild(computer, leaf, computer->data(SortedRole).toBool());
  leaves_.insert(slot, leaf);
  return true;
}

// An explicit stack with children pushed last-first gives a pre-order walk without recursion; a
// null node walks all top-level nodes.
std::vector<QStandardItem*> ConsolidatedTree::MessageNodesBelow(QStandardItem* node) const {
  std::vector<QStandardItem*> out;
  std::vector<QStandardItem*> stack;
  if (node) {
    stack.push_back(node);
  } else {
    for (int i = invisibleRootItem()->rowCount() - 1; i >= 0; --i) stack.push_back(invisibleRootItem()->child(i));
  }
  while (!stack.empty()) {
    QStandardItem* current = stack.back();
    stack.pop_back();
    if (IsMessageNode(current)) out.push_back(current);
    for (int i = current->rowCount() - 1; i >= 0; --i) stack.push_back(current->child(i));
  }
  return out;
}

QStandardItem* ConsolidatedTree::FindLeaf(std::int32_t slot) const { return leaves_.value(slot, nullptr); }

void ConsolidatedTree::RemoveLeaf(QStandardItem* leaf) {
  if (!leaf) return;
  // The index entry is dropped only while it still points at this leaf, as a newer leaf may hold
  // the same slot.
  if (leaves_.value(NodeTag(leaf)) == leaf) leaves_.remove(NodeTag(leaf));
  // Counts are lowered on every ancestor before the row goes, because removing the row deletes the
  // leaf and with it the parent link.
  for (QStandardItem* up = leaf->parent(); up; up = up->parent()) SetCount(up, NodeTag(up) - 1);
  QStandardItem* parent = leaf->parent();
  (parent ? parent : invisibleRootItem())->removeRow(leaf->row());
  // Ancestors left without children are removed with their path entries, walking up until one
  // still has children or the root is passed.
  while (parent && parent->rowCount() == 0) {
    QStandardItem* next = parent->parent();
    nodes_.remove(parent->data(PathRole).toString());
    (next ? next : invisibleRootItem())->removeRow(parent->row());
    parent = next;
  }
}

bool ConsolidatedTree::RemoveLeafForSlot(std::int32_t slot) {
  QStandardItem* leaf = FindLeaf(slot);
  if (!leaf) return false;
  RemoveLeaf(leaf);
  return true;
}

void ConsolidatedTree::SortChildrenOnce(QStandardItem* node) {
  // Null and already sorted nodes are left alone; once marked, a node gets later children through
  // InsertChild's sorted place.
  if (!node || node->data(SortedRole).toBool()) return;
  node->sortChildren(0);
  node->setData(true, SortedRole);
}

void ConsolidatedTree::ClearTree() {
  // The indexes are emptied first because removing the rows deletes the items they point at;
  // nextIndex_ keeps counting.
  leaves_.clear();
  nodes_.clear();
  removeRows(0, rowCount());
}

QVariant ConsolidatedTree::data(const QModelIndex& index, int role) const {
  // Without a provider the decoration comes from the item data as usual.
  if (role == Qt::DecorationRole && iconProvider_) return iconProvider_(QStandardItemModel::data(index, ImageRole).toInt());
  return QStandardItemModel::data(index, role);
}

}  // namespace vardel
