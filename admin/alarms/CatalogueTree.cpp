// The catalogue tree's filling, keys, selection operations and drag and drop.
#include "admin/alarms/CatalogueTree.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>

#include <optional>

#include "admin/AdminUi.h"
#include "admin/alarms/core/AlarmCatalogue.h"
#include "admin/alarms/core/CatalogueKeys.h"
#include "admin/alarms/core/CatalogueNodes.h"
#include "config/modConfigDatabase.h"

namespace vardel {

namespace {

// Each node's key is stored in column 0 under this role. Key reads it, and FindKey compares it
// exactly.
constexpr int kKeyRole = Qt::UserRole;
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

/// The hourglass while the tree reads, as the lazy trees show it.
class TreeBusy {
 public:
  // The wait cursor is set on the tree alone. Events run except user input, so the cursor shows
  // but no click is handled during the fill.
  explicit TreeBusy(QWidget* tree) : tree_(tree) {
    tree_->setCursor(Qt::WaitCursor);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  ~TreeBusy() { tree_->unsetCursor(); }

 private:
  QWidget* tree_;
};

/// The drop filter behind AcceptCatalogueDrops.
class DropFilter : public QObject {
 public:
  DropFilter(QObject* parent, std::function<void()> onDrop) : QObject(parent), onDrop_(std::move(onDrop)) {}

 protected:
  // Only drags that carry kMimeType are accepted, always as copies; any other drag or drop returns
  // false and reaches the view. The filter never reads the dropped bytes; onDrop_ alone decides
  // what is added.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasFormat(CatalogueTree::kMimeType)) return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasFormat(CatalogueTree::kMimeType)) return false;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        onDrop_();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  std::function<void()> onDrop_;
};

}  // namespace

// Drag events are delivered to the viewport, so the filter is installed there. The filter is
// parented to target, so it is deleted along with it.
void AcceptCatalogueDrops(QAbstractItemView* target, std::function<void()> onDrop) {
  target->setAcceptDrops(true);
  target->viewport()->setAcceptDrops(true);
  target->setDropIndicatorShown(false);
  target->viewport()->installEventFilter(new DropFilter(target, std::move(onDrop)));
}

// A Selection tree allows no dragging. Only a Lazy tree fills nodes on expand and empties them on
// collapse.
CatalogueTree::CatalogueTree(Mode mode, QWidget* parent) : QTreeWidget(parent), mode_(mode) {
  setHeaderHidden(true);
  setColumnCount(1);
  setIconSize(QSize(16, 16));
  if (mode_ == Mode::Selection) return;
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
  if (mode_ == Mode::Lazy) {
    connect(this, &QTreeWidget::itemExpanded, this, &CatalogueTree::ExpandNode);
    connect(this, &QTreeWidget::itemCollapsed, this, &CatalogueTree::CollapseNode);
  }
}

QString CatalogueTree::Key(const QTreeWidgetItem* node) {
  return node ? node->data(0, kKeyRole).toString() : QString();
}

CatalogueNodeKind CatalogueTree::KindOf(const QTreeWidgetItem* node) { return NodeKindOf(S(Key(node))); }

// Walks every node in pre-order and returns the first match. In a Lazy tree, nodes not filled yet
// cannot be found.
QTreeWidgetItem* CatalogueTree::FindKey(const QString& key) const {
  for (QTreeWidgetItemIterator it(const_cast<CatalogueTree*>(this)); *it; ++it)
    if (Key(*it) == key) return *it;
  return nullptr;
}

QTreeWidgetItem* CatalogueTree::SelectedNode() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

// Climbs to the top-level node; a null node stays null.
QTreeWidgetItem* CatalogueTree::OSNodeOf(QTreeWidgetItem* node) {
  while (node && node->parent()) node = node->parent();
  return node;
}

// A category node gives its own index; any other node gives its parent's index, and a top-level
// node gives an empty string. Example: an alarm under a category gives that category's index.
QString CatalogueTree::CategoryIndexOf(const QTreeWidgetItem* node) {
  if (!node) return {};
  if (KindOf(node) == CatalogueNodeKind::Category) return Q(NodeIndex(S(Key(node))));
  return node->parent() ? Q(NodeIndex(S(Key(node->parent())))) : QString();
}

QTreeWidgetItem* CatalogueTree::AddNode(QTreeWidgetItem* parent, const QString& key, const QString& text,
                                        const QIcon& icon) {
  // A null parent makes a top-level node.
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  node->setText(0, text);
  node->setData(0, kKeyRole, key);
  node->setIcon(0, icon);
  return node;
}

void CatalogueTree::AddDummy(QTreeWidgetItem* node) {
  if (mode_ != Mode::Lazy) return;
  // Never seen, since its parent is collapsed whenever it exists; hidden, it would leave
  // the parent with no child the view counts, so no branch mark and no way to open it.
  AddNode(node, Q(DummyNodeKey(S(Key(node)))), "DummyNode", AdminImage(1));
}

void CatalogueTree::FillOSNodes() {
  std::optional<TreeBusy> busy;
  // Only an Eager tree reads every level here, so only an Eager tree needs the wait cursor. A Lazy
  // tree reads only the OS level here.
  if (mode_ == Mode::Eager) busy.emplace(this);
  // With no connection the tree stays empty.
  if (!ConfigConnection) return;
  for (const CatalogueNode& os : OSNodes(*ConfigConnection)) {
    QTreeWidgetItem* node = AddNode(nullptr, Q(OSNodeKey(os.index)), Q(os.name), AdminImage("os"));
    if (mode_ == Mode::Lazy)
      AddDummy(node);
    else
      FillLogTypeNodes(node);
  }
}

void CatalogueTree::FillLogTypeNodes(QTreeWidgetItem* node) {
  const std::string os = NodeOS(S(Key(node)));
  if (!ConfigConnection) return;
  for (const CatalogueNode& logType : LogTypeNodes(*ConfigConnection, Q(os).toInt())) {
    QTreeWidgetItem* child =
        AddNode(node, Q(LogTypeNodeKey(os, logType.index)), Q(logType.name), AdminImage("editlog"));
    if (mode_ == Mode::Lazy)
      AddDummy(child);
    else
      FillCategoryNodes(child);
  }
}

void CatalogueTree::FillCategoryNodes(QTreeWidgetItem* node) {
  if (!ConfigConnection) return;
  const std::string key = S(Key(node));
  const std::string os = NodeOS(key);
  for (const CatalogueNode& category :
       CategoryNodes(*ConfigConnection, Q(NodeIndex(key)).toLongLong(), Q(os).toLongLong())) {
    QTreeWidgetItem* child =
        AddNode(node, Q(CategoryNodeKey(os, category.index)), Q(category.name), AdminImage("alarmcat"));
    if (mode_ == Mode::Lazy)
      AddDummy(child);
    else
      FillAlarmNodes(child);
  }
}

void CatalogueTree::FillAlarmNodes(QTreeWidgetItem* node) {
  if (!ConfigConnection) return;
  const std::string key = S(Key(node));
  const std::string os = NodeOS(key);
  const std::string categoryIndex = NodeIndex(key);
  // Outside Lazy mode the category index is left out of the alarm keys.
  const std::string keyCategory = mode_ == Mode::Lazy ? categoryIndex : std::string();
  for (const std::string& alarm : CategoryAlarmNames(*ConfigConnection, categoryIndex))
    AddNode(node, Q(AlarmNodeKey(os, keyCategory, alarm)), Q(alarm), AdminImage("alarm"));
}

void CatalogueTree::AddSelectedAlarmsTo(CatalogueTree& selection) {
  QTreeWidgetItem* node = SelectedNode();
  if (!node) return;
  const QString os = OSNodeOf(node)->text(0);
  if (IsCategoryNode(node)) {
    // In a Lazy tree this fills the category first, so its alarms exist before they are read; in
    // other modes it returns at once. Each alarm goes through AddAlarm, which can refuse it as a
    // duplicate.
    ExpandNode(node);
    for (int i = 0; i < node->childCount(); ++i) selection.AddAlarm(node->child(i)->text(0), os);
  } else if (IsAlarmNode(node)) {
    selection.AddAlarm(node->text(0), os);
  }
}

void CatalogueTree::ExpandNode(QTreeWidgetItem* node) {
  if (mode_ != Mode::Lazy || !node) return;
  const QString dummyKey = Q(DummyNodeKey(S(Key(node))));
  QTreeWidgetItem* dummy = nullptr;
  for (int i = 0; i < node->childCount(); ++i)
    if (Key(node->child(i)) == dummyKey) dummy = node->child(i);
  // Without its dummy the node is filled already.
  if (!dummy) return;
  // Deleting the dummy removes it from the node, so the fill below is the node's only content.
  delete dummy;
  TreeBusy busy(this);
  if (IsOSNode(node))
    FillLogTypeNodes(node);
  else if (IsLogTypeNode(node))
    FillCategoryNodes(node);
  else if (IsCategoryNode(node))
    FillAlarmNodes(node);
}

// Deletes each real child and keeps the dummy or adds one, so the next expand reads the database
// again. Alarm nodes and nodes of unknown kind are left unchanged.
void CatalogueTree::CollapseNode(QTreeWidgetItem* node) {
  if (mode_ != Mode::Lazy || !node || IsAlarmNode(node)) return;
  if (!IsOSNode(node) && !IsLogTypeNode(node) && !IsCategoryNode(node)) return;
  const QString dummyKey = Q(DummyNodeKey(S(Key(node))));
  bool hasDummy = false;
  for (int i = node->childCount() - 1; i >= 0; --i) {
    if (Key(node->child(i)) == dummyKey)
      hasDummy = true;
    else
      delete node->takeChild(i);
  }
  if (!hasDummy) AddDummy(node);
}

// Example: for an expanded category, its alarms are deleted, a dummy is added, and ExpandNode
// reads the alarms again at once. A collapsed node is only emptied.
void CatalogueTree::RefreshNode(QTreeWidgetItem* node) {
  if (mode_ != Mode::Lazy || !node) return;
  const bool expanded = node->isExpanded();
  CollapseNode(node);
  if (expanded) ExpandNode(node);
}

void CatalogueTree::mousePressEvent(QMouseEvent* event) {
  // Makes the pressed node current before the base handling, so SelectedNode already names that
  // node when a drag starts from it.
  if (mouseDownSelects_)
    if (QTreeWidgetItem* node = itemAt(event->position().toPoint())) setCurrentItem(node);
  QTreeWidget::mousePressEvent(event);
}

QStringList CatalogueTree::mimeTypes() const { return {kMimeType}; }

QMimeData* CatalogueTree::mimeData(const QList<QTreeWidgetItem*>& items) const {
  auto* data = new QMimeData;
  // The payload is the first item's key in UTF-8; an empty list gives an empty payload.
  data->setData(kMimeType, items.isEmpty() ? QByteArray() : Key(items.front()).toUtf8());
  return data;
}

QMimeData* CatalogueTree::DragData() const {
  QList<QTreeWidgetItem*> items;
  if (QTreeWidgetItem* node = SelectedNode()) items << node;
  return mimeData(items);
}

void CatalogueTree::Refuse(Refusal refusal) {
  // The callback is optional; with none stored, a refusal is silent.
  if (onRefused_) onRefused_(refusal);
}

bool CatalogueTree::AddAlarm(const QString& name, const QString& osText) {
  // Starting from the first root, the search covers the whole tree, bundle members included,
  // ignoring case.
  if (topLevelItemCount() > 0 && TreeContainsText(topLevelItem(0), name)) {
    Refuse(Refusal::Alarm);
    return false;
  }
  const int os = OSIndexOfText(osText.toStdString());
  const std::optional<std::string> category =
      ConfigConnection ? SelectionCategoryName(*ConfigConnection, name.toStdString(), os) : std::nullopt;
  // An alarm with no category is rejected without calling the refusal callback.
  if (!category) return false;
  // A serial that never repeats: keys taken from the node count collide after a removal.
  AddNode(nullptr, Q(SingleSelectionKey(nextSerial_++, CategoryIndex(*category, os))), name, AdminImage(21));
  return true;
}

bool CatalogueTree::AddBundle(const QString& name, long long bundleIndex) {
  if (topLevelItemCount() > 0 && TreeContainsText(topLevelItem(0), name)) {
    Refuse(Refusal::Bundle);
    return false;
  }
  // keys_ is passed to both key builders, so the bundle's key and its members' keys are built from
  // the same shared state.
  QTreeWidgetItem* bundle =
      AddNode(nullptr, Q(BundleSelectionKey(bundleIndex, S(name), keys_)), name, AdminImage("alarmgroup"));
  // Without a connection, the bundle node is added with no members and still counts as added.
  if (!ConfigConnection) return true;
  for (const CatalogueNode& member : BundleAlarmNodes(*ConfigConnection, bundleIndex)) {
    AddNode(bundle, Q(BundleMemberKey(S(name), member.index, keys_)), Q(member.name), AdminImage("alarm"));
  }
  return true;
}

void CatalogueTree::RemoveSelected() {
  // Deleting the item also takes its children out of the tree.
  if (QTreeWidgetItem* node = SelectedNode()) delete node;
}

}  // namespace vardel
