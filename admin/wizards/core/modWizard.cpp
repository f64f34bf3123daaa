// The batch wizards' shared state, their table of pages and the checks of each Next.
#include "admin/wizards/core/modWizard.h"

#include <algorithm>
#include <cctype>

#include "admin/core/LogTypes.h"
#include "admin/core/modMain.h"
#include "platform/ado/Recordset.h"
#include "platform/com/HResult.h"

namespace vardel {

// All the wizard state lives in these process-wide globals, which start empty. Each WizardList is
// nullopt until a page stores it.
bool WizardCustomDomain = false;
WizardList WizardComputers;
WizardList WizardAlarms;
WizardList WizardAlarmGroups;
WizardList WizardNotifications;
WizardList WizardDenyAlarms;
WizardList WizardDenyAlarmGroups;
// ResetWizardState leaves these two numbers as they are.
std::int32_t RapidSecurityGroupId = 0;
std::int32_t RapidOtherGroupId = 0;
std::string WizardTemplatePath;
WizardList AuditComputers;
bool AuditEnable = false;
std::array<std::array<std::int32_t, 2>, 9> AuditOptions{};
std::int32_t WizardLogType = 0;
std::int32_t WizardLogTypeCount = 0;
std::array<bool, 7> WizardLogTypeChosen{};
std::array<std::string, 7> WizardLogTypeNames{};
WizardList SettingsComputers;
std::string SettingsMaxSize;
std::string SettingsRetentionDays;
std::array<bool, 3> SettingsRetentionOption{};
bool AuditChoiceMade = false;

namespace {

// The char is cast to unsigned char before toupper, because passing a negative char is undefined
// behaviour. Only single-byte letters change.
std::string Upper(std::string_view text) {
  std::string s(text);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The marker is matched anywhere in the text, ignoring case: "custom: lab" is a custom domain.
bool IsCustomDomain(std::string_view domain) { return Upper(domain).find("CUSTOM: ") != std::string::npos; }

}  // namespace

void ResetWizardState() {
  WizardDomain.clear();
  WizardTemplatePath.clear();
  SettingsMaxSize.clear();
  SettingsRetentionDays.clear();
  // Lists go back to nullopt rather than to an empty list. This keeps "never stored" distinct from
  // "stored empty".
  for (WizardList* list : {&WizardComputers, &WizardAlarms, &WizardAlarmGroups, &WizardNotifications,
                           &WizardDenyAlarms, &WizardDenyAlarmGroups, &AuditComputers, &SettingsComputers})
    list->reset();
  AuditEnable = false;
  AuditChoiceMade = false;
  WizardLogType = 0;
  WizardLogTypeCount = 0;
  AuditOptions = {};
  WizardLogTypeChosen = {};
  WizardLogTypeNames = {};
  SettingsRetentionOption = {};
}

// The table is built once, on first use. Each results page has no back and no next, so the wizard
// cannot return to its earlier pages once the run has started.
const std::vector<WizardPageInfo>& WizardPages() {
  static const std::vector<WizardPageInfo> pages = {
      {"frmBatchLogAdd1", "Setup Monitoring for Multiple Computers at Once (Step 1)",
       "Step 1 - Choose a Domain and Event Logs", 580, 580, "", "frmBatchLogAdd2"},
      {"frmBatchLogAdd2", "Setup Monitoring for Multiple Computers at Once (Step 2)", "Step 2 - Select Computers", 600,
       600, "frmBatchLogAdd1", "frmBatchLogAdd3"},
      {"frmBatchLogAdd3", "Setup Monitoring for Multiple Computers at Once (Step 3)",
       "Step 3 - Select Event(s) to Ignore", 620, 620, "frmBatchLogAdd2", "frmBatchLogAdd4"},
      {"frmBatchLogAdd4", "Setup Monitoring for Multiple Computers at Once (Step 4)", "Step 4 - Select Alarm(s)", 450,
       620, "frmBatchLogAdd3", "frmBatchLogAdd5"},
      {"frmBatchLogAdd5", "Setup Monitoring for Multiple Computers at Once (Step 5)", "Step 5 - Set Notification(s)",
       450, 450, "frmBatchLogAdd4", "frmBatchLogAdd6"},
      {"frmBatchLogAdd6", "Setup Monitoring for Multiple Computers at Once (Step 6)",
       "Step 6 - Starting Setup of Selected Logs", 460, 460, "", ""},
      {"frmBatchLogEdit1", "Adjust Settings for Currently Monitored Logs (Step 1)", "Step 1 - Choose Log Type", 580,
       810, "", "frmBatchLogEdit2"},
      {"frmBatchLogEdit2", "Adjust Settings for Currently Monitored Logs (Step 2)", "Step 2 - Select Computers", 600,
       820, "frmBatchLogEdit1", "frmBatchLogEdit3"},
      {"frmBatchLogEdit3", "Adjust Settings for Currently Monitored Logs (Step 3)",
       "Step 3 - Select Event(s) to Ignore", 620, 830, "frmBatchLogEdit2", "frmBatchLogEdit4"},
      {"frmBatchLogEdit4", "Adjust Settings for Currently Monitored Logs (Step 4)", "Step 4 - Select Alarm(s)", 450,
       840, "frmBatchLogEdit3", "frmBatchLogEdit5"},
      {"frmBatchLogEdit5", "Adjust Settings for Currently Monitored Logs (Step 5)", "Step 5 - Set Notification(s)",
       460, 850, "frmBatchLogEdit4", "frmBatchLogEdit6"},
      {"frmBatchLogEdit6", "Adjust Settings for Currently Monitored Logs (Step 6)",
       "Step 6 - Starting Reconfiguration of Selected Logs", 860, 860, "", ""},
      {"frmBatchSettings1", "Unify Log Settings (Step 1)", "Step 1 - Choose a Domain and Event Logs", 590, 590, "",
       "frmBatchSettings2"},
      {"frmBatchSettings2", "Unify Log Settings (Step 2)", "Step 2 - Select Computers", 610, 610, "frmBatchSettings1",
       "frmBatchSettings3"},
      {"frmBatchSettings3", "Unify Log Settings (Step 3)", "Step 3 - Choose Log Settings", 630, 630,
       "frmBatchSettings2", "frmBatchSettings4"},
      {"frmBatchSettings4", "Unify Log Settings (Step 4)", "Step 4 - Complete Log Settings Unification", 650, 650, "",
       ""},
      {"frmBatchAudit1", "Unify Audit Policies (Step 1)", "Step 1 - Select Computers", 540, 540, "", "frmBatchAudit2"},
      {"frmBatchAudit2", "Unify Audit Policies (Step 2)", "Step 2 - Choose Auditing Options", 530, 530,
       "frmBatchAudit1", "frmBatchAudit3"},
      {"frmBatchAudit3", "Unify Audit Policies (Step 3)", "Step 3 - Complete Audit Policy Unification", 550, 550, "",
       ""},
  };
  return pages;
}

const WizardPageInfo* FindWizardPage(std::string_view name) {
  // A linear search with an exact, case-sensitive name match.
  for (const WizardPageInfo& page : WizardPages())
    if (page.name == name) return &page;
  return nullptr;
}

std::string_view WizardLogName(std::int32_t logType) { return LogNameOfType(logType); }

std::optional<std::string> StoreDomainAndLogs(const std::array<bool, 6>& checked, std::string_view domain,
                                              const std::optional<std::string>& templatePath) {
  // Box i maps to log type i + 1, and all six flags are overwritten. A name is written only for a
  // checked type, so the name of an unchecked type keeps whatever an earlier store put there.
  WizardLogTypeCount = 0;
  for (int i = 0; i < 6; ++i) {
    WizardLogTypeChosen[static_cast<std::size_t>(i + 1)] = checked[static_cast<std::size_t>(i)];
    if (checked[static_cast<std::size_t>(i)]) {
      WizardLogTypeNames[static_cast<std::size_t>(i + 1)] = std::string(WizardLogName(i + 1));
      ++WizardLogTypeCount;
    }
  }
  // A refusal here has already rewritten the flags, but the domain and the template path stay as
  // they were.
  if (WizardLogTypeCount == 0) return std::string(kNoLogText);
  WizardDomain = std::string(domain);
  WizardCustomDomain = IsCustomDomain(domain);
  if (templatePath) WizardTemplatePath = *templatePath;
  return std::nullopt;
}

std::optional<std::string> StoreEditLogType(platform::ado::Connection& connection, std::int32_t logType,
                                            std::string_view domain, const std::optional<std::string>& templatePath) {
  // Exactly one flag is set when logType is 1 to 6. Any other value clears all six and leaves
  // WizardLogType unchanged.
  for (int t = 1; t <= 6; ++t) WizardLogTypeChosen[static_cast<std::size_t>(t)] = t == logType;
  if (logType >= 1 && logType <= 6) {
    WizardLogTypeNames[static_cast<std::size_t>(logType)] = std::string(WizardLogName(logType));
    WizardLogType = logType;
  }
  // The domain is stored before the check, so a refused Next still changes WizardDomain.
  WizardDomain = std::string(domain);
  WizardCustomDomain = IsCustomDomain(domain);
  // The check queries WizardLogType, not the logType argument. The two differ only when logType is
  // out of range.
  if (RegisteredComputers(connection, WizardDomain, WizardLogType).empty()) return std::string(kNoRegisteredText);
  if (templatePath) WizardTemplatePath = *templatePath;
  return std::nullopt;
}

std::optional<std::string> StoreComputers(WizardList& list, const std::vector<std::string>& names) {
  // An empty selection is refused and leaves list as it was.
  if (names.empty()) return std::string(kNoComputerText);
  std::vector<std::string> kept;
  // Duplicates are dropped ignoring case, keeping the first spelling and the order: {"PC1", "pc1",
  // "PC2"} becomes {"PC1", "PC2"}.
  for (const std::string& name : names)
    if (std::none_of(kept.begin(), kept.end(), [&](const std::string& k) { return Upper(k) == Upper(name); }))
      kept.push_back(name);
  list = std::move(kept);
  return std::nullopt;
}

std::optional<std::string> StoreAlarmSelection(bool watch, const std::vector<std::string>& alarms,
                                               const std::vector<std::string>& bundles) {
  WizardList& alarmList = watch ? WizardAlarms : WizardDenyAlarms;
  WizardList& bundleList = watch ? WizardAlarmGroups : WizardDenyAlarmGroups;
  // Both lists become empty collections before the check. After a refused watch page they are
  // therefore empty rather than nullopt. The ignore page (watch false) accepts an empty selection.
  alarmList.emplace();
  bundleList.emplace();
  if (watch && alarms.empty() && bundles.empty()) return std::string(kNoAlarmText);
  alarmList = alarms;
  bundleList = bundles;
  return std::nullopt;
}

std::optional<std::string> StoreNotifications(const std::vector<std::string>& names) {
  // As with the alarm lists, a refused Next leaves an empty collection rather than nullopt.
  WizardNotifications.emplace();
  if (names.empty()) return std::string(kNoNotificationText);
  WizardNotifications = names;
  return std::nullopt;
}

void StoreLogSettings(std::string_view sizeKb, int option, std::string_view days) {
  SettingsMaxSize = std::string(sizeKb);
  // Any option other than 0 or 1 is taken as 2. For example, option 5 stores {false, false, true}
  // and empty days.
  if (option != 0 && option != 1) option = 2;
  // Days are kept only for retention by age, the only case where the run reads them.
  SettingsRetentionDays = option == 1 ? std::string(days) : std::string();
  SettingsRetentionOption = {option == 0, option == 1, option == 2};
}

std::optional<std::string> StoreAuditChoice(std::optional<bool> enable,
                                            const std::array<std::array<bool, 2>, 9>& boxes) {
  // Nothing is stored on refusal, so AuditChoiceMade stays as it was.
  if (!enable) return std::string(kNoAuditChoiceText);
  AuditChoiceMade = true;
  AuditEnable = enable.value_or(false);
  for (std::size_t i = 0; i < 9; ++i)
    for (std::size_t j = 0; j < 2; ++j) AuditOptions[i][j] = boxes[i][j] ? 1 : 0;
  return std::nullopt;
}

std::vector<std::string> RegisteredComputers(platform::ado::Connection& connection, std::string_view domain,
                                             std::int32_t logType) {
  using platform::ado::Value;
  std::vector<std::string> names;
  platform::ado::Recordset rs;
  // The domain and log type are passed as parameters, not pasted into the SQL text.
  std::vector<Value> params{Value(std::string(domain)), Value(logType)};
  if (platform::FAILED(rs.Open("SELECT ComputerName, DeleteMe FROM RegisteredServers WHERE [Domain] = ? AND "
                               "LogType = ?",
                               connection, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly, params)))
    return names;
  while (!rs.IsEOF()) {
    // Rows marked DeleteMe are skipped.
    if (!rs.Field("DeleteMe").Boolean()) names.push_back(rs.Field("ComputerName").Text());
    // A failed move ends the read, and the names collected so far are returned.
    if (platform::FAILED(rs.MoveNext())) break;
  }
  return names;
}

}  // namespace vardel
