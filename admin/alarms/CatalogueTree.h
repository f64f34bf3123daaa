// The alarm catalogue tree (operating system, log type, category, alarm) and the
// selection trees filled from it, as one widget for every dialog that picks alarms.
#pragma once

#include <QMimeData>
#include <QString>
#include <QTreeWidget>

#include <functional>

#include "admin/alarms/core/CatalogueKeys.h"

namespace vardel {

/// One tree of the catalogue, in one of three modes:
///
/// - Lazy: FillOSNodes adds the operating-system roots, each with a hidden dummy
///   child ("<key>\DUMMYNODE"); expanding a node reads its children from
///   ConfigConnection, collapsing it frees them and restores the dummy.
/// - Eager: FillOSNodes reads the whole catalogue at once, without dummies.
/// - Selection: a flat list of chosen single alarms and bundles with their members,
///   filled by AddAlarm and AddBundle.
///
/// Node keys (Key(item)) and selection keys are those of admin/alarms/core/CatalogueKeys.h.
///
/// Catalogue trees are drag sources: dragging a node carries kMimeType; a press of any
/// mouse button selects the node under the pointer when MouseDownSelects is set. A
/// drop target made by AcceptCatalogueDrops runs its dialog's Add command, which acts
/// on the source's selected node.
class CatalogueTree : public QTreeWidget {
  Q_OBJECT
 public:
  enum class Mode { Lazy, Eager, Selection };
  /// What a selection tree refused.
  enum class Refusal { Alarm, Bundle };
  /// The drag data of a catalogue node: its key.
  static constexpr char kMimeType[] = "application/x-vardel-catalogue-node";

  explicit CatalogueTree(Mode mode, QWidget* parent = nullptr);

  Mode mode() const { return mode_; }
  /// The operating-system roots (Lazy), or the whole catalogue (Eager). Clears nothing.
  void FillOSNodes();
  /// Lazy: fills a node of level 1 to 3 when it holds its dummy; nothing otherwise.
  void ExpandNode(QTreeWidgetItem* node);
  /// Lazy: frees a node's children and restores its dummy.
  void CollapseNode(QTreeWidgetItem* node);
  /// Lazy: reads a node's children afresh, keeping it expanded or collapsed as it was.
  void RefreshNode(QTreeWidgetItem* node);

  /// The key of a node (empty for none).
  static QString Key(const QTreeWidgetItem* node);
  /// The node of a key; nullptr when the tree holds none.
  QTreeWidgetItem* FindKey(const QString& key) const;
  /// The selected node; nullptr when none.
  QTreeWidgetItem* SelectedNode() const;
  /// The operating-system node above a catalogue node (the node itself for a root).
  static QTreeWidgetItem* OSNodeOf(QTreeWidgetItem* node);
  /// The category index of an alarm node (from its parent's key) or a category node.
  static QString CategoryIndexOf(const QTreeWidgetItem* node);

  /// What a node stands for, read from its key.
  static CatalogueNodeKind KindOf(const QTreeWidgetItem* node);
  bool IsOSNode(const QTreeWidgetItem* node) const { return KindOf(node) == CatalogueNodeKind::OS; }
  bool IsLogTypeNode(const QTreeWidgetItem* node) const { return KindOf(node) == CatalogueNodeKind::LogType; }
  bool IsCategoryNode(const QTreeWidgetItem* node) const { return KindOf(node) == CatalogueNodeKind::Category; }
  bool IsAlarmNode(const QTreeWidgetItem* node) const { return KindOf(node) == CatalogueNodeKind::Alarm; }

  /// A press of any button selects the node under the pointer.
  void SetMouseDownSelects(bool selects) { mouseDownSelects_ = selects; }

  /// Selection: the key style and what to do with a refusal (nothing when unset).
  void SetSelectionKeys(SelectionKeyStyle keys) { keys_ = keys; }
  void SetRefusalHandler(std::function<void(Refusal)> handler) { onRefused_ = std::move(handler); }
  /// Selection: adds a single alarm of a name, placed under the OS of osText; refuses a
  /// name that any node shows already (letter case ignored). True when added.
  bool AddAlarm(const QString& name, const QString& osText);
  /// Selection: adds a bundle with its members; refuses a name any node shows already.
  bool AddBundle(const QString& name, long long bundleIndex);
  /// Adds this tree's selected alarm, or every alarm of its selected category (read first
  /// when the category was never opened), to the selection tree; other nodes add nothing.
  void AddSelectedAlarmsTo(CatalogueTree& selection);
  /// Selection: removes the selected node with its children.
  void RemoveSelected();

  /// The drag data for the selected node (what a drag from this tree carries).
  QMimeData* DragData() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;

 private:
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& key, const QString& text, const QIcon& icon);
  void AddDummy(QTreeWidgetItem* node);
  void FillLogTypeNodes(QTreeWidgetItem* node);
  void FillCategoryNodes(QTreeWidgetItem* node);
  void FillAlarmNodes(QTreeWidgetItem* node);
  void Refuse(Refusal refusal);

  Mode mode_;
  SelectionKeyStyle keys_ = SelectionKeyStyle::Export;
  bool mouseDownSelects_ = false;
  int nextSerial_ = 0;
  std::function<void(Refusal)> onRefused_;
};

/// Makes target accept drops of catalogue nodes and of bundle rows (kMimeType);
/// each drop runs onDrop, the dialog's Add command.
void AcceptCatalogueDrops(QAbstractItemView* target, std::function<void()> onDrop);

}  // namespace vardel
