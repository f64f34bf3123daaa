// The configuration program's shared window helpers.
#include "admin/AdminUi.h"

#include <QApplication>

#include <array>
#include <utility>

#include "common/icons/ThemePictures.h"
#include "platform/process/Process.h"

namespace vardel {
namespace {

// Built on first use and empty until SetMessageBoxHandler stores a handler; while it is empty,
// VardelMessage shows a real QMessageBox.
MessageBoxHandler& BoxHandler() {
  static MessageBoxHandler handler;
  return handler;
}

// Empty until SetStartProgramHandler stores one; while it is empty, StartProgram starts the
// process itself.
std::function<bool(const std::vector<std::string>&)>& StartHandler() {
  static std::function<bool(const std::vector<std::string>&)> handler;
  return handler;
}

// AdminImage(QString) matches key ignoring case; file is the name handed to ThemePicture.
struct Picture {
  const char* key;  // empty for the two pictures without a key
  const char* file;  // its place in the theme
};

// The 46 pictures of the main image list by index 1..46.
constexpr std::array<Picture, 46> kPictures = {{
    {"computer", "devices/computer"},
    {"archiving", "apps/utilities-file-archiver"},
    {"warning", "status/dialog-warning"},
    {"success", "actions/dialog-ok-apply"},
    {"error", "status/dialog-error"},
    {"", "status/dialog-information"},
    {"", "actions/view-list-details"},
    {"deletelog", "actions/edit-delete-shred"},
    {"audit", "status/security-medium"},
    {"logsettings", "actions/document-properties"},
    {"wizardnew", "actions/tools-wizard"},
    {"wizardaudit", "status/security-high"},
    {"wizardsettings", "actions/configure"},
    {"eventvwr", "apps/utilities-log-viewer"},
    {"unknowntable", "actions/insert-table"},
    {"sqltable", "mimetypes/text-x-sql"},
    {"accesstable", "mimetypes/application-vnd.ms-access"},
    {"archivefailed", "status/task-reject"},
    {"watchlog", "actions/document-new"},
    {"editlog", "actions/document-edit"},
    {"alarm", "apps/kalarm"},
    {"notification", "apps/internet-mail"},
    {"refresh", "actions/view-refresh"},
    {"wizardnewlog", "actions/project-development-new-template"},
    {"os", "apps/hwinfo"},
    {"alarmcat", "places/folder-important"},
    {"syslogdevice", "places/network-server"},
    {"addsyslogdevice", "actions/network-connect"},
    {"editsyslogdevice", "actions/document-edit-sign"},
    {"deletesyslogdevice", "actions/network-disconnect"},
    {"alarmgroup", "actions/package"},
    {"wizardexistinglog", "apps/ktip"},
    {"customnotification", "actions/mail-message-new"},
    {"exportalarms", "actions/document-export"},
    {"importalarms", "actions/document-import"},
    {"oracletable", "places/server-database"},
    {"mssqltable", "places/network-server-database"},
    {"databasetool", "mimetypes/libreoffice-database"},
    {"stopservice", "actions/media-playback-stop"},
    {"startservice", "actions/media-playback-start"},
    {"prefs", "categories/preferences-system"},
    {"service", "actions/user-identity"},
    {"defaultdomain", "places/network-workgroup"},
    {"customdomain", "actions/user-group-new"},
    {"retrievecomputersfrom", "places/folder-remote"},
    {"viewlogentries", "mimetypes/text-x-log"},
}};

// Each icon is loaded once, on the first call, at the same position as its entry in kPictures.
// AdminImage(int) can therefore turn the 1-based index into i - 1.
const std::array<QIcon, 46>& Pictures() {
  static const std::array<QIcon, 46> pictures = [] {
    std::array<QIcon, 46> made;
    for (std::size_t i = 0; i < kPictures.size(); ++i) made[i] = ThemePicture(QString::fromLatin1(kPictures[i].file));
    return made;
  }();
  return pictures;
}

// Case is ignored, so "Server1" and "SERVER1" count as the same text.
bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

namespace {

/// While a message box is open the pointer is the normal one, whatever busy pointer the
/// command that asks holds; the busy pointer comes back when the box is answered.
class NormalPointer {
 public:
  // Takes every override cursor off Qt's stack, top first, until none is left. With two nested
  // BusyPointers, two wait cursors are saved.
  NormalPointer() {
    while (QApplication::overrideCursor()) {
      cursors_.push_back(*QApplication::overrideCursor());
      QApplication::restoreOverrideCursor();
    }
  }
  // Puts the saved cursors back in reverse order, so the one that was on top before is on top
  // again.
  ~NormalPointer() {
    for (auto it = cursors_.rbegin(); it != cursors_.rend(); ++it) QApplication::setOverrideCursor(*it);
  }
  NormalPointer(const NormalPointer&) = delete;
  NormalPointer& operator=(const NormalPointer&) = delete;

 private:
  std::vector<QCursor> cursors_;
};

}  // namespace

// Goes up from parent's window through each window that owns it and stops at the first visible
// one. Example: a dialog not shown yet whose owner is the visible main window gives the main
// window. With no parent, the active modal dialog is used, else the active window.
QWidget* MessageBoxOwner(QWidget* parent) {
  for (QWidget* window = parent ? parent->window() : nullptr; window;
       window = window->parentWidget() ? window->parentWidget()->window() : nullptr)
    if (window->isVisible()) return window;
  if (QWidget* active = QApplication::activeModalWidget()) return active;
  return QApplication::activeWindow();
}

QMessageBox::StandardButton VardelMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                          QMessageBox::StandardButtons buttons, const QString& title) {
  // The cursors are restored when normal is destroyed, after the box (or the handler) has
  // answered.
  const NormalPointer normal;
  // A stored handler answers in place of the user, and no box is shown.
  if (BoxHandler()) return BoxHandler()(icon, text, buttons);
  // Centred over the window it speaks for; one not shown yet lends its place to the
  // nearest shown window it belongs to.
  QMessageBox box(icon, title, text, buttons, MessageBoxOwner(parent));
  // Plain text, so text containing "<" or "&" shows as typed.
  box.setTextFormat(Qt::PlainText);
  // exec returns the value of the standard button that was pressed.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetMessageBoxHandler(MessageBoxHandler handler) { BoxHandler() = std::move(handler); }

bool StartProgram(const std::vector<std::string>& argv) {
  // The handler takes priority, even over an empty argv.
  if (StartHandler()) return StartHandler()(argv);
  if (argv.empty()) return false;
  platform::ProcessOptions options;
  options.detached = true;
  return static_cast<bool>(platform::CreateProcess(argv, options));
}

void SetStartProgramHandler(std::function<bool(const std::vector<std::string>&)> handler) {
  StartHandler() = std::move(handler);
}

// An empty key returns at once, so the two pictures without a key can only be reached through the
// index overload.
QIcon AdminImage(const QString& key) {
  if (key.isEmpty()) return {};
  for (std::size_t i = 0; i < kPictures.size(); ++i)
    if (key.compare(QLatin1String(kPictures[i].key), Qt::CaseInsensitive) == 0) return Pictures()[i];
  return {};
}

// Example: index 1 gives the "computer" picture (Pictures()[0]) and 21 gives "alarm". Both 0 and
// 47 give an empty icon.
QIcon AdminImage(int index) {
  if (index < 1 || index > static_cast<int>(kPictures.size())) return {};
  return Pictures()[static_cast<std::size_t>(index - 1)];
}

// Any element other than 0 gives the stopped picture.
QIcon ServicePicture(int element) {
  static const QIcon running = ThemePicture(QStringLiteral("status/user-online"));
  static const QIcon stopped = ThemePicture(QStringLiteral("status/user-busy"));
  return element == 0 ? running : stopped;
}

// Pushes a wait cursor, then lets pending events run so it appears before long work blocks the
// event loop.
BusyPointer::BusyPointer() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QApplication::processEvents();
}

// Removes one cursor from the stack, so nested BusyPointers unwind in order.
BusyPointer::~BusyPointer() {
  QApplication::restoreOverrideCursor();
  QApplication::processEvents();
}

namespace {

// The buttons have no parent until the caller adds the row to a layout that belongs to a widget.
// The stretch comes first, which pushes both buttons to the right.
QHBoxLayout* NewOkCancelRow(OkCancelButtons& buttons) {
  auto* row = new QHBoxLayout;
  buttons.ok = new QPushButton(QStringLiteral("OK"));
  buttons.ok->setObjectName("cmdOK");
  buttons.ok->setDefault(true);
  buttons.cancel = new QPushButton(QStringLiteral("Cancel"));
  buttons.cancel->setObjectName("cmdCancel");
  row->addStretch();
  row->addWidget(buttons.ok);
  row->addWidget(buttons.cancel);
  return row;
}

}  // namespace

OkCancelButtons AddOkCancelRow(QBoxLayout* layout) {
  OkCancelButtons buttons{};
  layout->addLayout(NewOkCancelRow(buttons));
  return buttons;
}

// The row occupies one grid row and columnSpan columns, starting at column.
OkCancelButtons AddOkCancelRow(QGridLayout* grid, int row, int column, int columnSpan) {
  OkCancelButtons buttons{};
  grid->addLayout(NewOkCancelRow(buttons), row, column, 1, columnSpan);
  return buttons;
}

// Looks only at top-level rows and only at column 0; a null list gives false.
bool ListContainsText(const QTreeWidget* list, const QString& text) {
  if (!list) return false;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (SameText(list->topLevelItem(i)->text(0), text)) return true;
  return false;
}

// A depth-first search: a node's children are searched before the node itself, then the search
// moves on to its next sibling. Example: root A with children B and C checks B's subtree, C's
// subtree, A, then A's next root sibling.
bool TreeContainsText(const QTreeWidgetItem* node, const QString& text) {
  // Started on the first root node this covers the whole tree; started elsewhere it never
  // climbs to the node's parent or earlier siblings.
  for (const QTreeWidgetItem* current = node; current;) {
    if (current->childCount() > 0 && TreeContainsText(current->child(0), text)) return true;
    if (SameText(current->text(0), text)) return true;
    QTreeWidgetItem* parent = current->parent();
    if (parent) {
      // One past the node's own position gives its next sibling; after the last child the loop
      // ends.
      const int next = parent->indexOfChild(const_cast<QTreeWidgetItem*>(current)) + 1;
      current = next < parent->childCount() ? parent->child(next) : nullptr;
    } else if (const QTreeWidget* tree = current->treeWidget()) {
      // A top-level item has no parent item, so its siblings are read from the tree's top-level
      // list.
      const int next = tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(current)) + 1;
      current = next < tree->topLevelItemCount() ? tree->topLevelItem(next) : nullptr;
    } else {
      // An item that has no parent and is in no tree has no siblings to visit.
      current = nullptr;
    }
  }
  return false;
}

}  // namespace vardel
