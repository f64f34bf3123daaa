// The configuration program's help: its pages in the program's own viewer.
#include "admin/AdminHelp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

#include "admin/AdminUi.h"
#include "admin/core/HelpFiles.h"
#include "admin/core/WebLinks.h"
#include "admin/core/modMain.h"
#include "admin/frmHelpViewer.h"

namespace vardel {
namespace {

constexpr char kContextProperty[] = "helpContextId";

QPointer<QWidget>& Owner() {
  static QPointer<QWidget> owner;
  return owner;
}

QPointer<frmHelpViewer>& Viewer() {
  static QPointer<frmHelpViewer> viewer;
  return viewer;
}

/// The window help belongs to: the open modal dialog (a window beside it takes input only
/// when it belongs to it), else the window that owns help.
QWidget* HelpParent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return Owner();
}

/// F1 anywhere in the program: the open menu's id, else the focused control's or its
/// window's, the nearest one up the parent chain.
class HelpKeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
    QWidget* from = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // The key goes to the control with the focus first, then up to its window.
    if (!from) from = qobject_cast<QWidget*>(watched);
    if (!from) from = QApplication::focusWidget();
    if (!from) from = QApplication::activeWindow();
    for (QWidget* widget = from; widget; widget = widget->parentWidget()) {
      const QVariant id = widget->property(kContextProperty);
      if (id.isValid()) {
        ShowHelpTopic(id.toInt());
        return true;
      }
    }
    return false;
  }
};

}  // namespace

void InitHelpFile(QWidget* owner) {
  Owner() = owner;
  static HelpKeyFilter* filter = [] {
    auto* made = new HelpKeyFilter(qApp);
    qApp->installEventFilter(made);
    return made;
  }();
  (void)filter;
}

void ShowHelpTopic(std::int32_t contextId) {
  const std::filesystem::path page = HelpTopicPage(ProgramFolder(), contextId);
  std::error_code error;
  QWidget* parent = HelpParent();
  if (!std::filesystem::is_regular_file(page, error)) {
    VardelMessage(parent, QMessageBox::Warning, QString::fromStdString(HelpPageMissingMessage(contextId, page)));
    return;
  }
  frmHelpViewer* viewer = Viewer();
  if (viewer && viewer->parentWidget() != parent) {
    viewer->close();
    viewer = nullptr;
  }
  if (!viewer) Viewer() = viewer = new frmHelpViewer(parent);
  viewer->ShowPage(page);
}

void ShowHelpContents() { ShowHelpTopic(10); }

void CloseHelp() {
  if (Viewer()) Viewer()->close();
  Owner() = nullptr;
}

void SetHelpContextId(QWidget* widget, std::int32_t contextId) {
  if (widget) widget->setProperty(kContextProperty, contextId);
}

void OpenUrl(QWidget* parent, const std::string& address) {
  if (vardel::OpenUrl(RegistryAccess, address, StartProgram)) return;
  VardelMessage(parent, QMessageBox::Warning, QString::fromStdString(NoBrowserMessage(address)));
}

}  // namespace vardel
