// The state that the pages of the four batch wizards hand on to each other and to the
// wizard's run, the table of pages, and what each page checks and stores on Next.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Connection.h"

namespace vardel {

/// A collection of texts; nullopt until a page first stores it ("no collection").
using WizardList = std::optional<std::vector<std::string>>;

// WizardDomain lives with the program's globals (admin/core/modMain.h).
extern bool WizardCustomDomain;
extern WizardList WizardComputers;
extern WizardList WizardAlarms;           ///< "<alarm name>|<category index>"
extern WizardList WizardAlarmGroups;      ///< bundle Index as decimal text
extern WizardList WizardNotifications;
extern WizardList WizardDenyAlarms;
extern WizardList WizardDenyAlarmGroups;
extern std::int32_t RapidSecurityGroupId;
extern std::int32_t RapidOtherGroupId;
extern std::string WizardTemplatePath;
extern WizardList AuditComputers;
extern bool AuditEnable;
/// Per audit category 0 to 8: success (column 0) and failure (column 1), 0 or 1.
extern std::array<std::array<std::int32_t, 2>, 9> AuditOptions;
extern std::int32_t WizardLogType;
extern std::int32_t WizardLogTypeCount;
/// Indexed by log type 1 to 6 (entry 0 unused).
extern std::array<bool, 7> WizardLogTypeChosen;
extern std::array<std::string, 7> WizardLogTypeNames;
extern WizardList SettingsComputers;
extern std::string SettingsMaxSize;
extern std::string SettingsRetentionDays;
extern std::array<bool, 3> SettingsRetentionOption;
/// The audit wizard's second page has stored a choice; without one its run changes nothing.
extern bool AuditChoiceMade;

/// Empties the state at the start of a wizard; WizardCustomDomain and the two rapid
/// bundle numbers stay as they are.
void ResetWizardState();

/// One page of a wizard: its window caption, heading, help topics and neighbours
/// (empty for none).
struct WizardPageInfo {
  std::string_view name, caption, heading;
  std::int32_t help, f1;
  std::string_view back, next;
};
/// The 19 pages; nullptr for an unknown name.
const WizardPageInfo* FindWizardPage(std::string_view name);
const std::vector<WizardPageInfo>& WizardPages();

/// The log's name of type 1 to 6 ("Application" ... "File Replication Service").
std::string_view WizardLogName(std::int32_t logType);

// What each page's Next stores. Each returns the message that refuses the Next, or
// nullopt when the page may move on.

/// Step 1 of the add and log settings wizards: the six boxes (index 0 = Application),
/// the domain text and, for the add wizard, the template path chosen (nullopt: box
/// unchecked, the stored path stays).
std::optional<std::string> StoreDomainAndLogs(const std::array<bool, 6>& checked, std::string_view domain,
                                              const std::optional<std::string>& templatePath);
/// Step 1 of the edit wizard: the log type 1 to 6 and the main window's domain; refused
/// when the domain has no registered computer for it.
std::optional<std::string> StoreEditLogType(platform::ado::Connection& connection, std::int32_t logType,
                                            std::string_view domain, const std::optional<std::string>& templatePath);
/// A computer page: the names of the included list, in order, into list (one of
/// WizardComputers, SettingsComputers, AuditComputers); a name is kept once (case ignored).
std::optional<std::string> StoreComputers(WizardList& list, const std::vector<std::string>& names);
/// An alarm page: ignore (step 3) or watch (step 4) items.
std::optional<std::string> StoreAlarmSelection(bool watch, const std::vector<std::string>& alarms,
                                               const std::vector<std::string>& bundles);
/// The notification page.
std::optional<std::string> StoreNotifications(const std::vector<std::string>& names);
/// Step 3 of the log settings wizard: size text, retention option 0 to 2, days text.
void StoreLogSettings(std::string_view sizeKb, int option, std::string_view days);
/// Step 2 of the audit wizard: enable (nullopt: neither option chosen) and the boxes.
/// Neither option chosen is refused with kNoAuditChoiceText (and nothing is stored):
/// the run would change no computer.
std::optional<std::string> StoreAuditChoice(std::optional<bool> enable,
                                            const std::array<std::array<bool, 2>, 9>& boxes);

/// The computers of domain registered for logType and not marked for deletion, in the
/// database's order; the count of them is what the edit wizard's step 1 checks.
std::vector<std::string> RegisteredComputers(platform::ado::Connection& connection, std::string_view domain,
                                             std::int32_t logType);

/// The message texts of the pages.
inline constexpr std::string_view kNoLogText =
    "You must check one or more logs to continue the wizard.  Please choose a log before pressing 'Next.'";
inline constexpr std::string_view kNoComputerText = "You must select one or more computers before continuing.";
inline constexpr std::string_view kNoAlarmText =
    "You must select at least one alarm to associate with the logs you have selected.";
inline constexpr std::string_view kNoNotificationText =
    "You must select at least one notification to associate with the logs you have selected.";
inline constexpr std::string_view kNoAuditChoiceText =
    "You must choose whether to enable or disable auditing before continuing.";
inline constexpr std::string_view kNoRegisteredText =
    "There were no computers detected for the log type you selected!  Please choose a different log type and try "
    "again.";

}  // namespace vardel
