// The priority builder: two fixed lists and the code they make.
#include "admin/notifications/frmPriorityBuilder.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "admin/notifications/NotificationWindows.h"
#include "admin/notifications/core/PriorityCodes.h"

namespace vardel {

// Both lists are filled in the order of kSyslogLevels and kSyslogFacilities. A combo index is
// therefore a position in those arrays, and that position is what PriorityCode and
// PriorityPositions work in.
frmPriorityBuilder::frmPriorityBuilder(QWidget* parent) : QDialog(parent) {
  setObjectName("frmPriorityBuilder");
  setWindowTitle("Build Priority Code from Facility and Level");
  auto* grid = new QGridLayout(this);
  lstLevel_ = Named(new QComboBox(this), "lstLevel");
  // The entries carry an explicit size, so they are converted by data and length rather than as
  // terminated strings.
  for (auto level : kSyslogLevels) lstLevel_->addItem(QString::fromLatin1(level.data(), int(level.size())));
  lstFacility_ = Named(new QComboBox(this), "lstFacility");
  for (auto facility : kSyslogFacilities)
    lstFacility_->addItem(QString::fromLatin1(facility.data(), int(facility.size())));
  auto* lblFacility = Named(new QLabel("Select &Facility:", this), "lblFacility");
  lblFacility->setBuddy(lstFacility_);
  auto* lblLevel = Named(new QLabel("Select &Level:", this), "lblLevel");
  lblLevel->setBuddy(lstLevel_);
  grid->addWidget(lblFacility, 0, 0);
  grid->addWidget(lstFacility_, 0, 1);
  grid->addWidget(lblLevel, 1, 0);
  grid->addWidget(lstLevel_, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cmdOK = Named(new QPushButton("OK", this), "cmdOK");
  cmdOK->setDefault(true);
  auto* cmdCancel = Named(new QPushButton("Cancel", this), "cmdCancel");
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  grid->addLayout(buttons, 2, 0, 1, 2);
  connect(cmdOK, &QPushButton::clicked, this, &frmPriorityBuilder::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The width is fixed at 380, and the height is taken from the grid's size hint.
  resize(380, sizeHint().height());
}

void frmPriorityBuilder::InitForm(QLineEdit* target) {
  target_ = target;
  // A null target is read as an empty text, which falls into the not-a-code case. For example,
  // "13" gives facility 1 and level 5, which the tests show as User and Notice.
  auto [facility, level] = PriorityPositions(target ? target->text().toStdString() : std::string());
  lstFacility_->setCurrentIndex(facility);
  lstLevel_->setCurrentIndex(level);
}

void frmPriorityBuilder::cmdOK_Click() {
  // The code comes from the two current indexes. Facility 20 with level 5 gives 165, which is 20
  // times 8 plus 5. With no target the dialog is still accepted and nothing is written.
  if (target_) target_->setText(QString::number(PriorityCode(lstFacility_->currentIndex(), lstLevel_->currentIndex())));
  accept();
}

}  // namespace vardel
