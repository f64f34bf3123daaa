// The export's and the import's file dialogs.
#include "admin/alarms/AlarmFileChooser.h"

#include <QFileDialog>

namespace vardel {

namespace {

// Empty until SetAlarmFileChooser stores a function.
std::function<QString(bool, const QString&)>& Chooser() {
  static std::function<QString(bool, const QString&)> chooser;
  return chooser;
}

}  // namespace

QString ChooseAlarmFile(QWidget* parent, bool save, const QString& title) {
  // When a function is stored, it answers and parent is not used.
  if (Chooser()) return Chooser()(save, title);
  const QString filter = "Text files (*.txt)";
  // Both dialogs return an empty string when the user cancels.
  return save ? QFileDialog::getSaveFileName(parent, title, QString(), filter)
              : QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

void SetAlarmFileChooser(std::function<QString(bool save, const QString& title)> chooser) {
  Chooser() = std::move(chooser);
}

}  // namespace vardel
