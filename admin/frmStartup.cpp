// The start-up window and about box.
#include "admin/frmStartup.h"

#include <QApplication>
#include <QDate>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "admin/AdminHelp.h"
#include "platform/sysinfo/SysInfo.h"

namespace vardel {
namespace {

// Returns the logged-on user's name, or an empty string when the call fails or reports a size of
// zero.
QString UserName() {
  char buffer[255] = {};
  platform::DWORD size = 254;
  // The size == 0 test also keeps the unsigned size - 1 from wrapping; the buffer holds one byte
  // more than the 254 allowed, left zero.
  if (!platform::GetUserName(buffer, &size) || size == 0) return {};
  return QString::fromUtf8(buffer, static_cast<qsizetype>(size - 1));
}

QString ComputerName() {
  char buffer[255] = {};
  platform::DWORD size = 254;
  // Unlike the user name, the whole reported size is taken as the text's length.
  if (!platform::GetComputerName(buffer, &size)) return {};
  return QString::fromUtf8(buffer, static_cast<qsizetype>(size));
}

/// The background picture: the product's name over a dark blue band.
class Background : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Paints a top-to-bottom gradient over the whole widget, then the title in 44-pixel bold and the
  // subtitle in 15-pixel plain text below it, each inset by the same margin on both sides.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QLinearGradient band(0, 0, 0, height());
    band.setColorAt(0, QColor(0x1c, 0x3a, 0x6e));
    band.setColorAt(1, QColor(0x0b, 0x1a, 0x33));
    painter.fillRect(rect(), band);
    QFont font = painter.font();
    font.setPixelSize(44);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0xf0, 0xf4, 0xff));
    painter.drawText(QRect(28, 24, width() - 56, 60), Qt::AlignLeft | Qt::AlignVCenter, "Vardel");
    font.setPixelSize(15);
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(QColor(0xb8, 0xc8, 0xe8));
    painter.drawText(QRect(30, 84, width() - 60, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     "Event log monitoring for Windows computers");
  }
};

}  // namespace

// Builds the widgets of both roles; Form_Load later hides those the chosen role does not use.
frmStartup::frmStartup(QWidget* parent) : QDialog(parent) {
  setObjectName("frmStartup");
  SetHelpContextId(this, 250);
  setWindowTitle("Vardel");
  // The design's 6780 by 4125 twips; the window is made 600 by 365 pixels, as on a screen
  // where the design size does not come out exactly.
  setFixedSize(600, 365);
  auto* background = new Background(this);
  // The background is a child behind the labels; with the window's size fixed, its geometry is set
  // once and never has to follow a resize.
  background->setGeometry(rect());
  auto* layout = new QVBoxLayout(this);
  // The 124-pixel top margin keeps the labels below the painted subtitle, whose box ends at 84 +
  // 24 = 108 pixels.
  layout->setContentsMargins(30, 124, 30, 18);
  auto label = [&](const QString& name) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    // Light text so that the labels read against the dark painted background.
    l->setStyleSheet("color: #e8eefc;");
    layout->addWidget(l);
    return l;
  };
  lblVersion_ = label("lblVersion");
  lblStartupInfo_[0] = label("lblStartupInfo_0");
  lblStartupInfo_[1] = label("lblStartupInfo_1");
  lblNotice_ = label("lblNotice");
  lblNotice_->setText("Copyright (C) XXXX QuillonSoft.  All rights reserved.");
  layout->addStretch();
  lblProgress_ = label("lblProgress");
  prgInspector_ = new QProgressBar(this);
  prgInspector_->setObjectName("prgInspector");
  // Three steps fill the bar: each AdvanceProgress call adds one, so the third call reaches the
  // maximum of 3.
  prgInspector_->setRange(0, 3);
  prgInspector_->setValue(0);
  prgInspector_->setTextVisible(false);
  layout->addWidget(prgInspector_);
  cmdClose_ = new QPushButton("&Close", this);
  cmdClose_->setObjectName("cmdClose");
  layout->addWidget(cmdClose_, 0, Qt::AlignRight);
  connect(cmdClose_, &QPushButton::clicked, this, &frmStartup::cmdClose_Click);
}

void frmStartup::Form_Load() {
  // In about mode the progress widgets are hidden and Close is shown; the start-up window instead
  // hides Close, shows a wait cursor and sets the bar back to 0 of 3.
  if (AboutMode) {
    prgInspector_->hide();
    lblProgress_->hide();
    cmdClose_->show();
  } else {
    setCursor(Qt::WaitCursor);
    cmdClose_->hide();
    prgInspector_->setRange(0, 3);
    prgInspector_->setValue(0);
  }
  lblVersion_->setText(QStringLiteral("Version:  %1.%2.%3")
                           .arg(VARDEL_VERSION_MAJOR)
                           .arg(VARDEL_VERSION_MINOR)
                           .arg(VARDEL_VERSION_PATCH));
  // Each processEvents lets the window repaint between steps, since this code runs without
  // returning to the event loop.
  QApplication::processEvents();
  lblStartupInfo_[0]->setText("Username: " + UserName());
  QApplication::processEvents();
  lblStartupInfo_[1]->setText("Computer: " + ComputerName());
  QApplication::processEvents();
  QString notice = lblNotice_->text();
  // The placeholder in the notice becomes the year of today's date.
  notice.replace("XXXX", QString::number(QDate::currentDate().year()));
  lblNotice_->setText(notice);
  QApplication::processEvents();
}

void frmStartup::AdvanceProgress(const QString& text) {
  // No bound is checked here; QProgressBar leaves its value unchanged when asked for one above its
  // maximum.
  prgInspector_->setValue(prgInspector_->value() + 1);
  lblProgress_->setText(text);
  QApplication::processEvents();
}

void frmStartup::cmdClose_Click() { accept(); }

// In about mode a click released anywhere on the window closes it, after the base class has
// handled the release.
void frmStartup::mouseReleaseEvent(QMouseEvent* event) {
  QDialog::mouseReleaseEvent(event);
  if (AboutMode) accept();
}

}  // namespace vardel
