// The preferences dialog: controls built in code, thin over the preferences model.
#include "admin/frmPreferences.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

#include "admin/AdminHelp.h"
#include "admin/AdminUi.h"
#include "admin/core/ServiceControl.h"
#include "admin/core/modMain.h"
#include "common/icons/ThemePictures.h"
#include "config/modConfigDatabase.h"

namespace vardel {
namespace {

// Grid geometry in pixels: cells are 17 wide on an 18 pitch, so the 24 hours span 432 pixels,
// starting at kGridLeft, which is 38.
constexpr int kCellSize = 17;
constexpr int kCellPitch = 18;  // one pixel between cells, as between rows
constexpr int kDayButtonWidth = 36;
constexpr int kGridLeft = kDayButtonWidth + 2;
constexpr int kHourButtonHeight = 12;
constexpr int kLabelRowHeight = 14;
// kGridTop is 14 + 12 + 2 = 28: the row of hour numbers, then the hour buttons, then a gap before
// the first day row.
constexpr int kGridTop = kLabelRowHeight + kHourButtonHeight + 2;
constexpr int kTextWidth = 700;  // the widest line of the pages

// The tag property on cells, day buttons and the All button holds kYes or kNo; IsSend treats
// anything but kYes, including no tag at all, as do-not-send.
constexpr char kYes[] = "Y";
constexpr char kNo[] = "N";

constexpr char kServiceQuestion[] =
    "You may have made one or more changes that require a restart of the Vardel Service.  Would you like to "
    "restart the Vardel Service now, so these new settings take effect?";
constexpr char kRelayQuestion[] =
    "You have made a change to the port that the Vardel Syslog Bridge Service listens on.  This requires a "
    "restart of that service.  Would you like to restart the Vardel Syslog Bridge Service now, so this new "
    "setting takes effect?";

/// Picture 102 (send) and 101 (do not send) of the cells and the legend.
QPixmap HourPicture(bool send) {
  // The picture is asked for at 16 by 16, one pixel under the cell size.
  return ThemePicture(send ? QStringLiteral("actions/dialog-ok") : QStringLiteral("actions/dialog-cancel"))
      .pixmap(kCellSize - 1, kCellSize - 1);
}

QPixmap MoonPicture() { return ThemePicture(QStringLiteral("status/weather-clear-night")).pixmap(14, 14); }
QPixmap SunPicture() { return ThemePicture(QStringLiteral("status/weather-clear")).pixmap(14, 14); }

/// A check box caption broken into lines at spaces so that it fits width pixels.
QString Wrapped(const QString& caption, const QFontMetrics& metrics, int width) {
  QStringList lines;
  QString line;
  // Words are added to the current line until the next one would pass width; the first word of a
  // line is always taken, so a word wider than width sits alone on its own line.
  for (const QString& word : caption.split(QLatin1Char(' '))) {
    QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    // The & mnemonic marker is not drawn, so it is removed before measuring.
    if (!line.isEmpty() && metrics.horizontalAdvance(QString(longer).remove(QLatin1Char('&'))) > width) {
      lines << line;
      line = word;
    } else {
      line = longer;
    }
  }
  // The last line is always appended, so an empty caption gives an empty string and a one-word
  // caption gives just that word.
  lines << line;
  return lines.join(QLatin1Char('\n'));
}

// The caption is wrapped using the new box's own font metrics, so the width holds for the font it
// is drawn in.
QCheckBox* CheckBox(const char* name, const char* caption, int width = kTextWidth) {
  auto* box = new QCheckBox;
  box->setObjectName(QLatin1String(name));
  box->setText(Wrapped(QString::fromLatin1(caption), box->fontMetrics(), width));
  return box;
}

QLineEdit* TextBox(const char* name, int width) {
  auto* box = new QLineEdit;
  box->setObjectName(QLatin1String(name));
  box->setFixedWidth(width);
  return box;
}

QLabel* Label(const char* name, const char* caption, QWidget* buddy = nullptr) {
  auto* label = new QLabel(QString::fromLatin1(caption));
  label->setObjectName(QLatin1String(name));
  if (buddy) label->setBuddy(buddy);
  return label;
}

QGroupBox* Frame(const char* name, const char* caption) {
  auto* frame = new QGroupBox(QString::fromLatin1(caption));
  frame->setObjectName(QLatin1String(name));
  return frame;
}

bool IsSend(const QWidget* widget) { return widget->property("tag").toString() == QLatin1String(kYes); }

}  // namespace

// Builds an up arrow and a down arrow stacked beside buddy; they write buddy's text directly,
// which is how a read-only box such as the process count still changes.
UpDown::UpDown(QLineEdit* buddy, int minimum, int maximum, int increment)
    : buddy_(buddy), minimum_(minimum), maximum_(maximum), increment_(increment) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* up = new QToolButton;
  up->setArrowType(Qt::UpArrow);
  auto* down = new QToolButton;
  down->setArrowType(Qt::DownArrow);
  // Each arrow is half the buddy's height, but never less than 10 pixels.
  const int height = std::max(buddy->sizeHint().height() / 2, 10);
  for (QToolButton* button : {up, down}) {
    button->setFixedSize(16, height);
    // Auto-repeat makes a held arrow keep stepping; NoFocus leaves keyboard focus where it was.
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button);
  }
  connect(up, &QToolButton::clicked, this, &UpDown::StepUp);
  connect(down, &QToolButton::clicked, this, &UpDown::StepDown);
}

void UpDown::StepUp() { Step(1); }
void UpDown::StepDown() { Step(-1); }

void UpDown::Step(int direction) {
  // Text that gives no number starts from minimum; any number is first clamped into range, then
  // stepped and clamped again. With 0 to 5000 by 100, "4950" up gives 5000 and "50" down gives 0;
  // with 1 to 60 by 1, an empty box up gives 2.
  auto number = PreferenceNumber(buddy_->text().toStdString());
  std::int64_t value = std::clamp<std::int64_t>(number.value_or(minimum_), minimum_, maximum_);
  value = std::clamp<std::int64_t>(value + direction * increment_, minimum_, maximum_);
  buddy_->setText(QString::number(value));
}

frmPreferences::frmPreferences(QWidget* parent) : QDialog(parent) {
  setObjectName("frmPreferences");
  SetHelpContextId(this, 440);
  setWindowTitle(QStringLiteral("Vardel Preferences"));
  // The fixed-size hint, together with SetFixedSize below, keeps the dialog at the size its pages
  // need.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  tabMain_ = new QTabWidget;
  tabMain_->setObjectName("tabMain");
  // Every page's caption stays in sight: the dialog grows to the width of the four.
  tabMain_->setUsesScrollButtons(false);
  tabMain_->tabBar()->setElideMode(Qt::ElideNone);
  const char* pages[] = {"Performance Tuning", "Flood Control / Notification Times", "Communication Info",
                         "Windows Vista and Server 2008 Settings"};
  // The four pages are made empty and added first, then filled in order by the Build functions;
  // index 0 to 3 here is the tab index that SelectPage and a validation failure's page use.
  std::array<QWidget*, 4> page{};
  for (std::size_t i = 0; i < page.size(); ++i) {
    page[i] = new QWidget;
    tabMain_->addTab(page[i], QString::fromLatin1(pages[i]));
  }
  // Each Build function creates its page's controls and stores them in the members that
  // WireHandlers, LoadControls and ControlValues read afterwards.
  BuildPerformancePage(page[0]);
  BuildFloodPage(page[1]);
  BuildCommunicationPage(page[2]);
  BuildVistaPage(page[3]);
  layout->addWidget(tabMain_);

  const OkCancelButtons buttons = AddOkCancelRow(layout);
  cmdOK_ = buttons.ok;
  cmdCancel_ = buttons.cancel;

  // Handlers are wired before Form_Load, so loading runs the dependent handlers; FirstRun keeps
  // those runs from counting as edits.
  WireHandlers();
  Form_Load();
}

void frmPreferences::BuildPerformancePage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);

  auto* processor = Frame("frmProcessorUtilization", "Processor &Utilization");
  auto* processorLayout = new QGridLayout(processor);
  sliCPU_ = new QSlider(Qt::Horizontal);
  sliCPU_->setObjectName("sliCPU");
  // The slider runs over negative values, -25000 at the left to -4 at the right, and its raw value
  // is what sliderPosition stores.
  sliCPU_->setRange(-25000, -4);
  sliCPU_->setPageStep(400);
  sliCPU_->setSingleStep(2);
  sliCPU_->setTickPosition(QSlider::NoTicks);
  sliCPU_->setToolTip(QStringLiteral("Sliding left conserves CPU cycles, sliding right reduces the lag time between "
                                     "logged event entries and notifications"));
  // Group boxes pass focus to their main control, so a group caption's mnemonic lands on that
  // control.
  processor->setFocusProxy(sliCPU_);
  processorLayout->addWidget(sliCPU_, 0, 0, 1, 2);
  processorLayout->addWidget(Label("lblLowerCPU", "Lower CPU Utilization"), 1, 0, Qt::AlignLeft);
  processorLayout->addWidget(Label("lblHigherCPU", "More Immediate Notification"), 1, 1, Qt::AlignRight);
  chkTurboScan_ = CheckBox("chkTurboScan", "Enable Turbo Scanning Mode (no CPU rest cycles are ta&ken during log scans)");
  processorLayout->addWidget(chkTurboScan_, 2, 0, 1, 2);
  layout->addWidget(processor);

  auto* row = new QHBoxLayout;
  auto* scanning = Frame("fraEventLogScanning", "&Dedicated Event Log Scanning Processes");
  auto* scanningLayout = new QHBoxLayout(scanning);
  txtNumProcesses_ = TextBox("txtNumProcesses", 40);
  // The count box is read-only, so it changes only through its arrows, 1 to 60 by 1.
  txtNumProcesses_->setReadOnly(true);
  txtNumProcesses_->setToolTip(QStringLiteral("Sets the number of event log scanning processes"));
  udProcesses_ = new UpDown(txtNumProcesses_, 1, 60, 1);
  udProcesses_->setObjectName("udProcesses");
  scanning->setFocusProxy(txtNumProcesses_);
  scanningLayout->addWidget(txtNumProcesses_);
  scanningLayout->addWidget(udProcesses_);
  scanningLayout->addWidget(Label("lblProcesses", "process(es) (1 to 60)"));
  scanningLayout->addStretch();
  row->addWidget(scanning);
  auto* prior = Frame("fraPriorRecordLimit", "Old Record Scanning &Limit");
  auto* priorLayout = new QHBoxLayout(prior);
  txtPriorRecordLimit_ = TextBox("txtPriorRecordLimit", 52);
  txtPriorRecordLimit_->setToolTip(QStringLiteral("If Vardel has not been running recently, how many older event log "
                                                  "records do you want to scan before the current entry is scanned"));
  // The arrows step the limit by 100 and keep it within 0 to 5000; typing into the box is not held
  // to those limits.
  udPriorRecordLimit_ = new UpDown(txtPriorRecordLimit_, 0, 5000, 100);
  udPriorRecordLimit_->setObjectName("udPriorRecordLimit");
  prior->setFocusProxy(txtPriorRecordLimit_);
  priorLayout->addWidget(txtPriorRecordLimit_);
  priorLayout->addWidget(udPriorRecordLimit_);
  priorLayout->addWidget(Label("lblPriorRecordLimit", "event log entries (100 - 9999)"));
  priorLayout->addStretch();
  row->addWidget(prior);
  layout->addLayout(row);

  auto* caching = Frame("fraCacheHandles", "Event Log Access Caching");
  auto* cachingLayout = new QVBoxLayout(caching);
  chkCacheHandles_ = CheckBox("chkCacheHandles", "&Maintain persistent access to monitored log files");
  cachingLayout->addWidget(chkCacheHandles_);
  layout->addWidget(caching);

  auto* icmp = Frame("fraICMP", "ICMP Echo (Ping) Testing / System Offline Notification");
  auto* icmpLayout = new QGridLayout(icmp);
  chkPingTest_ = CheckBox("chkPingTest", "U&se ICMP Echo testing when monitoring computer logs");
  icmpLayout->addWidget(chkPingTest_, 0, 0, 1, 3);
  txtPingTimeout_ = TextBox("txtPingTimeout", 52);
  // At most four characters, so a typed timeout is at most 9999.
  txtPingTimeout_->setMaxLength(4);
  // A label with a buddy passes its mnemonic, here T, to that box.
  icmpLayout->addWidget(Label("lblPingTimeout", "&Timeout in milliseconds:", txtPingTimeout_), 1, 0);
  icmpLayout->addWidget(txtPingTimeout_, 1, 1, Qt::AlignLeft);
  chkPingNotify_ = CheckBox("chkPingNotify", "&Notify me when system(s) go offline/online via");
  cmbNotifications_ = new QComboBox;
  cmbNotifications_->setObjectName("cmbNotifications");
  cmbNotifications_->setMinimumWidth(200);
  icmpLayout->addWidget(chkPingNotify_, 2, 0);
  icmpLayout->addWidget(cmbNotifications_, 2, 1, 1, 2);
  icmpLayout->setColumnStretch(2, 1);
  layout->addWidget(icmp);

  for (auto [name, caption] : {std::pair{"lblPerfExplain", "NOTE - Performance adjustments will not take effect until "
                                                          "after the Vardel Service is stopped and restarted."},
                               std::pair{"lblF1Info", "Press 'F1' for an explanation of what each configuration item "
                                                      "in this dialog controls."}}) {
    QLabel* label = Label(name, caption);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  layout->addStretch();
}

void frmPreferences::BuildFloodPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);

  auto* flood = Frame("fraFloodControl", "Flood Control");
  auto* floodLayout = new QVBoxLayout(flood);
  auto* options = new QHBoxLayout;
  const char* optionCaptions[] = {"&Enable", "Disa&ble"};
  for (std::size_t i = 0; i < optEnableFloodControl_.size(); ++i) {
    optEnableFloodControl_[i] = new QRadioButton(QString::fromLatin1(optionCaptions[i]));
    optEnableFloodControl_[i]->setObjectName(QStringLiteral("optEnableFloodControl_%1").arg(i));
    options->addWidget(optEnableFloodControl_[i]);
  }
  // Disable starts checked, so one of the two is set even before loading.
  optEnableFloodControl_[1]->setChecked(true);
  options->addStretch();
  floodLayout->addLayout(options);
  auto* limit = new QHBoxLayout;
  txtFloodLimit_ = TextBox("txtFloodLimit", 44);
  txtFloodWindow_ = TextBox("txtFloodWindow", 44);
  limit->addWidget(txtFloodLimit_);
  limit->addWidget(Label("lblFloodLimit1", "identical alarms from the same computer in"));
  limit->addWidget(txtFloodWindow_);
  limit->addWidget(Label("lblFloodLimit2", "seconds is considered a flood."));
  limit->addStretch();
  floodLayout->addLayout(limit);
  auto* expire = new QHBoxLayout;
  txtFloodExpiration_ = TextBox("txtFloodExpiration", 44);
  expire->addWidget(Label("lblFloodExpire1", "Keep a computer in \"&flood mode\" so that no similar alarms are sent for",
                          txtFloodExpiration_));
  expire->addWidget(txtFloodExpiration_);
  expire->addWidget(Label("lblFloodExpire2", "minute(s)."));
  expire->addStretch();
  floodLayout->addLayout(expire);
  QLabel* maskLabel = Label("lblFloodControlMask",
                            "Flood control will restrict transmission of the following notification types (scroll to "
                            "see all):");
  maskLabel->setWordWrap(true);
  floodLayout->addWidget(maskLabel);
  lstFloodControlMask_ = new QListWidget;
  lstFloodControlMask_->setObjectName("lstFloodControlMask");
  // Each entry of kFloodControlItems becomes a checkable item; item i stands for bit i of the
  // flood-control mask read and written in LoadControls and ControlValues.
  for (std::string_view item : kFloodControlItems) {
    // Names are taken as Latin-1 with their exact length, so the views need no terminating zero.
    auto* entry = new QListWidgetItem(QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size())));
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Unchecked);
    lstFloodControlMask_->addItem(entry);
  }
  // The list shows three rows at once, plus its frame on both sides: with 18-pixel rows and a
  // 1-pixel frame it is 54 + 2 = 56 high.
  lstFloodControlMask_->setFixedHeight(lstFloodControlMask_->sizeHintForRow(0) * 3 + 2 * lstFloodControlMask_->frameWidth());
  lstFloodControlMask_->setFixedWidth(220);
  floodLayout->addWidget(lstFloodControlMask_);
  layout->addWidget(flood);

  auto* times = Frame("fraNotificationTimes", "Notification Times");
  auto* timesLayout = new QVBoxLayout(times);
  // The doubled && draws one literal ampersand in the caption.
  chkNotificationTimes_ = CheckBox("chkNotificationTimes",
                                   "Onl&y send notifications on given days and times (set using days && hours grid below)");
  timesLayout->addWidget(chkNotificationTimes_);
  // The hours grid is centred in its frame because its size is fixed.
  timesLayout->addWidget(BuildHoursGrid(), 0, Qt::AlignHCenter);
  auto* legend = new QHBoxLayout;
  legend->addStretch();
  // The legend shows the same two pictures as the cells, each beside its meaning.
  for (auto [name, send] : {std::pair{"imgYes", true}, std::pair{"imgNo", false}}) {
    QLabel* picture = Label(name, "");
    picture->setPixmap(HourPicture(send));
    legend->addWidget(picture);
    legend->addWidget(send ? Label("lblLegend1", "= Send notifications") : Label("lblLegend2", "= Do not send notifications"));
    legend->addSpacing(16);
  }
  legend->addStretch();
  timesLayout->addLayout(legend);
  layout->addWidget(times);
  layout->addStretch();
}

QWidget* frmPreferences::BuildHoursGrid() {
  auto* grid = new QWidget;
  grid->setObjectName("grdHours");
  // The grid is 38 + 432 + 16 = 486 wide, the extra 16 leaving room for the closing hour number,
  // and 28 + 7 × 18 = 154 high.
  const int width = kGridLeft + 24 * kCellPitch + 16;
  grid->setFixedSize(width, kGridTop + 7 * kCellPitch);

  // Moon and sun sit side by side above the day buttons, left of the hour numbers.
  QLabel* moon = Label("imgMoon", "");
  moon->setParent(grid);
  moon->setPixmap(MoonPicture());
  moon->setGeometry(0, 0, 14, 14);
  QLabel* sun = Label("imgSun", "");
  sun->setParent(grid);
  sun->setPixmap(SunPicture());
  sun->setGeometry(15, 0, 14, 14);

  cmdAllHours_ = new QPushButton(QStringLiteral("All"), grid);
  cmdAllHours_->setObjectName("cmdAllHours");
  // The All button fills the corner where the hour-button row meets the day column, one pixel
  // taller than the hour buttons; it starts tagged kYes, and cmdAllHours_Click reads and rewrites
  // that tag on each press.
  cmdAllHours_->setGeometry(0, kLabelRowHeight, kDayButtonWidth, kHourButtonHeight + 1);
  cmdAllHours_->setProperty("tag", QString::fromLatin1(kYes));
  QFont small = cmdAllHours_->font();
  // The smaller font used across the grid is two points below the button's, but never under 6
  // points.
  small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
  cmdAllHours_->setFont(small);

  int label = 0;
  for (int h = 0; h < 24; ++h) {
    const int x = kGridLeft + h * kCellPitch;
    cmdHour_[static_cast<std::size_t>(h)] = new QPushButton(grid);
    QPushButton* hour = cmdHour_[static_cast<std::size_t>(h)];
    hour->setObjectName(QStringLiteral("cmdHour_%1").arg(h));
    // Hour buttons sit in the row above the cells, one per column.
    hour->setGeometry(x, kLabelRowHeight, kCellSize, kHourButtonHeight);
    // Every third hour gets a 12-hour number: hours 0, 3, 6, 9, 12, 15, 18 and 21 show 12, 3, 6,
    // 9, 12, 3, 6 and 9, named lblHours_0 to lblHours_7.
    if (h % 3 == 0) {
      auto* caption = new QLabel(QString::number(h % 12 == 0 ? 12 : h % 12), grid);
      caption->setObjectName(QStringLiteral("lblHours_%1").arg(label++));
      caption->setFont(small);
      // Each number is 18 wide and starts 8 pixels left of its cell, so it sits centred about the
      // cell's left edge, the start of that hour.
      caption->setGeometry(x - 8, 0, 18, kLabelRowHeight);
      caption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    }
  }
  // A ninth number, 12 again, named lblHours_8, marks the end of the last hour at the right edge
  // of the cells.
  auto* last = new QLabel(QStringLiteral("12"), grid);
  last->setObjectName(QStringLiteral("lblHours_%1").arg(label));
  last->setFont(small);
  last->setGeometry(kGridLeft + 24 * kCellPitch - 8, 0, 18, kLabelRowHeight);
  last->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);

  const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const QPixmap send = HourPicture(true);
  for (int d = 0; d < 7; ++d) {
    const int y = kGridTop + d * kCellPitch;
    cmdDay_[static_cast<std::size_t>(d)] = new QPushButton(QString::fromLatin1(days[d]), grid);
    QPushButton* day = cmdDay_[static_cast<std::size_t>(d)];
    day->setObjectName(QStringLiteral("cmdDay_%1").arg(d));
    day->setFont(small);
    // Day buttons are the height of a cell and sit left of their row.
    day->setGeometry(0, y, kDayButtonWidth, kCellSize);
    // The Sunday button starts without a state, so its first press sets the row.
    if (d > 0) day->setProperty("tag", QString::fromLatin1(kYes));
    for (int h = 0; h < 24; ++h) {
      // Cells are stored at OperationHoursCell's index rather than in loop order, and each keeps
      // that index in its cell property for eventFilter.
      const int cell = OperationHoursCell(d, h);
      auto* picture = new QLabel(grid);
      picture->setObjectName(QStringLiteral("imgHours_%1").arg(cell));
      picture->setGeometry(kGridLeft + h * kCellPitch, y, kCellSize, kCellSize);
      // Every cell starts as send, with picture and tag agreeing.
      picture->setPixmap(send);
      picture->setProperty("tag", QString::fromLatin1(kYes));
      picture->setProperty("cell", cell);
      // The tooltip names the day and the two-digit hour, for example Tue 07:00.
      picture->setToolTip(QStringLiteral("%1 %2:00").arg(QString::fromLatin1(days[d])).arg(h, 2, 10, QLatin1Char('0')));
      imgHours_[static_cast<std::size_t>(cell)] = picture;
    }
  }
  return grid;
}

void frmPreferences::BuildCommunicationPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);

  auto* email = Frame("fraEmailInfo", "Email Notification Parameters");
  auto* emailLayout = new QGridLayout(email);
  txtSMTPServer_ = TextBox("txtSMTPServer", 260);
  txtSMTPServer_->setToolTip(QStringLiteral("Enter the SMTP server where email notifications will be sent"));
  txtSMTPPort_ = TextBox("txtSMTPPort", 52);
  txtSenderAddress_ = TextBox("txtSenderAddress", 260);
  txtSenderAddress_->setToolTip(QStringLiteral("Choose the originating address for all email messages sent by Vardel"));
  emailLayout->addWidget(Label("lblSMTPServer", "SMT&P Server for email relay:", txtSMTPServer_), 0, 0);
  emailLayout->addWidget(txtSMTPServer_, 0, 1);
  emailLayout->addWidget(Label("lblSMTPPort", "P&ort:", txtSMTPPort_), 0, 2, Qt::AlignRight);
  emailLayout->addWidget(txtSMTPPort_, 0, 3);
  emailLayout->addWidget(Label("lblSenderAddress", "Sender &address used:", txtSenderAddress_), 1, 0);
  emailLayout->addWidget(txtSenderAddress_, 1, 1);
  emailLayout->setColumnStretch(4, 1);
  layout->addWidget(email);

  fraModem_ = Frame("fraModem", "Select TAPI-&Compliant Data Modem (if installed)");
  auto* modemLayout = new QVBoxLayout(fraModem_);
  cboDataModem_ = new QComboBox;
  cboDataModem_->setObjectName("cboDataModem");
  cboDataModem_->setToolTip(QStringLiteral("Select a TAPI data modem for pager notifications"));
  cboDataModem_->setMinimumWidth(320);
  fraModem_->setFocusProxy(cboDataModem_);
  modemLayout->addWidget(cboDataModem_, 0, Qt::AlignLeft);
  layout->addWidget(fraModem_);

  auto* row = new QHBoxLayout;
  auto* disconnect = Frame("fraModemDisconnect", "Modem Disconnect T&imeout");
  auto* disconnectLayout = new QHBoxLayout(disconnect);
  txtModemDisconnect_ = TextBox("txtModemDisconnect", 44);
  txtModemDisconnect_->setToolTip(QStringLiteral("Determines the maximum amount a time a modem can stay off hook while "
                                                 "delivering a pager message"));
  udModemDisconnect_ = new UpDown(txtModemDisconnect_, 20, 300, 5);
  udModemDisconnect_->setObjectName("udModemDisconnect");
  disconnect->setFocusProxy(txtModemDisconnect_);
  disconnectLayout->addWidget(txtModemDisconnect_);
  disconnectLayout->addWidget(udModemDisconnect_);
  disconnectLayout->addWidget(Label("lblModemDisconnect", "seconds (20 - 300)"));
  disconnectLayout->addStretch();
  row->addWidget(disconnect);
  auto* broadcast = Frame("fraDisableMailslots", "Broadcast (NetBIOS) Notifications");
  auto* broadcastLayout = new QVBoxLayout(broadcast);
  // This box wraps at 300 pixels because it shares its row with the modem timeout frame.
  chkDisableMailslots_ = CheckBox("chkDisableMailslots",
                                  "Send out broadcasts to Vardel Listener Console users &when alarms are detected.", 300);
  broadcastLayout->addWidget(chkDisableMailslots_);
  row->addWidget(broadcast, 1);
  layout->addLayout(row);

  auto* syslog = Frame("fraSyslogPort", "&Vardel Syslog Bridge UDP Port");
  auto* syslogLayout = new QGridLayout(syslog);
  txtSyslogPort_ = TextBox("txtSyslogPort", 52);
  syslog->setFocusProxy(txtSyslogPort_);
  // The port box spans both note rows, with the RFC 3164 box across the row beneath them.
  syslogLayout->addWidget(txtSyslogPort_, 0, 0, 2, 1, Qt::AlignTop);
  syslogLayout->addWidget(Label("lblSyslogPort", "Note 1: Port number should be less than 60000"), 0, 1);
  syslogLayout->addWidget(Label("lblSyslogPort2", "Note 2: Restart the Vardel Syslog Bridge Service after a port change."),
                          1, 1);
  chkUseRFC3164_ = CheckBox("chkUseRFC3164", "Use &RFC3164 formatting when sending syslog messages");
  syslogLayout->addWidget(chkUseRFC3164_, 2, 0, 1, 2);
  syslogLayout->setColumnStretch(1, 1);
  layout->addWidget(syslog);

  lblCommInstructions_ = Label("lblCommInstructions",
                               "Enter the name or IP address and port of your local mail server, which Vardel will use "
                               "to relay alert notifications.  Also, enter the sender address the Vardel Service will "
                               "use when sending emails.  Make sure the IP address of this local system has permission "
                               "to relay through your mail server.  If you have a modem installed and wish to send "
                               "numeric codes to pagers, you may select it from the above list.");
  lblCommInstructions_->setWordWrap(true);
  lblCommInstructions_->hide();
  layout->addWidget(lblCommInstructions_);
  layout->addStretch();
}

void frmPreferences::BuildVistaPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  chkTransformASF_ = CheckBox("chkTransformASF",
                              "W&hen scanning and reporting on Microsoft Windows Vista and Windows Server 2008 security "
                              "logs, change Information events to Success Audits and Failure Audits as appropriate.");
  chkTransformUser_ = CheckBox("chkTransformUser",
                               "When scanning and reporting on Microso&ft Windows Vista and Windows Server 2008 security "
                               "logs, place User information from the Description field into the User field as "
                               "appropriate.");
  chkTransformKO_ = CheckBox("chkTransformKO",
                             "When scanning and reporting on Microsoft Windows Vista and Windows Server 2008 events that "
                             "log keywords and opcodes, a&ppend those fields to the Category field (e.g. "
                             "Category:Keyword:Opcode).");
  for (QCheckBox* box : {chkTransformASF_, chkTransformUser_, chkTransformKO_}) {
    layout->addWidget(box);
    layout->addSpacing(8);
  }
  layout->addStretch();
}

void frmPreferences::WireHandlers() {
  // Each control's change signal goes to a handler of the matching name; most of those only mark
  // an edit.
  connect(sliCPU_, &QSlider::valueChanged, this, &frmPreferences::sliCPU_Change);
  connect(chkTurboScan_, &QCheckBox::toggled, this, &frmPreferences::chkTurboScan_Click);
  connect(txtNumProcesses_, &QLineEdit::textChanged, this, &frmPreferences::txtNumProcesses_Change);
  connect(txtPriorRecordLimit_, &QLineEdit::textChanged, this, &frmPreferences::txtPriorRecordLimit_Change);
  connect(chkCacheHandles_, &QCheckBox::toggled, this, &frmPreferences::chkCacheHandles_Click);
  connect(chkPingTest_, &QCheckBox::toggled, this, &frmPreferences::chkPingTest_Click);
  connect(txtPingTimeout_, &QLineEdit::textChanged, this, &frmPreferences::txtPingTimeout_Change);
  connect(chkPingNotify_, &QCheckBox::toggled, this, &frmPreferences::chkPingNotify_Click);
  // Only the button being turned on calls the handler, so each change of choice runs it once, with
  // 0 for Enable and 1 for Disable.
  for (int i = 0; i < 2; ++i)
    connect(optEnableFloodControl_[static_cast<std::size_t>(i)], &QRadioButton::toggled, this, [this, i](bool on) {
      if (on) optEnableFloodControl_Click(i);
    });
  connect(txtFloodLimit_, &QLineEdit::textChanged, this, &frmPreferences::txtFloodLimit_Change);
  connect(txtFloodWindow_, &QLineEdit::textChanged, this, &frmPreferences::txtFloodWindow_Change);
  connect(txtFloodExpiration_, &QLineEdit::textChanged, this, &frmPreferences::txtFloodExpiration_Change);
  // itemChanged fires on any change to an item, its check state included.
  connect(lstFloodControlMask_, &QListWidget::itemChanged, this, &frmPreferences::lstFloodControlMask_ItemCheck);
  connect(chkNotificationTimes_, &QCheckBox::toggled, this, &frmPreferences::chkNotificationTimes_Click);
  connect(cmdAllHours_, &QPushButton::clicked, this, &frmPreferences::cmdAllHours_Click);
  // Day buttons pass their index, 0 to 6 starting from Sunday, and hour buttons pass 0 to 23, each
  // to a single handler.
  for (int d = 0; d < 7; ++d)
    connect(cmdDay_[static_cast<std::size_t>(d)], &QPushButton::clicked, this, [this, d] { cmdDay_Click(d); });
  for (int h = 0; h < 24; ++h)
    connect(cmdHour_[static_cast<std::size_t>(h)], &QPushButton::clicked, this, [this, h] { cmdHour_Click(h); });
  // The cells report their mouse presses through eventFilter to imgHours_MouseDown.
  for (QLabel* cell : imgHours_) cell->installEventFilter(this);
  connect(txtSMTPServer_, &QLineEdit::textChanged, this, &frmPreferences::txtSMTPServer_Change);
  connect(txtSMTPPort_, &QLineEdit::textChanged, this, &frmPreferences::txtSMTPPort_Change);
  connect(txtSenderAddress_, &QLineEdit::textChanged, this, &frmPreferences::txtSenderAddress_Change);
  connect(cboDataModem_, &QComboBox::currentIndexChanged, this, &frmPreferences::cboDataModem_Change);
  connect(txtModemDisconnect_, &QLineEdit::textChanged, this, &frmPreferences::txtModemDisconnect_Change);
  connect(chkDisableMailslots_, &QCheckBox::toggled, this, &frmPreferences::chkDisableMailslots_Click);
  connect(txtSyslogPort_, &QLineEdit::textChanged, this, &frmPreferences::txtSyslogPort_Change);
  connect(chkUseRFC3164_, &QCheckBox::toggled, this, &frmPreferences::chkUseRFC3164_Click);
  connect(chkTransformASF_, &QCheckBox::toggled, this, &frmPreferences::chkTransformASF_Click);
  connect(chkTransformUser_, &QCheckBox::toggled, this, &frmPreferences::chkTransformUser_Click);
  connect(chkTransformKO_, &QCheckBox::toggled, this, &frmPreferences::chkTransformKO_Click);
  connect(cmdOK_, &QPushButton::clicked, this, &frmPreferences::cmdOK_Click);
  connect(cmdCancel_, &QPushButton::clicked, this, &frmPreferences::cmdCancel_Click);
}

void frmPreferences::SelectPage(int page) { tabMain_->setCurrentIndex(page); }

void frmPreferences::Form_Load() {
  // FirstRun makes RecordEdit and txtSyslogPort_Change ignore the changes that loading causes, so
  // a freshly opened dialog counts as unchanged.
  FirstRun = true;
  // Lets pending events run before the settings are read.
  QApplication::processEvents();
  // The numeric boxes get starting values before the stored settings are applied over them.
  txtNumProcesses_->setText(QStringLiteral("1"));
  txtPriorRecordLimit_->setText(QStringLiteral("100"));
  txtPingTimeout_->setText(QStringLiteral("2000"));
  txtSMTPPort_->setText(QStringLiteral("25"));
  txtModemDisconnect_->setText(QStringLiteral("20"));
  // LoadPreferences reports by name each setting it could not read; those names are listed in a
  // single warning after the controls are filled.
  LoadedPreferences loaded = LoadPreferences(RegistryAccess);
  LoadControls(loaded.values);
  if (!loaded.unreadable.empty()) {
    QStringList names;
    for (const auto& name : loaded.unreadable) names << QString::fromStdString(name);
    VardelMessage(this, QMessageBox::Warning,
                  QStringLiteral("These settings are missing or are not numbers, so their boxes show default "
                                 "values; OK writes what the boxes show: %1.")
                      .arg(names.join(QStringLiteral(", "))));
  }
  // The dialog always opens on the first page.
  FirstRun = false;
  tabMain_->setCurrentIndex(0);
}

void frmPreferences::LoadControls(const PreferenceValues& v) {
  // Looks up a named flag in v and sets the box from it; a box whose state changes also runs its
  // toggled handler.
  auto setFlag = [&](QAbstractButton* box, std::string_view setting) { box->setChecked(v.Flag(setting)); };

  // Performance Tuning: setting a check box runs its handler; running the dependent
  // ones again makes their state hold whether the value changed or not.
  sliCPU_->setValue(v.sliderPosition);
  // Text boxes are set from the loaded strings as they are, with no range check here.
  txtNumProcesses_->setText(QString::fromStdString(v.numProcesses));
  txtPriorRecordLimit_->setText(QString::fromStdString(v.priorRecordLimit));
  txtPingTimeout_->setText(QString::fromStdString(v.pingTimeout));
  setFlag(chkCacheHandles_, "CacheHandles");
  setFlag(chkTurboScan_, "TurboScan");
  setFlag(chkPingTest_, "PingTest");
  chkPingTest_Click();
  // A stored notification name turns on notify, which through chkPingNotify_Click fills the
  // choices from the notification table before the name is looked up.
  if (!v.pingNotification.empty()) {
    chkPingNotify_->setChecked(true);
    chkPingNotify_Click();
    const QString name = QString::fromStdString(v.pingNotification);
    // A name the table no longer holds stays what it is rather than becoming another.
    if (cmbNotifications_->findText(name) < 0) cmbNotifications_->addItem(name);
    cmbNotifications_->setCurrentIndex(cmbNotifications_->findText(name));
  } else {
    chkPingNotify_->setChecked(false);
    chkPingNotify_Click();
  }

  // Flood Control / Notification Times
  optEnableFloodControl_[v.Flag("UseFloodControl") ? 0 : 1]->setChecked(true);
  // UseFloodControl picks the radio: set gives Enable, index 0, and unset gives Disable, index 1.
  optEnableFloodControl_Click(v.Flag("UseFloodControl") ? 0 : 1);
  txtFloodLimit_->setText(QString::fromStdString(v.floodLimit));
  txtFloodWindow_->setText(QString::fromStdString(v.floodWindow));
  txtFloodExpiration_->setText(QString::fromStdString(v.floodExpirationMinutes));
  // Bit i of the mask checks item i: a mask of 5 checks items 0 and 2.
  for (int i = 0; i < lstFloodControlMask_->count(); ++i)
    lstFloodControlMask_->item(i)->setCheckState((v.floodControlMask & (1 << i)) ? Qt::Checked : Qt::Unchecked);
  lstFloodControlMask_->scrollToTop();
  // The cells take the stored hours even when the grid is hidden, so turning notification times on
  // later shows them.
  ShowHours(v.hours);
  setFlag(chkNotificationTimes_, "UseOperationHours");
  // ShowHoursGrid is called directly because setting the box to the state it already had emits no
  // toggled signal.
  ShowHoursGrid(chkNotificationTimes_->isChecked());

  // Communication Info
  txtSMTPServer_->setText(QString::fromStdString(v.smtpServer));
  txtSenderAddress_->setText(QString::fromStdString(v.senderAddress));
  txtSMTPPort_->setText(QString::fromStdString(v.smtpPort));
  txtModemDisconnect_->setText(QString::fromStdString(v.modemDisconnect));
  // The stored modem index picks the list position through ModemListPosition.
  FillModemList(v.dataModemIndex);
  txtSyslogPort_->setText(QString::fromStdString(v.syslogPort));
  setFlag(chkDisableMailslots_, "DisableMailslots");
  setFlag(chkUseRFC3164_, "UseRFC3164");

  // Windows Vista and Server 2008 Settings
  setFlag(chkTransformASF_, "TransformASF");
  setFlag(chkTransformUser_, "TransformUser");
  setFlag(chkTransformKO_, "TransformKO");
}

PreferenceValues frmPreferences::ControlValues() const {
  PreferenceValues v;
  auto text = [](const QLineEdit* box) { return box->text().toStdString(); };
  // Each field is read back from the same control LoadControls set it into, as raw text wherever
  // it was loaded as text.
  v.sliderPosition = sliCPU_->value();
  v.numProcesses = text(txtNumProcesses_);
  v.priorRecordLimit = text(txtPriorRecordLimit_);
  v.pingTimeout = text(txtPingTimeout_);
  // A notification name is saved only when notify is on and the list has an entry; otherwise it is
  // saved empty, the value that LoadControls reads as notify off.
  v.pingNotification = chkPingNotify_->isChecked() && cmbNotifications_->count() > 0
                           ? cmbNotifications_->currentText().toStdString()
                           : std::string();
  v.floodLimit = text(txtFloodLimit_);
  v.floodWindow = text(txtFloodWindow_);
  v.floodExpirationMinutes = text(txtFloodExpiration_);
  // The mask is rebuilt from zero: items 0 and 2 checked give 5.
  v.floodControlMask = 0;
  for (int i = 0; i < lstFloodControlMask_->count(); ++i)
    if (lstFloodControlMask_->item(i)->checkState() == Qt::Checked) v.floodControlMask |= 1 << i;
  v.hours = Hours();
  v.smtpServer = text(txtSMTPServer_);
  v.smtpPort = text(txtSMTPPort_);
  v.senderAddress = text(txtSenderAddress_);
  v.modemDisconnect = text(txtModemDisconnect_);
  // The modem index is the list position plus one, so the third modem saves 3; an empty or
  // disabled list saves 0.
  v.dataModemIndex = cboDataModem_->isEnabled() && cboDataModem_->currentIndex() >= 0 ? cboDataModem_->currentIndex() + 1 : 0;
  v.syslogPort = text(txtSyslogPort_);
  // Each flag is read from the button named in PreferenceFlags; a name with no matching button
  // saves the flag as off.
  for (const PreferenceFlag& flag : PreferenceFlags()) {
    auto* box = findChild<QAbstractButton*>(QString::fromLatin1(flag.control.data(), static_cast<qsizetype>(flag.control.size())));
    v.SetFlag(flag.setting, box && box->isChecked());
  }
  return v;
}

void frmPreferences::FillNotificationChoices() {
  cmbNotifications_->clear();
  // With no configuration connection the list stays empty and no choice is current.
  if (ConfigConnection)
    for (const auto& name : NotificationChoices(*ConfigConnection)) cmbNotifications_->addItem(QString::fromStdString(name));
  if (cmbNotifications_->count() > 0) cmbNotifications_->setCurrentIndex(0);
}

void frmPreferences::FillModemList(std::int32_t dataModemIndex) {
  cboDataModem_->clear();
  for (const auto& name : ListModems()) cboDataModem_->addItem(QString::fromStdString(name));
  // With no modems found, the frame and list are disabled, and ControlValues then saves index 0.
  const bool any = cboDataModem_->count() > 0;
  fraModem_->setEnabled(any);
  cboDataModem_->setEnabled(any);
  if (any) cboDataModem_->setCurrentIndex(ModemListPosition(dataModemIndex, cboDataModem_->count()));
}

// When off, the cells are hidden and the buttons disabled; the cells keep their tags, so Hours
// still returns the full table.
void frmPreferences::ShowHoursGrid(bool on) {
  cmdAllHours_->setEnabled(on);
  for (QPushButton* button : cmdHour_) button->setEnabled(on);
  for (QPushButton* button : cmdDay_) button->setEnabled(on);
  for (QLabel* cell : imgHours_) cell->setVisible(on);
}

void frmPreferences::SetCell(int cell, bool send) {
  // The two pictures are built once, on the first call, and shared by every cell afterwards.
  static const QPixmap yes = HourPicture(true);
  static const QPixmap no = HourPicture(false);
  QLabel* picture = imgHours_[static_cast<std::size_t>(cell)];
  picture->setPixmap(send ? yes : no);
  // Picture and tag are set together; the tag, not the picture, is what Hours and IsSend read.
  picture->setProperty("tag", QString::fromLatin1(send ? kYes : kNo));
}

void frmPreferences::RecordEdit() {
  // Only true is ever written here, so an edit that is later undone still counts as a change.
  if (!FirstRun) SettingsChanged = true;
}

bool frmPreferences::eventFilter(QObject* watched, QEvent* event) {
  // A quick second press arrives as a double click; it flips the cell as well.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
    QVariant cell = watched->property("cell");
    // Only objects with a cell property, the grid cells, are handled; the press is consumed so the
    // label does nothing more with it.
    if (cell.isValid()) {
      imgHours_MouseDown(cell.toInt());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// These handlers only mark an edit.
void frmPreferences::sliCPU_Change() { RecordEdit(); }
void frmPreferences::chkTurboScan_Click() { RecordEdit(); }
void frmPreferences::txtNumProcesses_Change() { RecordEdit(); }
void frmPreferences::txtPriorRecordLimit_Change() { RecordEdit(); }
void frmPreferences::chkCacheHandles_Click() { RecordEdit(); }

void frmPreferences::chkPingTest_Click() {
  // Turning ping testing off also unchecks and disables notify; if notify was checked, its own
  // handler then clears and disables the notification list.
  if (chkPingTest_->isChecked()) {
    txtPingTimeout_->setEnabled(true);
    chkPingNotify_->setEnabled(true);
  } else {
    txtPingTimeout_->setEnabled(false);
    chkPingNotify_->setChecked(false);
    chkPingNotify_->setEnabled(false);
  }
  RecordEdit();
}

void frmPreferences::txtPingTimeout_Change() { RecordEdit(); }

void frmPreferences::chkPingNotify_Click() {
  // Checking notify refills the list from the notification table and selects its first entry;
  // unchecking empties it.
  if (chkPingNotify_->isChecked()) {
    cmbNotifications_->setEnabled(true);
    FillNotificationChoices();
  } else {
    cmbNotifications_->clear();
    cmbNotifications_->setEnabled(false);
  }
  RecordEdit();
}

void frmPreferences::optEnableFloodControl_Click(int index) {
  // Index 0 is Enable: the flood limit, window, expiration and mask are usable only then.
  const bool enable = index == 0;
  for (QWidget* control : std::initializer_list<QWidget*>{txtFloodLimit_, txtFloodWindow_, txtFloodExpiration_,
                                                          lstFloodControlMask_})
    control->setEnabled(enable);
  RecordEdit();
}

void frmPreferences::txtFloodLimit_Change() { RecordEdit(); }
void frmPreferences::txtFloodWindow_Change() { RecordEdit(); }
void frmPreferences::txtFloodExpiration_Change() { RecordEdit(); }
void frmPreferences::lstFloodControlMask_ItemCheck() { RecordEdit(); }

void frmPreferences::chkNotificationTimes_Click() {
  ShowHoursGrid(chkNotificationTimes_->isChecked());
  RecordEdit();
}

void frmPreferences::imgHours_MouseDown(int cell) {
  // A press flips one cell: a send cell becomes do-not-send, and the reverse.
  SetCell(cell, !IsSend(imgHours_[static_cast<std::size_t>(cell)]));
  RecordEdit();
}

void frmPreferences::cmdAllHours_Click() {
  // The grid is read into a table, PressAllHours changes it, and ShowHours draws it back; the All
  // button's tag passes through tag and is stored again for the next press.
  OperationHoursTable hours = Hours();
  bool tag = IsSend(cmdAllHours_);
  PressAllHours(hours, tag);
  cmdAllHours_->setProperty("tag", QString::fromLatin1(tag ? kYes : kNo));
  ShowHours(hours);
  RecordEdit();
}

void frmPreferences::cmdDay_Click(int day) {
  QPushButton* button = cmdDay_[static_cast<std::size_t>(day)];
  OperationHoursTable hours = Hours();
  bool tag = IsSend(button);
  // The same round trip as All, for one day's row, using that day button's own tag.
  PressDay(hours, day, tag);
  button->setProperty("tag", QString::fromLatin1(tag ? kYes : kNo));
  ShowHours(hours);
  RecordEdit();
}

void frmPreferences::cmdHour_Click(int hour) {
  OperationHoursTable hours = Hours();
  // An hour press has no tag of its own; PressHour works from the table alone.
  PressHour(hours, hour);
  ShowHours(hours);
  RecordEdit();
}

OperationHoursTable frmPreferences::Hours() const {
  OperationHoursTable hours;
  // The table is read by cell index from the tags, so it matches whatever ShowHours or a press
  // last set.
  for (int cell = 0; cell < kOperationHoursCells; ++cell)
    hours[static_cast<std::size_t>(cell)] = IsSend(imgHours_[static_cast<std::size_t>(cell)]);
  return hours;
}

void frmPreferences::ShowHours(const OperationHoursTable& hours) {
  for (int cell = 0; cell < kOperationHoursCells; ++cell) SetCell(cell, hours[static_cast<std::size_t>(cell)]);
}

void frmPreferences::txtSMTPServer_Change() { RecordEdit(); }
void frmPreferences::txtSMTPPort_Change() { RecordEdit(); }
void frmPreferences::txtSenderAddress_Change() { RecordEdit(); }
void frmPreferences::cboDataModem_Change() { RecordEdit(); }
void frmPreferences::txtModemDisconnect_Change() { RecordEdit(); }
void frmPreferences::chkDisableMailslots_Click() { RecordEdit(); }

void frmPreferences::txtSyslogPort_Change() {
  // A syslog port change sets only RelayPortChanged, not SettingsChanged, so on its own it offers
  // the bridge restart and not the service restart.
  if (!FirstRun) RelayPortChanged = true;
}

void frmPreferences::chkUseRFC3164_Click() { RecordEdit(); }
void frmPreferences::chkTransformASF_Click() { RecordEdit(); }
void frmPreferences::chkTransformUser_Click() { RecordEdit(); }
void frmPreferences::chkTransformKO_Click() { RecordEdit(); }

void frmPreferences::cmdOK_Click() {
  // Validation sees the boxes as text; a failure shows its message and, when it names a page,
  // opens that page and focuses the named line edit if one exists.
  const PreferenceValues values = ControlValues();
  if (auto failure = ValidatePreferences(values)) {
    VardelMessage(this, QMessageBox::Warning, QString::fromStdString(failure->message));
    if (failure->page >= 0) {
      tabMain_->setCurrentIndex(failure->page);
      // The box is found by object name, which is why each line edit is given the name of its
      // member.
      if (auto* box = findChild<QLineEdit*>(QString::fromStdString(failure->control))) box->setFocus();
    }
    return;
  }
  std::vector<std::string> failed;
  {
    BusyPointer busy;
    // SavePreferences returns the names of the settings it could not write; an empty list means
    // all were saved.
    failed = SavePreferences(RegistryAccess, values);
  }
  if (!failed.empty()) {
    // The dialog stays open with every entry, so that OK can be pressed again.
    VardelMessage(this, QMessageBox::Warning, QString::fromStdString(UnsavedSettingsText(failed, true)));
    return;
  }
  // The service restart is offered before the bridge restart, and the dialog closes with accept
  // whatever the answers are.
  if (SettingsChanged) OfferServiceRestart();
  if (RelayPortChanged) OfferRelayRestart();
  accept();
}

// Cancel writes nothing and offers no restart.
void frmPreferences::cmdCancel_Click() { reject(); }

void frmPreferences::OfferServiceRestart() {
  // Declining leaves the service running as it is; the saved settings stay written.
  if (VardelMessage(this, QMessageBox::Question, QString::fromLatin1(kServiceQuestion),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  // started is taken as success only when it is 1; any other value is treated as failure.
  std::int16_t started = 0;
  {
    // The service takes seconds to stop; a start asked before it has stopped is refused.
    BusyPointer busy;
    started = ScmRestartService();
  }
  if (started == 1) {
    VardelMessage(this, QMessageBox::Information, QStringLiteral("The Vardel Service has been restarted successfully."));
    // The status panel is updated through a signal: panel 2 with 0 on success and with 1 on
    // failure.
    emit StatusPanelPicture(2, 0);
  } else {
    VardelMessage(this, QMessageBox::Warning,
                  QStringLiteral("The Vardel Service could not be restarted.  Check the local Application Event Log "
                                 "and System Event Log for further details."));
    emit StatusPanelPicture(2, 1);
  }
}

void frmPreferences::OfferRelayRestart() {
  if (VardelMessage(this, QMessageBox::Question, QString::fromLatin1(kRelayQuestion),
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  std::int16_t started = 0;
  {
    BusyPointer busy;
    // The same flow for the bridge service, reported on panel 3.
    started = ScmRestartBridge();
  }
  if (started == 1) {
    VardelMessage(this, QMessageBox::Information,
                  QStringLiteral("The Vardel Syslog Bridge Service has been restarted successfully."));
    emit StatusPanelPicture(3, 0);
  } else {
    VardelMessage(this, QMessageBox::Warning,
                  QStringLiteral("The Vardel Syslog Bridge Service could not be restarted.  Check the local "
                                 "Application Event Log and System Event Log for further details."));
    emit StatusPanelPicture(3, 1);
  }
}

}  // namespace vardel
