// How the main window opens the notification editors, and the small helper their
// windows share for naming controls.
#pragma once

#include <QString>
#include <QWidget>

namespace vardel {

/// Shows frmNotifications modally.
void ShowNotifications(QWidget* parent);
/// Shows frmCustomNotifications modally.
void ShowCustomNotifications(QWidget* parent);
/// Sets CreateTableDbType (1 Access, 2 SQL Server, 3 Oracle) and shows frmCreateTable
/// modally.
void ShowCreateTable(QWidget* parent, int dbType);

/// The widget with its object name set (controls are found by name in tests and help).
template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace vardel
