// The configuration program's help over the local help pages.
#include "admin/AdminHelp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

#include "admin/AdminUi.h"
#include "admin/core/HelpFiles.h"
#include "admin/core/WebLinks.h"
#include "admin/core/modMain.h"

namespace vardel {
namespace {

constexpr char kContextProperty[] = "helpContextId";

QPointer<QWidget>& Owner() {
  static QPointer<QWidget> owner;
  return owner;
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
  ShowHelpTopic(RegistryAccess, ProgramFolder(), contextId, StartProgram);
}

void ShowHelpContents() { ShowHelpTopic(10); }

void CloseHelp() { Owner() = nullptr; }

void SetHelpContextId(QWidget* widget, std::int32_t contextId) {
  if (widget) widget->setProperty(kContextProperty, contextId);
}

void OpenUrl(QWidget* parent, const std::string& address) {
  if (vardel::OpenUrl(RegistryAccess, address, StartProgram)) return;
  VardelMessage(parent, QMessageBox::Warning, QString::fromStdString(NoBrowserMessage(address)));
}

}  // namespace vardel
