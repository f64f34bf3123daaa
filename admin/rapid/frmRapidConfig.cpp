// The Rapid Configuration Tool window, thin over the rapid configuration rules and run.
#include "admin/rapid/frmRapidConfig.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <optional>

#include "admin/AdminHelp.h"
#include "admin/AdminUi.h"
#include "admin/DomainLists.h"
#include "admin/alarms/frmAlarms.h"
#include "admin/core/ServiceControl.h"
#include "admin/core/modMain.h"
#include "admin/frmVDMain.h"
#include "admin/rapid/core/BasicChoices.h"
#include "admin/rapid/core/RapidCatalogue.h"
#include "admin/rapid/core/RapidChecks.h"
#include "admin/rapid/core/RapidRun.h"
#include "config/modConfigDatabase.h"

namespace vardel {
namespace {

// Lets the user pick computers, logs, notifications and either basic choices or single alarms,
// then applies them as one rapid configuration. InitForm fills the lists and starts an 80 ms
// timer; its handler enumerates computers and, for a saved configuration, checks rows from the
// file. ReadTemplate and CurrentChoices convert between list checks and a RapidTemplate, which
// cmdConfigure_Click validates, confirms and passes to ApplyRapidConfiguration. Code that changes
// checks raises quiet_, so the row-change handlers react only to the user. Alarm ids are stored
// under kTagRole.
constexpr int kTagRole = Qt::UserRole;
// The icon number stored under kIconRole also tells the rows apart: kAlarmIcon marks an alarm and
// kCategoryIcon a category heading. IsAlarmRow tests nothing else.
constexpr int kIconRole = Qt::UserRole + 1;
constexpr int kKeyRole = Qt::UserRole + 2;
constexpr int kAlarmIcon = 21;
constexpr int kCategoryIcon = 26;

// Every list is flat, with one column per header label. Each row gets its checkbox from AddRow.
QTreeWidget* MakeList(const char* name, const QStringList& columns) {
  auto* list = new QTreeWidget;
  list->setObjectName(name);
  list->setRootIsDecorated(false);
  list->setColumnCount(static_cast<int>(columns.size()));
  list->setHeaderLabels(columns);
  list->setProperty("checkBoxes", true);
  list->setUniformRowHeights(true);
  return list;
}

// The icon number is stored even when it is 0 and no image is set, because IsAlarmRow reads it
// back. Every row starts checkable and unchecked.
QTreeWidgetItem* AddRow(QTreeWidget* list, const QString& text, int icon) {
  auto* row = new QTreeWidgetItem(list, QStringList{text});
  if (icon) row->setIcon(0, AdminImage(icon));
  row->setData(0, kIconRole, icon);
  row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
  row->setCheckState(0, Qt::Unchecked);
  return row;
}

bool Checked(const QTreeWidgetItem* row) { return row->checkState(0) == Qt::Checked; }
bool IsAlarmRow(const QTreeWidgetItem* row) { return row->data(0, kIconRole).toInt() == kAlarmIcon; }

// Counts only checked alarm rows, so a checked category heading adds nothing.
int CheckedAlarms(const QTreeWidget* list) {
  int n = 0;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (Checked(list->topLevelItem(i)) && IsAlarmRow(list->topLevelItem(i))) ++n;
  return n;
}

// Packs a row into the view the selection rules read: whether it is an alarm, plus its key, name,
// event IDs and event type. The last two come from columns that are hidden in the alarm lists but
// still filled.
AlarmRowView View(const QTreeWidgetItem* row) {
  return {IsAlarmRow(row), row->data(0, kKeyRole).toString().toStdString(), row->text(0).toStdString(),
          row->text(1).toStdString(), row->text(2).toStdString()};
}

void SetAll(QTreeWidget* list, bool checked) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    list->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// processEvents runs twice so that events posted during the first call are also handled before the
// caller goes on.
void LetEventsRun() {
  QApplication::processEvents();
  QApplication::processEvents();
}

}  // namespace

// The load timer is only prepared here. InitForm starts it, so computers are enumerated after the
// other lists are filled.
frmRapidConfig::frmRapidConfig(QWidget* parent) : QDialog(parent) {
  setObjectName("frmRapidConfig");
  setWindowTitle("Rapid Configuration Tool");
  BuildWindow();
  SetHelpContextId(this, 900);
  tmrLoad_.setObjectName("tmrLoad");
  tmrLoad_.setSingleShot(true);
  tmrLoad_.setInterval(80);
  connect(&tmrLoad_, &QTimer::timeout, this, &frmRapidConfig::tmrLoad_Timer);
  // The running_ guard keeps these clicks from changing checks while ApplyRapidConfiguration is
  // working.
  connect(chkAdvancedMode_, &QCheckBox::clicked, this, [this] {
    if (!running_) chkAdvancedMode_Click();
  });
  connect(chkSelect_[0], &QCheckBox::clicked, this, [this] {
    if (!running_) chkSelect_Click(0);
  });
  connect(chkSelect_[1], &QCheckBox::clicked, this, [this] {
    if (!running_) chkSelect_Click(1);
  });
  connect(cmdManageAlarms_, &QPushButton::clicked, this, &frmRapidConfig::cmdManageAlarms_Click);
  connect(cmdManageNotifications_, &QPushButton::clicked, this, &frmRapidConfig::cmdManageNotifications_Click);
  connect(cmdConfigure_, &QPushButton::clicked, this, &frmRapidConfig::cmdConfigure_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmRapidConfig::cmdCancel_Click);
  // itemChanged also fires for check changes made by code, which is why such code raises quiet_
  // first.
  connect(lvSecurityAlarms_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row) { AlarmRowChanged(row); });
  connect(lvOtherAlarms_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row) { AlarmRowChanged(row); });
  connect(lvBasic_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row) { BasicRowChanged(row); });
}

void frmRapidConfig::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  auto* nameRow = new QHBoxLayout;
  lblName_ = new QLabel("&Enter a name for this rapid configuration:");
  lblName_->setObjectName("lblName");
  txtName_ = new QLineEdit;
  txtName_->setObjectName("txtName");
  // Thirty characters at most. The event filter beeps on refused keys as they are typed.
  txtName_->setMaxLength(30);
  txtName_->installEventFilter(this);
  // Pasted text passes no key filter; the validator keeps it to what a file name holds.
  txtName_->setValidator(new QRegularExpressionValidator(QRegularExpression(R"([^\\/:*?<>|&"]*)"), txtName_));
  lblName_->setBuddy(txtName_);
  lblHelp_ = new QLabel("Press 'F1' for help on this tool...");
  lblHelp_->setObjectName("lblHelp");
  nameRow->addWidget(lblName_);
  nameRow->addWidget(txtName_, 1);
  nameRow->addSpacing(20);
  nameRow->addWidget(lblHelp_);
  layout->addLayout(nameRow);

  auto* steps = new QHBoxLayout;
  fraStep1_ = new QGroupBox("&Step 1 - Select Computers and Logs to Monitor");
  fraStep1_->setObjectName("fraStep1");
  auto* step1 = new QGridLayout(fraStep1_);
  lvComputers_ = MakeList("lvComputers", {"Computer"});
  lvLogs_ = MakeList("lvLogs", {"Log"});
  lvLogs_->setHeaderHidden(true);
  chkSelect_[0] = new QCheckBox("Select all c&omputers");
  chkSelect_[0]->setObjectName("chkSelect_0");
  chkSelect_[1] = new QCheckBox("Sele&ct all log types");
  chkSelect_[1]->setObjectName("chkSelect_1");
  step1->addWidget(lvComputers_, 0, 0);
  step1->addWidget(chkSelect_[0], 0, 1, Qt::AlignTop);
  step1->addWidget(lvLogs_, 1, 0);
  step1->addWidget(chkSelect_[1], 1, 1, Qt::AlignTop);
  // The six log types show whole; the computers take the rest.
  lvLogs_->setFixedHeight(6 * (lvLogs_->fontMetrics().height() + 6) + 8);
  step1->setRowStretch(0, 1);
  steps->addWidget(fraStep1_, 3);

  fraStep2_ = new QGroupBox("S&tep 2 - Create and Select Notification Methods");
  fraStep2_->setObjectName("fraStep2");
  auto* step2 = new QVBoxLayout(fraStep2_);
  lvNotifications_ = MakeList("lvNotifications", {"Notifications"});
  cmdManageNotifications_ = new QPushButton("Create/Manage &Notifications...");
  cmdManageNotifications_->setObjectName("cmdManageNotifications");
  step2->addWidget(lvNotifications_, 1);
  step2->addWidget(cmdManageNotifications_, 0, Qt::AlignLeft);
  steps->addWidget(fraStep2_, 2);
  layout->addLayout(steps, 1);

  fraStep3_ = new QGroupBox;
  fraStep3_->setObjectName("fraStep3");
  auto* step3 = new QVBoxLayout(fraStep3_);
  lvBasic_ = MakeList("lvBasic", {"Track", "EventIDs", "TypeOfEvent"});
  lvSecurityAlarms_ = MakeList("lvSecurityAlarms", {"Security Log Alarms", "EventIDs", "TypeOfEvent"});
  lvOtherAlarms_ = MakeList("lvOtherAlarms", {"Other Log Alarms", "EventIDs", "TypeOfEvent"});
  for (QTreeWidget* list : {lvSecurityAlarms_, lvOtherAlarms_}) {
    // The hidden EventIDs and TypeOfEvent columns still carry each alarm's values for the
    // selection rules.
    list->setColumnHidden(1, true);
    list->setColumnHidden(2, true);
  }
  lvBasic_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvBasic_->header()->setStretchLastSection(false);
  lvBasic_->setColumnWidth(1, 190);
  lvBasic_->setColumnWidth(2, 100);
  auto* lists = new QHBoxLayout;
  lists->addWidget(lvBasic_);
  lists->addWidget(lvSecurityAlarms_);
  lists->addWidget(lvOtherAlarms_);
  step3->addLayout(lists, 1);
  auto* below = new QHBoxLayout;
  chkAdvancedMode_ = new QCheckBox("T&urn on Advanced Selection Mode");
  chkAdvancedMode_->setObjectName("chkAdvancedMode");
  cmdManageAlarms_ = new QPushButton("Create/Manage &Alarms...");
  cmdManageAlarms_->setObjectName("cmdManageAlarms");
  below->addWidget(chkAdvancedMode_);
  below->addStretch();
  below->addWidget(cmdManageAlarms_);
  step3->addLayout(below);
  layout->addWidget(fraStep3_, 1);

  auto* bottom = new QHBoxLayout;
  auto* status = new QVBoxLayout;
  lblConfigure_ = new QLabel;
  lblConfigure_->setObjectName("lblConfigure");
  prgConfigure_ = new QProgressBar;
  prgConfigure_->setObjectName("prgConfigure");
  // Hidden until SetRunning(true) shows them. tmrLoad_Timer also shows the label while computers
  // load.
  lblConfigure_->hide();
  prgConfigure_->hide();
  status->addWidget(lblConfigure_);
  status->addWidget(prgConfigure_);
  bottom->addLayout(status, 1);
  cmdConfigure_ = new QPushButton("Configure!");
  cmdConfigure_->setObjectName("cmdConfigure");
  cmdCancel_ = new QPushButton("Cancel");
  cmdCancel_->setObjectName("cmdCancel");
  bottom->addWidget(cmdConfigure_);
  bottom->addWidget(cmdCancel_);
  layout->addLayout(bottom);
  resize(840, 720);
}

// The lists are filled before the timer starts, so the saved configuration read in tmrLoad_Timer
// finds its notification, alarm and basic rows already present. The window always opens in basic
// mode.
void frmRapidConfig::InitForm(const QString& domain, const QString& configName, bool isNew,
                              const QStringList& savedNames) {
  configDomain_ = domain;
  configName_ = configName;
  isNewConfig_ = isNew;
  savedNames_ = savedNames;
  FillLogTypeList();
  FillNotificationChoices();
  FillAlarmList(lvSecurityAlarms_, true);
  FillAlarmList(lvOtherAlarms_, false);
  LoadBasicChoices();
  ShowBasicSelection();
  tmrLoad_.start();
}

void frmRapidConfig::FillLogTypeList() {
  quiet_ = true;
  lvLogs_->clear();
  for (int t = 1; t <= 6; ++t)
    AddRow(lvLogs_, QString::fromStdString(LogNames[static_cast<std::size_t>(t - 1)]), 20)
        ->setCheckState(0, t <= 3 ? Qt::Checked : Qt::Unchecked);
  quiet_ = false;
}

void frmRapidConfig::FillNotificationChoices() {
  quiet_ = true;
  lvNotifications_->clear();
  // With no configuration connection the list stays empty.
  if (ConfigConnection)
    for (const std::string& name : ReadNotificationNames(*ConfigConnection))
      AddRow(lvNotifications_, QString::fromStdString(name), 22);
  if (lvNotifications_->topLevelItemCount() > 0) lvNotifications_->setCurrentItem(lvNotifications_->topLevelItem(0));
  quiet_ = false;
}

void frmRapidConfig::FillAlarmList(QTreeWidget* list, bool securityLog) {
  // Clearing drops every check, so a caller that must keep the selection records it first, as
  // cmdManageAlarms_Click does.
  quiet_ = true;
  list->clear();
  if (ConfigConnection)
    for (const CatalogueCategory& category : ReadAlarmCategories(*ConfigConnection, securityLog)) {
      QTreeWidgetItem* row = AddRow(list, QString::fromStdString(category.text), kCategoryIcon);
      row->setData(0, kKeyRole, QString::fromStdString(category.key));
      for (const CatalogueAlarm& alarm : category.alarms) {
        QTreeWidgetItem* a = AddRow(list, QString::fromStdString(alarm.name), kAlarmIcon);
        a->setText(1, QString::fromStdString(alarm.eventId));
        a->setText(2, QString::fromStdString(alarm.typeMask));
        a->setData(0, kKeyRole, QString::fromStdString(alarm.key));
        a->setData(0, kTagRole, alarm.alarmId);
      }
    }
  quiet_ = false;
}

void frmRapidConfig::LoadBasicChoices() {
  quiet_ = true;
  lvBasic_->clear();
  // Qualified with vardel:: because the member of the same name would otherwise hide the free
  // function that reads the file.
  for (const BasicChoice& choice : vardel::LoadBasicChoices(BasicChoicesPath())) {
    QTreeWidgetItem* row = AddRow(lvBasic_, QString::fromStdString(choice.text), 0);
    row->setText(1, QString::fromStdString(choice.eventIds));
    row->setText(2, QString::fromStdString(choice.typeOfEvent));
  }
  quiet_ = false;
}

void frmRapidConfig::ShowBasicSelection() {
  fraStep3_->setTitle("Step 3 - Send Out Notifications &When: ");
  lvBasic_->setVisible(true);
  lvBasic_->setEnabled(true);
  for (QTreeWidget* list : {lvSecurityAlarms_, lvOtherAlarms_}) {
    list->setVisible(false);
    list->setEnabled(false);
  }
  cmdManageAlarms_->setVisible(false);
}

void frmRapidConfig::ShowAdvancedSelection() {
  fraStep3_->setTitle("Step 3 - Select Event Activity to &Monitor with Alarms: ");
  lvBasic_->setVisible(false);
  lvBasic_->setEnabled(false);
  for (QTreeWidget* list : {lvSecurityAlarms_, lvOtherAlarms_}) {
    list->setVisible(true);
    list->setEnabled(true);
  }
  cmdManageAlarms_->setVisible(true);
  cmdManageAlarms_->setEnabled(true);
}

void frmRapidConfig::chkAdvancedMode_Click() {
  if (chkAdvancedMode_->isChecked())
    ShowAdvancedSelection();
  else
    ShowBasicSelection();
}

void frmRapidConfig::chkSelect_Click(int index) {
  if (index == 0)
    SetAll(lvComputers_, chkSelect_[0]->isChecked());
  else
    SetAll(lvLogs_, chkSelect_[1]->isChecked());
}

void frmRapidConfig::tmrLoad_Timer() {
  tmrLoad_.stop();
  lblConfigure_->setText("Please wait... Getting computer information from the network...");
  lblConfigure_->show();
  {
    // The busy pointer lasts through the enumeration and the template read, and it is gone before
    // the label is hidden.
    BusyPointer busy;
    LetEventsRun();
    quiet_ = true;
    // A domain whose name contains CUSTOM: in any case is not enumerated from the network. Custom
    // domain computers are added in both cases.
    if (!configDomain_.contains("CUSTOM: ", Qt::CaseInsensitive))
      EnumerateComputers(lvComputers_, configDomain_, true, false);
    FillCustomDomainComputers(configDomain_, lvComputers_, nullptr);
    quiet_ = false;
    // A new configuration skips the file. A saved one is read after the computer list exists, so
    // its computers can be checked.
    if (!isNewConfig_) {
      ReadTemplate(ReadRapidTemplate(RapidTemplatePath(configName_.toStdString())));
      txtName_->setText(configName_);
    }
  }
  lblConfigure_->hide();
  lblConfigure_->clear();
  LetEventsRun();
}

void frmRapidConfig::ReadTemplate(const RapidTemplate& saved) {
  const QString fileDomain = QString::fromStdString(saved.domainName);
  // The question is asked only when the names differ exactly, so corp against CORP also asks. Yes
  // keeps the current domain and its computers. No switches to the file's domain and lists that
  // domain's computers instead.
  if (RapidDomainDiffers(saved.domainName, configDomain_.toStdString()) &&
      VardelMessage(this, QMessageBox::Question,
                    QString::fromStdString(RapidDomainQuestion(saved.domainName, configDomain_.toStdString())),
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::No) {
    configDomain_ = fileDomain;
    quiet_ = true;
    EnumerateComputers(lvComputers_, configDomain_, true, false);
    quiet_ = false;
  }
  quiet_ = true;
  // Matching ignores case, so a saved srv2 checks a row named SRV2, and every row with that text
  // is checked. A value with no row is dropped silently, and rows are only ever checked here,
  // never unchecked.
  auto checkText = [](QTreeWidget* list, const std::vector<std::string>& values) {
    for (const std::string& value : values)
      for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).toUpper() == QString::fromStdString(value).toUpper())
          list->topLevelItem(i)->setCheckState(0, Qt::Checked);
  };
  // Only alarm rows are matched by id, so a category heading is never checked from a file.
  auto checkTag = [](QTreeWidget* list, const std::vector<std::int32_t>& ids) {
    for (std::int32_t id : ids)
      for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (IsAlarmRow(list->topLevelItem(i)) && list->topLevelItem(i)->data(0, kTagRole).toInt() == id)
          list->topLevelItem(i)->setCheckState(0, Qt::Checked);
  };
  checkText(lvComputers_, saved.computers);
  // Log flags are set both ways by position, and the bound also stops at the row count if there
  // are fewer than six rows.
  for (int i = 0; i < 6 && i < lvLogs_->topLevelItemCount(); ++i)
    lvLogs_->topLevelItem(i)->setCheckState(0, saved.logs[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);
  checkText(lvNotifications_, saved.notifications);
  checkTag(lvSecurityAlarms_, saved.securityAlarms);
  checkTag(lvOtherAlarms_, saved.otherAlarms);
  checkText(lvBasic_, saved.basicChoices);
  quiet_ = false;
}

// The reverse of ReadTemplate: computers, notifications and basic choices are saved by row text,
// alarms by id, and logs by position.
RapidTemplate frmRapidConfig::CurrentChoices() const {
  RapidTemplate t;
  t.domainName = configDomain_.toStdString();
  auto texts = [](const QTreeWidget* list) {
    std::vector<std::string> values;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (Checked(list->topLevelItem(i))) values.push_back(list->topLevelItem(i)->text(0).toStdString());
    return values;
  };
  auto tags = [](const QTreeWidget* list) {
    std::vector<std::int32_t> ids;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (Checked(list->topLevelItem(i)) && IsAlarmRow(list->topLevelItem(i)))
        ids.push_back(list->topLevelItem(i)->data(0, kTagRole).toInt());
    return ids;
  };
  t.computers = texts(lvComputers_);
  for (int i = 0; i < 6 && i < lvLogs_->topLevelItemCount(); ++i)
    t.logs[static_cast<std::size_t>(i)] = Checked(lvLogs_->topLevelItem(i));
  t.notifications = texts(lvNotifications_);
  t.securityAlarms = tags(lvSecurityAlarms_);
  t.otherAlarms = tags(lvOtherAlarms_);
  t.basicChoices = texts(lvBasic_);
  return t;
}

void frmRapidConfig::AlarmRowChanged(QTreeWidgetItem* row) {
  // Only a user checking a category heading is undone. Unchecking a heading, any change to an
  // alarm row, and every change made under quiet_ all pass.
  if (quiet_ || IsAlarmRow(row) || !Checked(row)) return;
  // quiet_ stops the uncheck below from calling this handler again.
  quiet_ = true;
  row->setCheckState(0, Qt::Unchecked);
  quiet_ = false;
  VardelMessage(this, QMessageBox::Warning, "You may only select alarms, not alarm categories.");
}

void frmRapidConfig::BasicRowChanged(QTreeWidgetItem* row) {
  if (quiet_) return;
  // The row's three columns become the choice that the rules match against each alarm. Unticking
  // runs the same rules and clears the alarms they select, so a basic choice removes the alarms it
  // would add.
  const BasicChoice choice{row->text(0).toStdString(), row->text(1).toStdString(), row->text(2).toStdString()};
  const bool ticking = Checked(row);
  quiet_ = true;
  for (int i = 0; i < lvSecurityAlarms_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* alarm = lvSecurityAlarms_->topLevelItem(i);
    // Only the security rule is told whether the choice is being ticked. The other-log rule is
    // given the same arguments both ways.
    if (SecurityRuleSelects(choice, View(alarm), ticking))
      alarm->setCheckState(0, ticking ? Qt::Checked : Qt::Unchecked);
  }
  for (int i = 0; i < lvOtherAlarms_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* alarm = lvOtherAlarms_->topLevelItem(i);
    if (OtherRuleSelects(choice, View(alarm))) alarm->setCheckState(0, ticking ? Qt::Checked : Qt::Unchecked);
  }
  quiet_ = false;
}

void frmRapidConfig::cmdManageAlarms_Click() {
  if (running_) return;
  QStringList keptSecurity, keptOther;
  // Checks are remembered by key, for category rows too, because FillAlarmList rebuilds both lists
  // and loses every check.
  for (auto [list, kept] : {std::pair{lvSecurityAlarms_, &keptSecurity}, std::pair{lvOtherAlarms_, &keptOther}})
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (Checked(list->topLevelItem(i))) *kept << list->topLevelItem(i)->data(0, kKeyRole).toString();
  {
    frmAlarms editor(this);
    editor.exec();
  }
  // An alarm removed in the editor loses its check, and a new alarm starts unchecked.
  FillAlarmList(lvSecurityAlarms_, true);
  FillAlarmList(lvOtherAlarms_, false);
  quiet_ = true;
  for (auto [list, kept] : {std::pair{lvSecurityAlarms_, &keptSecurity}, std::pair{lvOtherAlarms_, &keptOther}})
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (kept->contains(list->topLevelItem(i)->data(0, kKeyRole).toString()))
        list->topLevelItem(i)->setCheckState(0, Qt::Checked);
  quiet_ = false;
}

void frmRapidConfig::cmdManageNotifications_Click() {
  if (running_) return;
  QStringList kept;
  for (int i = 0; i < lvNotifications_->topLevelItemCount(); ++i)
    if (Checked(lvNotifications_->topLevelItem(i))) kept << "_" + lvNotifications_->topLevelItem(i)->text(0);
  // The notification editor is the main window's command; without it the list is only
  // read again.
  if (frmVDMain* main = MainWindow())
    if (QAction* editor = main->MenuItem("mnuEditDefineNotifications"); editor && editor->isEnabled())
      editor->trigger();
  // The list is refilled whether or not the editor ran, so a notification renamed or deleted there
  // loses its check.
  FillNotificationChoices();
  quiet_ = true;
  for (int i = 0; i < lvNotifications_->topLevelItemCount(); ++i)
    for (const QString& k : kept)
      if (k.mid(1).toUpper() == lvNotifications_->topLevelItem(i)->text(0).toUpper())
        lvNotifications_->topLevelItem(i)->setCheckState(0, Qt::Checked);
  quiet_ = false;
}

bool frmRapidConfig::ValidateRapidChoices() {
  RapidChoiceCounts c;
  auto checked = [](const QTreeWidget* list) {
    int n = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i) n += Checked(list->topLevelItem(i)) ? 1 : 0;
    return n;
  };
  c.computers = checked(lvComputers_);
  c.logs = checked(lvLogs_);
  c.notifications = checked(lvNotifications_);
  // The Security flag is read from the third log row, by position.
  c.securityLog = lvLogs_->topLevelItemCount() >= 3 && Checked(lvLogs_->topLevelItem(2));
  // Alarms are counted in both lists even in basic mode, where the basic choices set them through
  // BasicRowChanged.
  c.securityAlarms = CheckedAlarms(lvSecurityAlarms_);
  c.otherAlarms = CheckedAlarms(lvOtherAlarms_);
  c.name = txtName_->text().toStdString();
  c.isNew = isNewConfig_;
  for (const QString& saved : savedNames_) c.savedNames.push_back(saved.toStdString());
  const std::optional<RapidRefusal> refusal = vardel::ValidateRapidChoices(c);
  if (!refusal) return true;
  VardelMessage(this, QMessageBox::Warning, QString::fromStdString(refusal->message));
  QWidget* focus = nullptr;
  switch (refusal->focus) {
    case RapidFocus::Computers:
      focus = lvComputers_;
      break;
    case RapidFocus::Logs:
      focus = lvLogs_;
      break;
    case RapidFocus::Notifications:
      focus = lvNotifications_;
      break;
    case RapidFocus::Alarms:
      // An alarm refusal focuses whichever list is visible: the security alarms in advanced mode,
      // the basic list otherwise.
      focus = chkAdvancedMode_->isChecked() ? lvSecurityAlarms_ : lvBasic_;
      break;
    case RapidFocus::Name:
      focus = txtName_;
      break;
  }
  focus->setFocus();
  return false;
}

// Disabling the three step frames also disables every list and checkbox inside them. The label and
// bar show only while running.
void frmRapidConfig::SetRunning(bool running) {
  running_ = running;
  for (QWidget* w :
       std::initializer_list<QWidget*>{txtName_, fraStep1_, fraStep2_, fraStep3_, cmdConfigure_, cmdCancel_})
    w->setEnabled(!running);
  lblConfigure_->setVisible(running);
  prgConfigure_->setVisible(running);
}

void frmRapidConfig::cmdConfigure_Click() {
  if (running_ || !ValidateRapidChoices()) return;
  // What the run removes and restarts is said before it starts.
  const std::string question =
      RapidConfirmationText(RapidRemovals(*ConfigConnection, CurrentChoices()), ScmServiceState() != -1);
  if (VardelMessage(this, QMessageBox::Question, QString::fromStdString(question),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  SetRunning(true);
  RapidRunInput input;
  input.name = txtName_->text().toStdString();
  // An empty configName marks a new configuration. A saved one passes its old name, which may
  // differ from the name now typed.
  input.configName = isNewConfig_ ? std::string() : configName_.toStdString();
  input.choices = CurrentChoices();
  RapidRunResult result;
  {
    std::optional<BusyPointer> busy(std::in_place);
    RapidRunServices services{*ConfigConnection,
                              RegistryAccess,
                              NetApiControl,
                              ChannelReader,
                              IsVistaHost,
                              [this](const std::string& text, int value, int maximum) {
                                // The maximum is raised to at least 1 because a 0-to-0 range turns
                                // a QProgressBar into a busy indicator. For example, a maximum of
                                // 0 gives a range of 0 to 1 with value 0.
                                prgConfigure_->setRange(0, std::max(1, maximum));
                                lblConfigure_->setText(QString::fromStdString(text));
                                prgConfigure_->setValue(value);
                                // User input stays held back, so nothing in the window can be
                                // clicked during the run while the label and bar repaint.
                                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                              }};
    result = ApplyRapidConfiguration(input, services);
  }
  vistaTargetSkipped_ = result.vistaTargetSkipped;
  // Controls come back before any message. A failure then returns and leaves the window open and
  // usable.
  SetRunning(false);
  if (!result.applied) {
    VardelMessage(this, QMessageBox::Warning, QString::fromStdString(result.failure));
    return;
  }
  const QString name = txtName_->text();
  VardelMessage(this, QMessageBox::Information,
                QString::fromStdString(RapidSuccessText(name.toStdString(), !input.choices.securityAlarms.empty(),
                                                        !input.choices.otherAlarms.empty())));
  // A failed save does not undo the applied configuration; the message names the path it tried.
  if (!result.templateSaved)
    VardelMessage(this, QMessageBox::Warning,
                  "The rapid configuration was applied, but it could not be saved as " +
                      QString::fromStdString(RapidTemplatePath(name.toStdString()).string()) + ".");
  if (!result.serviceProblem.empty())
    VardelMessage(this, QMessageBox::Warning, QString::fromStdString(result.serviceProblem));
  if (vistaTargetSkipped_)
    VardelMessage(this, QMessageBox::Warning,
                  "One or more computers you selected for this Rapid Configuration are running Microsoft Windows "
                  "Vista or later.  EVTX format logs (e.g. Vista/2008) cannot be monitored from legacy operating "
                  "systems.  To monitor them, please install Vardel to a computer running Microsoft Vista or later.");
  // The main window is told the wizard ended, here after a successful run and also on cancel.
  if (frmVDMain* main = MainWindow()) main->BatchLogWizardComplete();
  accept();
}

void frmRapidConfig::cmdCancel_Click() {
  // Cancel does nothing during a run, and neither do Esc or closing the window, since reject also
  // routes here.
  if (running_) return;
  if (frmVDMain* main = MainWindow()) main->BatchLogWizardComplete();
  // QDialog::reject is named explicitly because this class's reject calls this handler, which
  // would otherwise recurse.
  QDialog::reject();
}

void frmRapidConfig::reject() { cmdCancel_Click(); }

bool frmRapidConfig::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtName_ && event->type() == QEvent::KeyPress) {
    const QString typed = static_cast<QKeyEvent*>(event)->text();
    // Only a single ASCII character is checked here. Anything else, such as pasted text, is left
    // to the validator.
    if (typed.size() == 1 && typed[0].unicode() < 128 && RefusedNameCharacter(static_cast<char>(typed[0].unicode()))) {
      QApplication::beep();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace vardel
