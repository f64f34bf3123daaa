// The view filter's dialog.
#include "console/frmFilter.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "console/ConsoleUi.h"
#include "console/frmServer.h"

namespace vardel {

// Builds four rows, each a checkbox with an editable combo, wires every toggle to
// chkFilterOn_Click with a 1-based index, and fills the combos last through Form_Load.
frmFilter::frmFilter(frmServer& server) : QDialog(&server), server_(server) {
  setObjectName("frmFilter");
  setWindowTitle(QStringLiteral("Filter Settings"));
  auto* layout = new QVBoxLayout(this);
  const char* captions[] = {"&Alarm Name", "&Log Type", "Acc&ount Name", "&Computer Name"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto* group = new QGroupBox(QString::fromLatin1(captions[i]));
    // Object names count from 1 (fraGroup_1 to fraGroup_4), matching the 1-based index
    // chkFilterOn_Click receives.
    group->setObjectName(QStringLiteral("fraGroup_%1").arg(i + 1));
    auto* row = new QHBoxLayout(group);
    chkFilterOn_[i] = new QCheckBox;
    chkFilterOn_[i]->setObjectName(QStringLiteral("chkFilterOn_%1").arg(i + 1));
    cmbFilterText_[i] = new QComboBox;
    cmbFilterText_[i]->setObjectName(QStringLiteral("cmbFilterText_%1").arg(i + 1));
    cmbFilterText_[i]->setEditable(true);
    // NoInsert keeps typed text out of the item list, but currentText still returns it, so
    // cmdApply_Click can use a value that was never collected.
    cmbFilterText_[i]->setInsertPolicy(QComboBox::NoInsert);
    row->addWidget(chkFilterOn_[i]);
    row->addWidget(cmbFilterText_[i], 1);
    layout->addWidget(group);
    const int index = static_cast<int>(i) + 1;
    connect(chkFilterOn_[i], &QCheckBox::toggled, this, [this, index] { chkFilterOn_Click(index); });
  }
  auto* instructions = new QLabel(QStringLiteral(
      "To apply a filter, check one or more field names, and select a discrete value to find in that field.  Then "
      "press the 'Apply' button."));
  instructions->setObjectName("lblInstructions");
  instructions->setWordWrap(true);
  layout->addWidget(instructions);
  auto* buttons = new QHBoxLayout;
  auto* cmdApply = new QPushButton(QStringLiteral("Apply"));
  cmdApply->setObjectName("cmdApply");
  auto* cmdCancel = new QPushButton(QStringLiteral("Cancel"));
  cmdCancel->setObjectName("cmdCancel");
  buttons->addStretch();
  buttons->addWidget(cmdApply);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);
  connect(cmdApply, &QPushButton::clicked, this, &frmFilter::cmdApply_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmFilter::cmdCancel_Click);
  Form_Load();
}

void frmFilter::Form_Load() {
  // Tab 0 draws values from the NetBIOS lists; any other current tab draws them from the syslog
  // lists, and the same flag goes to ApplyViewFilter.
  onSyslog_ = server_.Tabs()->currentIndex() != 0;
  std::array<QStringList, 4> sets;
  for (int pane = 0; pane < 3; ++pane) {
    QAbstractItemModel* model = (onSyslog_ ? server_.SyslogList(pane) : server_.MessageList(pane))->model();
    for (int row = 0; row < model->rowCount(); ++row)
      for (std::size_t i = 0; i < 4; ++i) {
        // Field i comes from model column i+1, so column 0 is never read.
        const QString value = model->index(row, static_cast<int>(i) + 1).data().toString();
        // Duplicates are dropped case-insensitively and the first spelling wins: "Host" followed
        // by "HOST" keeps only "Host".
        if (!sets[i].contains(value, Qt::CaseInsensitive)) sets[i] << value;
      }
  }
  for (std::size_t i = 0; i < 4; ++i) {
    cmbFilterText_[i]->addItems(sets[i]);
    chkFilterOn_[i]->setChecked(false);
    // Called directly because unchecking an already unchecked box emits no toggled signal, and the
    // combo must still start disabled.
    chkFilterOn_Click(static_cast<int>(i) + 1);
    // Preselects the first value collected; a field with no rows leaves the editable text empty.
    if (!sets[i].isEmpty()) cmbFilterText_[i]->setCurrentText(sets[i].first());
  }
}

void frmFilter::chkFilterOn_Click(int index) {
  // Converts the 1-based index to an array slot: index 1 becomes slot 0.
  const std::size_t i = static_cast<std::size_t>(index - 1);
  cmbFilterText_[i]->setEnabled(chkFilterOn_[i]->isChecked());
}

void frmFilter::cmdApply_Click() {
  std::array<bool, 4> checked{};
  std::array<std::string, 4> values;
  bool any = false;
  for (std::size_t i = 0; i < 4; ++i) {
    checked[i] = chkFilterOn_[i]->isChecked();
    // All four texts are read, including unchecked ones; the checked flags tell ApplyViewFilter
    // which texts count.
    values[i] = cmbFilterText_[i]->currentText().toStdString();
    any = any || checked[i];
  }
  // With nothing checked the dialog shows a message and stays open, and no filter is applied.
  if (!any) {
    ConsoleMessage(this, QMessageBox::NoIcon, "You must select at least one item to filter by.");
    return;
  }
  server_.Session().ApplyViewFilter(onSyslog_, checked, values);
  accept();
}

void frmFilter::cmdCancel_Click() { reject(); }

}  // namespace vardel
