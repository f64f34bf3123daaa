// The about box.
#include "console/frmStartup.h"

#include <QDate>
#include <QVBoxLayout>

#include "platform/sysinfo/SysInfo.h"

namespace vardel {

// Fixed at 600 by 365; the labels stack in one column in the order they are made, with the Close
// button at the right under a stretch.
frmStartup::frmStartup(QWidget* parent) : QDialog(parent) {
  setObjectName("frmStartup");
  setWindowTitle(QStringLiteral("About Vardel Listener Console"));
  setFixedSize(600, 365);
  auto* layout = new QVBoxLayout(this);
  // Each label is plain text, so a user or computer name is never read as markup; its object name
  // is how the tests find it.
  auto label = [&](const char* name, const QString& text) {
    auto* l = new QLabel(text);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    layout->addWidget(l);
    return l;
  };
  QLabel* title = label("Label1", QStringLiteral("Vardel Listener Console"));
  QFont font = title->font();
  font.setPointSize(font.pointSize() * 2);
  title->setFont(font);
  label("lblVersion", QStringLiteral("Version:  %1.%2.%3").arg(VARDEL_VERSION_MAJOR).arg(VARDEL_VERSION_MINOR).arg(VARDEL_VERSION_PATCH));
  label("lblStartupInfo_0", "Username: " + LocalUserName());
  label("lblStartupInfo_1", "Computer: " + ThisComputerName());
  QString notice = QStringLiteral("Copyright (C) XXXX QuillonSoft. All rights reserved.");
  // The year comes from the clock each time the box opens, so the notice never shows the
  // placeholder.
  notice.replace("XXXX", QString::number(QDate::currentDate().year()));
  label("lblNotice", notice);
  layout->addStretch();
  auto* cmdClose = new QPushButton(QStringLiteral("&Close"));
  cmdClose->setObjectName("cmdClose");
  layout->addWidget(cmdClose, 0, Qt::AlignRight);
  connect(cmdClose, &QPushButton::clicked, this, &frmStartup::cmdClose_Click);
}

QString frmStartup::LocalUserName() {
  char buffer[255] = {};
  platform::DWORD size = 254;
  // Asking for at most 254 bytes leaves the buffer's last byte zero. The returned count is taken
  // to include a terminator, so one byte is dropped; a failed call or a count of 0 gives an empty
  // name rather than a negative length.
  if (!platform::GetUserName(buffer, &size) || size == 0) return {};
  return QString::fromUtf8(buffer, static_cast<qsizetype>(size - 1));
}

QString frmStartup::ThisComputerName() {
  char buffer[255] = {};
  platform::DWORD size = 254;
  if (!platform::GetComputerName(buffer, &size)) return {};
  // Unlike the user name, the whole returned count is kept.
  return QString::fromUtf8(buffer, static_cast<qsizetype>(size));
}

void frmStartup::cmdClose_Click() { accept(); }

// Any click on the box closes it as Close does, after the dialog's own handling.
void frmStartup::mouseReleaseEvent(QMouseEvent* event) {
  QDialog::mouseReleaseEvent(event);
  accept();
}

}  // namespace vardel
