// What the alarm window tests share: finding controls by name, clicking, dropping a
// catalogue node on a target, reading the database and saving screenshots.
#pragma once

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "admin/alarms/CatalogueTree.h"
#include "admin/tests/AdminTestSupport.h"
#include "config/Settings.h"
#include "config/modConfigDatabase.h"
#include "platform/ado/Recordset.h"
#include "platform/registry/Registry.h"

namespace vardel::alarm_testing {

/// The first column of the first row of a query on the program's connection.
inline std::string QueryValue(std::string_view query) {
  platform::ado::Recordset rs;
  if (!ConfigConnection || rs.Open(query, *ConfigConnection) != 0 || rs.IsEOF()) return {};
  return rs.Field(rs.FieldName(0)).Text();
}

class AlarmWindowFixture : public admin_testing::AdminFixture {
 protected:
  template <typename T>
  static T* Find(QWidget& window, const char* name) {
    T* control = window.findChild<T*>(QLatin1String(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  static void Click(QWidget& window, const char* name) { Find<QAbstractButton>(window, name)->click(); }
  static void Show(QWidget& window) {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  /// Expands the path of node texts from a root and returns its last node.
  static QTreeWidgetItem* Open(QTreeWidget* tree, std::initializer_list<const char*> path) {
    QTreeWidgetItem* node = nullptr;
    for (const char* text : path) {
      QTreeWidgetItem* next = nullptr;
      const int count = node ? node->childCount() : tree->topLevelItemCount();
      for (int i = 0; i < count && !next; ++i) {
        QTreeWidgetItem* child = node ? node->child(i) : tree->topLevelItem(i);
        if (child->text(0) == text) next = child;
      }
      EXPECT_NE(next, nullptr) << text;
      if (!next) return nullptr;
      node = next;
      node->setExpanded(true);
    }
    tree->setCurrentItem(node);
    return node;
  }
  /// What a user's drag of the source's selected node and drop onto target delivers.
  static void DragAndDrop(CatalogueTree* source, QAbstractItemView* target) {
    std::unique_ptr<QMimeData> data(source->DragData());
    const QPoint at = target->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
  }
  static std::string One(std::string_view query) { return QueryValue(query); }
  static std::string Stamp() {
    return platform::RegGetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "LastDBUpdate");
  }
  static void SetStamp(std::string_view text) {
    platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "LastDBUpdate", text);
  }
  static void Screenshot(QWidget& window, const char* name) {
    const std::filesystem::path folder = std::filesystem::path(VARDEL_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(QString::fromStdString((folder / (std::string(name) + ".png")).string())));
  }
};

}  // namespace vardel::alarm_testing
