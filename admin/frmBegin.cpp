// The first run's welcome window.
#include "admin/frmBegin.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "admin/AdminHelp.h"
#include "admin/AdminUi.h"
#include "admin/core/WebLinks.h"

namespace vardel {
namespace {

// Each numbered step is followed by a blank line ("\n\n"), so the read-only box shows five
// separated paragraphs.
constexpr char kInstructions[] =
    "1.  Choose the domain, or workgroup, that holds the computers you want to watch.  It becomes Vardel's default "
    "domain.\n\n"
    "2.  Provide a service account for the Vardel Service.  The account needs domain (or organisational unit) "
    "administrator rights on the computers to watch, and must also be an administrator of this computer.\n\n"
    "3.  Make sure that you, the user of this program, hold such rights too: Vardel changes the audit policies of the "
    "computers it watches.\n\n"
    "4.  Choose an internal SMTP server that relays e-mail for Vardel, and a sender address that also receives "
    "delivery failures.\n\n"
    "5.  On Windows NT 4.0, prefer a workstation or member server to a domain controller for running Vardel: there, "
    "turning security identifiers into account names takes up to 20 times as long.";

// Draws the 96 by 96 picture at run time: a dark blue rounded square with a bold, light, centred
// capital letter on it, so no image file is needed.
QPixmap ProductPicture() {
  QPixmap pixmap(96, 96);
  // A new QPixmap starts with undefined contents, so it is cleared to transparent first; otherwise
  // the corners outside the rounded square would show stray pixels.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1c, 0x3a, 0x6e));
  painter.setPen(Qt::NoPen);
  // The square is inset 4 pixels on each side (4 + 88 + 4 = 96), with 14-pixel corner radii.
  painter.drawRoundedRect(QRectF(4, 4, 88, 88), 14, 14);
  QFont font = painter.font();
  font.setPixelSize(54);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(0xf0, 0xf4, 0xff));
  // The letter is centred in the whole pixmap rectangle, so it sits in the middle of the square.
  painter.drawText(pixmap.rect(), Qt::AlignCenter, "V");
  return pixmap;
}

}  // namespace

// The window is built from three rows: the picture and the introduction at the top, the
// instructions in the middle, and the help link and Start at the bottom.
frmBegin::frmBegin(QWidget* parent) : QDialog(parent) {
  setObjectName("frmBegin");
  setWindowTitle("Before You Begin...");
  resize(560, 440);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  imgVD_ = new QLabel(this);
  imgVD_->setObjectName("imgVD");
  imgVD_->setPixmap(ProductPicture());
  // A QLabel has no mouse-release signal, so the dialog filters the label's events and passes
  // releases on to imgVD_MouseUp.
  imgVD_->installEventFilter(this);
  top->addWidget(imgVD_, 0, Qt::AlignTop);
  auto* label1 = new QLabel(
      "Since this is your first time running Vardel, here are a few actions you need to take before you begin.  "
      "Please review the steps below, and press F1 for additional information in the help file.  Once you have "
      "verified the steps below, press Start >> to continue.",
      this);
  label1->setObjectName("Label1");
  label1->setWordWrap(true);
  top->addWidget(label1, 1);
  layout->addLayout(top);
  auto* txtInstructions = new QPlainTextEdit(kInstructions, this);
  txtInstructions->setObjectName("txtInstructions");
  txtInstructions->setReadOnly(true);
  layout->addWidget(txtInstructions, 1);
  auto* bottom = new QHBoxLayout;
  // The link target "#" is never followed; linkActivated only triggers imgInstallHelp_Click, which
  // opens the support page.
  imgInstallHelp_ = new QLabel("<a href=\"#\">Installation help on the web</a>", this);
  imgInstallHelp_->setObjectName("imgInstallHelp");
  imgInstallHelp_->setTextFormat(Qt::RichText);
  imgInstallHelp_->setCursor(Qt::PointingHandCursor);
  connect(imgInstallHelp_, &QLabel::linkActivated, this, &frmBegin::imgInstallHelp_Click);
  bottom->addWidget(imgInstallHelp_);
  bottom->addStretch();
  auto* cmdStart = new QPushButton("Start >>", this);
  cmdStart->setObjectName("cmdStart");
  // As the default button, Start is pressed by Enter.
  cmdStart->setDefault(true);
  connect(cmdStart, &QPushButton::clicked, this, &frmBegin::cmdStart_Click);
  bottom->addWidget(cmdStart);
  layout->addLayout(bottom);
  InitHelpFile(this);
  SetHelpContextId(this, 10);
}

// Start is the only control that closes the dialog with an accepted result.
void frmBegin::cmdStart_Click() { accept(); }

void frmBegin::imgInstallHelp_Click() { OpenUrl(this, SupportPageAddress()); }

// The message appears only when Shift, Ctrl and Alt are all held down as the mouse button is
// released over the picture.
void frmBegin::imgVD_MouseUp(Qt::KeyboardModifiers modifiers) {
  // Only these three keys are compared, so Meta held as well does not matter, but Shift plus Ctrl
  // alone gives Shift|Ctrl, which differs from all, and nothing is shown.
  const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
  if ((modifiers & all) == all)
    VardelMessage(this, QMessageBox::Information, "Vardel is made by QuillonSoft.  All rights reserved.");
}

bool frmBegin::eventFilter(QObject* watched, QEvent* event) {
  // The cast relies on the type check just before it, since only mouse events reach this call.
  if (watched == imgVD_ && event->type() == QEvent::MouseButtonRelease)
    imgVD_MouseUp(static_cast<QMouseEvent*>(event)->modifiers());
  // The base result is returned rather than true, so the release still reaches the label.
  return QDialog::eventFilter(watched, event);
}

}  // namespace vardel
