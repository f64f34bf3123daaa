// The consolidated tree of syslog messages: alarm, type of event, computer and message
// nodes, each node above a message counting the messages below it.
#pragma once

#include <QHash>
#include <QStandardItemModel>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/core/ConsoleMessage.h"

namespace vardel {

class ConsolidatedTree : public QStandardItemModel {
  Q_OBJECT
 public:
  static constexpr int KeyRole = Qt::UserRole + 1;    ///< "ALARM_...", "EVENT_...", "COMPUTER_...", "FIELDS_..."
  static constexpr int TagRole = Qt::UserRole + 2;    ///< count, or a message's slot
  static constexpr int ImageRole = Qt::UserRole + 3;  ///< image number: 11-15 types, 19 alarm, 20 computer
  static constexpr int NameRole = Qt::UserRole + 4;   ///< what the node stands for (alarm, type, computer)
  static constexpr int SortedRole = Qt::UserRole + 5; ///< children kept sorted by caption
  static constexpr int PathRole = Qt::UserRole + 6;   ///< alarm, type and computer names joined

  explicit ConsolidatedTree(QObject* parent = nullptr);

  /// Enters a syslog message (its type one of the five) below its alarm, type and
  /// computer; false when it stays out of the tree.
  bool AddMessage(std::int32_t slot, const CurrentMessage& message, bool dayFirst);
  /// The message node carrying slot, or null.
  QStandardItem* FindLeaf(std::int32_t slot) const;
  /// Removes a message node, lowers the counts above it and removes the nodes it empties.
  void RemoveLeaf(QStandardItem* leaf);
  /// Removes the message node of slot; false when no node carries it.
  bool RemoveLeafForSlot(std::int32_t slot);
  /// Sorts a node's children by caption once; later children are put in their place.
  void SortChildrenOnce(QStandardItem* node);
  void ClearTree();

  /// Every message node below node (itself included), each before its children, in
  /// tree order; the walk does not nest deeper for siblings.
  std::vector<QStandardItem*> MessageNodesBelow(QStandardItem* node) const;

  static QString NodeKey(const QStandardItem* node);
  static bool IsMessageNode(const QStandardItem* node);
  static bool IsComputerNode(const QStandardItem* node);
  static std::int32_t NodeTag(const QStandardItem* node);
  /// The name a node stands for (alarm name, type key, computer), as its key holds it.
  static QString NodeName(const QStandardItem* node);
  static int ImageForType(std::string_view typeKey);

  /// How the window turns image numbers into pictures.
  void SetIconProvider(std::function<QVariant(int)> provider) { iconProvider_ = std::move(provider); }
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QStandardItem* MakeNode(const QString& key, const QString& caption, int image, std::int32_t tag);
  void InsertChild(QStandardItem* parent, QStandardItem* child, bool sortedPlace);
  static void SetCount(QStandardItem* node, std::int32_t count);

  std::int64_t nextIndex_ = 1;
  QHash<std::int32_t, QStandardItem*> leaves_;  // message node of each slot
  QHash<QString, QStandardItem*> nodes_;         // alarm, type and computer nodes by path
  std::function<QVariant(int)> iconProvider_;
};

}  // namespace vardel
