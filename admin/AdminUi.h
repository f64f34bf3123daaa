// What the configuration program's windows share: its message boxes (titled "Vardel",
// answerable by tests), starting other programs, the pictures of the main image list,
// the busy pointer and the list searches that keep duplicates out of lists and trees.
#pragma once

#include <QBoxLayout>
#include <QGridLayout>
#include <QIcon>
#include <QPushButton>
#include <QMessageBox>
#include <QString>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace vardel {

inline constexpr char kAdminTitle[] = "Vardel";

/// A plain-text message box titled "Vardel" (or title), centred over parent's window (or
/// the nearest shown window above it), with the normal pointer while it is open, whatever
/// busy pointer is set; returns the button pressed.
QMessageBox::StandardButton VardelMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                          const QString& title = QString::fromLatin1(kAdminTitle));
/// The window a message box for parent is centred over: parent's window when it is shown,
/// else the nearest shown window it belongs to, else the active modal or active window.
QWidget* MessageBoxOwner(QWidget* parent);
/// Tests answer the boxes here instead of a user (null restores the real boxes).
using MessageBoxHandler = std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString&,
                                                                    QMessageBox::StandardButtons)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

/// Starts a program with an argument vector, detached, never through a shell; false when
/// it cannot start.
bool StartProgram(const std::vector<std::string>& argv);
/// Tests record the programs started instead (null restores the real start).
void SetStartProgramHandler(std::function<bool(const std::vector<std::string>&)> handler);

/// A picture of the main image list by its key ("computer", "alarm", "os", ...) or by
/// its index 1 to 46; an empty icon for an unknown key or index.
QIcon AdminImage(const QString& key);
QIcon AdminImage(int index);
/// The service pictures of the status bar: element 0 running, 1 stopped.
QIcon ServicePicture(int element);

/// Shows the hourglass pointer over the application while it lives and lets pending
/// window events run so that it shows.
class BusyPointer {
 public:
  BusyPointer();
  ~BusyPointer();
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};

/// The dialogs' closing buttons: "OK" (the default button, cmdOK) and "Cancel"
/// (cmdCancel), right-aligned at the end of layout, or across the grid's columns from
/// column in row.
struct OkCancelButtons {
  QPushButton* ok;
  QPushButton* cancel;
};
OkCancelButtons AddOkCancelRow(QBoxLayout* layout);
OkCancelButtons AddOkCancelRow(QGridLayout* grid, int row, int column, int columnSpan);

/// Does any row of the list have text as its first column, ignoring case.
bool ListContainsText(const QTreeWidget* list, const QString& text);
/// Does node, a descendant of it, a later sibling of it or a descendant of such a
/// sibling have text, ignoring case. False for no node.
bool TreeContainsText(const QTreeWidgetItem* node, const QString& text);

}  // namespace vardel
