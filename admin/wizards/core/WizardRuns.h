// The runs at the end of the four batch wizards: each works through its computers (and
// logs) one unit at a time and reports for each what really happened to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Reghack.h"
#include "platform/ado/Connection.h"
#include "platform/com/Com.h"

namespace vardel {

/// What one unit of a run (a computer, or a computer's log) came to.
struct WizardOutcome {
  std::string computer;
  std::int32_t logType = 0;  ///< 0 on the audit run
  std::string log;           ///< the log's name; empty on the audit run
  std::int32_t code = 0;     ///< the page's result code: 0 success, else an error
  std::string status;        ///< "registered", "already registered", "re-linked", "applied" or the real error
  bool operator==(const WizardOutcome&) const = default;
};

/// Called after each unit, before the next one starts.
using OutcomeReport = std::function<void(const WizardOutcome&)>;

inline constexpr std::string_view kRegistered = "registered";
inline constexpr std::string_view kAlreadyRegistered = "already registered";

/// Registers every chosen log type of every chosen computer of the wizard state with
/// the chosen links, each log in one transaction of the registration writer, beginning
/// as the watched-log dialog's registration does (PlanFirstScan). Codes: 0 registered
/// (status "registered", or the notice that the computer could not be reached now and
/// what its first scan will do), 1 already registered in the domain (left as it was), 4
/// not registered (a Vista-format log from a host older than Vista, a link that no
/// longer exists, a failing statement), with nothing of that log written.
std::vector<WizardOutcome> RunAddWizard(platform::ado::Connection& connection, Reghack& registry,
                                        const platform::ComPtr<platform::IDispatch>& netApi,
                                        const platform::ComPtr<platform::IDispatch>& channelReader, bool isVistaHost,
                                        const OutcomeReport& report = {});

/// Replaces the links of WizardLogType's log of each chosen computer by the chosen
/// ones, each log in one transaction: a failure leaves the log's old links in place.
/// Codes 0 re-linked, 4 not changed.
std::vector<WizardOutcome> RunEditWizard(platform::ado::Connection& connection, Reghack& registry,
                                         const OutcomeReport& report = {});

/// Writes the chosen size and retention to every chosen log of every computer of
/// SettingsComputers. Codes 0 applied, 1 not applied (with the reason).
std::vector<WizardOutcome> RunLogSettingsWizard(const OutcomeReport& report = {});

/// Gives every computer of AuditComputers the chosen audit policy; a computer whose
/// second write fails gets its earlier policy back. With no auditing option chosen it
/// changes nothing and returns no outcome. Codes 0 applied, 1 not applied.
std::vector<WizardOutcome> RunAuditWizard(const platform::ComPtr<platform::IDispatch>& netApi,
                                          const OutcomeReport& report = {});

/// What a results page says once its run is over: how many of the total units came
/// to what the wizard set out to do. page is the results page's name.
std::string RunDoneText(std::string_view page, const std::vector<WizardOutcome>& outcomes);

}  // namespace vardel
