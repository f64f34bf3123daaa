// The message lists and the consolidated tree.
#include "console/core/ConsolidatedTree.h"
#include "console/core/MessageListModel.h"

#include <QAbstractItemModelTester>
#include <QStringListModel>

#include <memory>

#include <gtest/gtest.h>

namespace vardel {
namespace {

// Fills every field that the tree and list captions use, with one fixed date (5 Mar 2008
// 14:03:09), so the captions can be compared as literals.
CurrentMessage Message(const std::string& alarm, const std::string& type, const std::string& computer,
                       const std::string& log = "Application") {
  CurrentMessage m;
  m.AlarmName = alarm;
  m.TypeOfEvent = type;
  m.Computer = computer;
  m.LogType = log;
  m.Source = "Disk";
  m.Account = "USER1";
  m.EventID = 7;
  m.DateLogged = FromCivil({2008, 3, 5, 14, 3, 9});
  return m;
}

// Qt's model tester, its findings turned into failures of the test (in its warning mode
// it only logs them, and its QtTest mode reports only inside a QtTest run). Findings
// still held when the check ends fail the test.
class CheckedModel {
 public:
  explicit CheckedModel(QAbstractItemModel* model) {
    // The pointer is set before the handler is installed and the tester is built last, so findings
    // from the tester's first checks in its constructor are already collected. Both pieces of
    // state are static, so only one CheckedModel may be live at a time.
    findings_ = &findings;
    previous_ = qInstallMessageHandler(&Collect);
    tester_ = std::make_unique<QAbstractItemModelTester>(model,
                                                         QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  ~CheckedModel() {
    // The tester is destroyed first so its last messages still reach Collect. The previous handler
    // is then restored, and anything left in findings becomes a test failure.
    tester_.reset();
    qInstallMessageHandler(previous_);
    findings_ = nullptr;
    for (const QString& finding : findings) ADD_FAILURE() << "model tester: " << finding.toStdString();
  }
  CheckedModel(const CheckedModel&) = delete;
  CheckedModel& operator=(const CheckedModel&) = delete;

  /// What the tester found wrong so far.
  QStringList findings;

 private:
  static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Only warnings and worse in the "qt.modeltest" category are kept. Collect never calls the
    // previous handler, so all other Qt messages are dropped while a check is active.
    bool finding = type != QtDebugMsg && type != QtInfoMsg;
    if (findings_ && finding && context.category && QByteArray(context.category) == "qt.modeltest") {
      findings_->append(text);
    }
  }
  static inline QStringList* findings_ = nullptr;
  static inline QtMessageHandler previous_ = nullptr;
  std::unique_ptr<QAbstractItemModelTester> tester_;
};

// A list model that counts a negative number of rows below each of its rows.
class BrokenList : public QStringListModel {
 public:
  using QStringListModel::QStringListModel;
  int rowCount(const QModelIndex& parent) const override {
    // Returns -1 for any parent that is a valid row, which the tester must report.
    return parent.isValid() ? -1 : QStringListModel::rowCount(parent);
  }
};

TEST(ModelCheckTest, AFaultyModelIsFound) {
  BrokenList model(QStringList{"a", "b"});
  CheckedModel check(&model);
  EXPECT_FALSE(check.findings.isEmpty());
  // The expected finding is cleared so the destructor does not turn it into a failure.
  check.findings.clear();
}

QStringList Captions(QStandardItem* node) {
  QStringList out;
  // Follows the first child down each level and collects each caption: alarm, type, computer and
  // leaf.
  for (; node; node = node->rowCount() ? node->child(0) : nullptr) out << node->text();
  return out;
}

TEST(ConsolidatedTreeTest, CountsAtEveryLevel) {
  ConsolidatedTree tree;
  CheckedModel check(&tree);
  ASSERT_TRUE(tree.AddMessage(0, Message("A", "Error", "SRV1"), false));
  EXPECT_EQ(Captions(tree.item(0)), (QStringList{"A ( 1 Event )", "Error ( 1 Event )", "SRV1 ( 1 Event )",
                                                 "Application Log  ||  Source: Disk  ||  Event ID: 7  ||  Date Logged: "
                                                 "03/05/2008 2:03:09 PM"}));
  ASSERT_TRUE(tree.AddMessage(1, Message("A", "Error", "SRV1"), false));
  EXPECT_EQ(Captions(tree.item(0)).mid(0, 3), (QStringList{"A ( 2 Events )", "Error ( 2 Events )", "SRV1 ( 2 Events )"}));
  EXPECT_EQ(tree.item(0)->child(0)->child(0)->rowCount(), 2);
  // The leaf key joins the slot, padded to four digits, with the log type: slot 1 in the
  // Application log gives "FIELDS_0001_Application".
  EXPECT_EQ(ConsolidatedTree::NodeKey(tree.item(0)->child(0)->child(0)->child(1)), "FIELDS_0001_Application");

  tree.RemoveLeafForSlot(0);
  // After a removal the count reads "1 Events". Only a branch built with one message says "1
  // Event".
  EXPECT_EQ(Captions(tree.item(0)).mid(0, 3), (QStringList{"A ( 1 Events )", "Error ( 1 Events )", "SRV1 ( 1 Events )"}));
  tree.RemoveLeafForSlot(1);
  // Removing the last leaf also removes the empty branches above it, and a slot with no leaf
  // returns false.
  EXPECT_EQ(tree.rowCount(), 0);
  EXPECT_FALSE(tree.RemoveLeafForSlot(5));
}

TEST(ConsolidatedTreeTest, NamesTypesAndCaptions) {
  ConsolidatedTree tree;
  tree.AddMessage(0, Message("Disk (C:) full", "Warning", "SRV1"), false);
  tree.AddMessage(1, Message("Disk (C:) full", "Warning", "SRV1"), false);
  tree.RemoveLeafForSlot(1);
  EXPECT_EQ(tree.item(0)->text(), "Disk (C:) full ( 1 Events )");
  // A type outside the known set is refused, and AddMessage returns false.
  EXPECT_FALSE(tree.AddMessage(2, Message("B", "Critical", "SRV1"), false));
  EXPECT_FALSE(tree.AddMessage(3, Message("B", "questionmark", "SRV1"), false));
  tree.AddMessage(4, Message("S", "Failure Audit", "SRV2", "Security"), true);
  QStandardItem* security = tree.FindLeaf(4);
  ASSERT_NE(security, nullptr);
  // A Security leaf shows the user in place of the source. Because the third argument was true,
  // the date is written day first.
  EXPECT_EQ(security->text(), "Security Log  ||  Event ID: 7  ||  User: USER1  ||  Date Logged: 05/03/2008 2:03:09 PM");
  EXPECT_EQ(security->data(ConsolidatedTree::ImageRole).toInt(), 14);
  // The type node carries the same image as its Failure Audit leaf.
  EXPECT_EQ(security->parent()->parent()->data(ConsolidatedTree::ImageRole).toInt(), 14);
  // Alarms are kept sorted by caption.
  EXPECT_EQ(tree.item(0)->text(), "Disk (C:) full ( 1 Events )");
  EXPECT_EQ(tree.item(1)->text(), "S ( 1 Event )");
}

TEST(ConsolidatedTreeTest, ManyLeavesBelowOneComputer) {
  ConsolidatedTree tree;
  // Twenty thousand leaves under one computer check that adding, collecting, sorting and removing
  // still hold at that size.
  for (int slot = 0; slot < 20000; ++slot) tree.AddMessage(slot, Message("A", "Error", "SRV1"), false);
  QStandardItem* computer = tree.item(0)->child(0)->child(0);
  EXPECT_EQ(computer->text(), "SRV1 ( 20000 Events )");
  EXPECT_EQ(tree.MessageNodesBelow(tree.item(0)).size(), 20000u);
  tree.SortChildrenOnce(computer);
  tree.RemoveLeafForSlot(12345);
  EXPECT_EQ(computer->text(), "SRV1 ( 19999 Events )");
}

TEST(MessageListModelTest, RowsAndSorting) {
  MessageListModel list;
  CheckedModel check(&list);
  CurrentMessage late = Message("B", "Error", "SRV1");
  CurrentMessage early = Message("A", "Error", "SRV2");
  early.DateLogged = FromCivil({2007, 12, 31, 23, 0, 0});
  // MakeRow takes the slot, the message, the day-first flag and the date separator.
  list.AddRow(MessageListModel::MakeRow(3, late, false, "/"));
  list.AddRow(MessageListModel::MakeRow(4, early, false, "/"));
  EXPECT_EQ(list.RowAt(0).texts[MessageListModel::DateLogged], "03/05/2008 2:03:09 PM");
  EXPECT_EQ(list.RowAt(0).imageKey, "error");
  // The date column sorts by the hidden key, not by the date's text.
  list.sort(MessageListModel::DateLogged, Qt::AscendingOrder);
  EXPECT_EQ(list.RowAt(0).slot, 4);
  list.sort(MessageListModel::DateLogged, Qt::DescendingOrder);
  EXPECT_EQ(list.RowAt(0).slot, 3);
  // A sorted list puts new rows in their place.
  CurrentMessage middle = Message("C", "Error", "SRV3");
  middle.DateLogged = FromCivil({2008, 1, 1, 0, 0, 0});
  // In descending date order the rows run 2008-03, 2008-01, 2007-12, so the January message is
  // inserted at row 1 and AddRow returns that row.
  EXPECT_EQ(list.AddRow(MessageListModel::MakeRow(5, middle, false, "/")), 1);
  EXPECT_EQ(list.FindSlot(5), 1);
  list.RemoveRowAt(1);
  // Once the row is removed its slot is no longer found, and FindSlot returns -1.
  EXPECT_EQ(list.FindSlot(5), -1);
  EXPECT_EQ(list.headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "RecordNum");
}

}  // namespace
}  // namespace vardel
