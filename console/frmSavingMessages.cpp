// The wait box.
#include "console/frmSavingMessages.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace vardel {

frmSavingMessages::frmSavingMessages(QWidget* parent, const QString& title, const QString& text) : QDialog(parent) {
  setObjectName("frmSavingMessages");
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  layout->addWidget(label);
  // Also before the main window is first shown: the load at start-up takes a while.
  show();
  QApplication::processEvents();
}

}  // namespace vardel
