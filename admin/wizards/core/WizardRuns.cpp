// The four wizard runs over the registration writer, the log limits and the audit
// policy writes; every unit is reported with what really happened to it.
#include "admin/wizards/core/WizardRuns.h"

#include <algorithm>
#include <charconv>

#include "admin/alarms/core/AlarmCatalogue.h"
#include "admin/core/Domains.h"
#include "admin/core/modMain.h"
#include "admin/logs/core/AuditPolicy.h"
#include "admin/logs/core/FirstBookmark.h"
#include "admin/logs/core/LogLimits.h"
#include "admin/logs/core/LogRegistration.h"
#include "admin/wizards/core/modWizard.h"
#include "config/Settings.h"
#include "platform/ado/Recordset.h"
#include "platform/com/HResult.h"

namespace vardel {

namespace {

using platform::ado::Value;

// A collection no page has stored yet (nullopt) reads as an empty list, so a run over it has no
// units. The function-local static gives a reference that stays valid after the call returns.
const std::vector<std::string>& Items(const WizardList& list) {
  static const std::vector<std::string> none;
  return list ? *list : none;
}

// Accepts only text that is entirely one int32, parsed by from_chars. "64" gives 64. "64 KB", "",
// " 64" and a value outside int32 give nullopt, because the parse stops early, finds no digits or
// reports an error.
std::optional<std::int32_t> Number(std::string_view text) {
  std::int32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The AlarmID of a wizard alarm item "<name>|<category index>"; nullopt when no alarm
// of that name and category exists any more.
std::optional<std::int32_t> AlarmIdOfItem(platform::ado::Connection& connection, const std::string& item) {
  // Splits at the first '|': "Disk full|2" looks up name "Disk full" in category "2". An item with
  // no bar is treated as an alarm that does not exist.
  const std::size_t bar = item.find('|');
  if (bar == std::string::npos) return std::nullopt;
  return AlarmIdOf(connection, item.substr(0, bar), item.substr(bar + 1));
}

// The chosen links as identities; the text of what is missing in *missing.
std::optional<LogLinks> ChosenLinks(platform::ado::Connection& connection, std::string* missing) {
  // All or nothing: the first alarm that cannot be found, or the first bundle that is not a
  // number, ends the whole resolution. No log then gets a partial set of links. Watched items are
  // resolved before ignored ones.
  LogLinks links;
  for (const auto& [items, ids] : {std::pair{&WizardAlarms, &links.watchedAlarms},
                                   std::pair{&WizardDenyAlarms, &links.ignoredAlarms}})
    for (const std::string& item : Items(*items)) {
      std::optional<std::int32_t> id = AlarmIdOfItem(connection, item);
      if (!id) {
        *missing = "The alarm \"" + item.substr(0, item.find('|')) + "\" no longer exists; nothing was changed.";
        return std::nullopt;
      }
      ids->push_back(*id);
    }
  for (const auto& [items, ids] : {std::pair{&WizardAlarmGroups, &links.watchedBundles},
                                   std::pair{&WizardDenyAlarmGroups, &links.ignoredBundles}})
    for (const std::string& item : Items(*items)) {
      std::optional<std::int32_t> id = Number(item);
      if (!id) {
        *missing = "The alarm bundle " + item + " is not a bundle number; nothing was changed.";
        return std::nullopt;
      }
      ids->push_back(*id);
    }
  // Notifications go on as the stored names. They are not checked against the database here.
  links.notifications = Items(WizardNotifications);
  return links;
}

// An empty OutcomeReport (the default {}) is skipped. The outcome is returned so the caller can
// store it after it has been reported.
WizardOutcome Report(const OutcomeReport& report, WizardOutcome outcome) {
  if (report) report(outcome);
  return outcome;
}

}  // namespace

std::vector<WizardOutcome> RunAddWizard(platform::ado::Connection& connection, Reghack& registry,
                                        const platform::ComPtr<platform::IDispatch>& netApi,
                                        const platform::ComPtr<platform::IDispatch>& channelReader, bool isVistaHost,
                                        const OutcomeReport& report) {
  // Links and the PriorRecordLimit setting (1000 when unset) are read once for the whole run. The
  // limit only feeds the notice for a computer that could not be reached.
  std::vector<WizardOutcome> outcomes;
  std::string missing;
  const std::optional<LogLinks> links = ChosenLinks(connection, &missing);
  const std::int32_t limit = Settings(registry).Number("PriorRecordLimit").value_or(1000);
  // Units run computer by computer, then log type 1 to 6. For example, 3 computers with
  // Application and Security chosen give 6 outcomes, both logs of the first computer first.
  for (const std::string& computer : Items(WizardComputers)) {
    for (std::int32_t t = 1; t <= 6; ++t) {
      if (!WizardLogTypeChosen[static_cast<std::size_t>(t)]) continue;
      // The code starts at 4, so every branch that does not set it reports a failure.
      WizardOutcome o{computer, t, std::string(WizardLogName(t)), 4, {}};
      const std::string idName = RegistrationIdName(computer, t);
      // This check comes before the links check. A log already registered in the domain reports
      // code 1 even when the chosen links could not be resolved.
      if (ReadLogRegistration(connection, idName, WizardDomain)) {
        o.code = 1;
        o.status = kAlreadyRegistered;
      } else if (!links) {
        o.status = missing;
      } else if (const FirstScanPlan plan = PlanFirstScan(computer, o.log, netApi, isVistaHost, channelReader, false);
                 plan.refused) {
        o.status = std::string(kVistaFromLegacyHostText);
      } else {
        LogRegistration r;
        r.computerName = computer;
        r.logType = t;
        r.domain = WizardDomain;
        r.bookmark = plan.bookmark;
        r.links = *links;
        RegistrationResult result = RegisterWatchedLog(connection, r, registry);
        if (result) {
          o.code = 0;
          // The plain "registered" text is used only when the first scan reached the computer.
          // Otherwise the status explains what the first scan will do, using limit.
          o.status = plan.reached ? std::string(kRegistered) : UnreachedNotice(plan, computer, o.log, limit);
        } else if (result.refusal == RegistrationRefusal::AlreadyWatched) {
          o.code = 1;
          o.status = kAlreadyRegistered;
        } else {
          o.status = RefusalText(result, o.log, computer);
        }
      }
      outcomes.push_back(Report(report, std::move(o)));
    }
  }
  return outcomes;
}

std::vector<WizardOutcome> RunEditWizard(platform::ado::Connection& connection, Reghack& registry,
                                         const OutcomeReport& report) {
  std::vector<WizardOutcome> outcomes;
  std::string missing;
  const std::optional<LogLinks> links = ChosenLinks(connection, &missing);
  for (const std::string& computer : Items(WizardComputers)) {
    // Each computer gives one unit for the single WizardLogType. The code stays 4 when the links
    // could not be resolved.
    WizardOutcome o{computer, WizardLogType, std::string(WizardLogName(WizardLogType)), 4, {}};
    if (!links) {
      o.status = missing;
    } else {
      RegistrationResult result =
          RewriteLogLinks(connection, RegistrationIdName(computer, WizardLogType), WizardDomain, *links, registry);
      o.code = result ? 0 : 4;
      o.status = result ? "re-linked" : RefusalText(result, o.log, computer);
    }
    outcomes.push_back(Report(report, std::move(o)));
  }
  return outcomes;
}

std::vector<WizardOutcome> RunLogSettingsWizard(const OutcomeReport& report) {
  std::vector<WizardOutcome> outcomes;
  LogLimits limits;
  std::string invalid;
  // The size and retention are checked once, before any computer is touched. An invalid value
  // makes every unit report code 1 with the same message, and nothing is written.
  const std::optional<std::int32_t> size = Number(SettingsMaxSize);
  if (!size || *size < static_cast<std::int32_t>(kMinLogSizeKb) || *size > static_cast<std::int32_t>(kMaxLogSizeKb))
    invalid = "The size " + SettingsMaxSize + " KB is not between 64 and 4194240 KB; nothing was written.";
  else
    limits.sizeKb = static_cast<std::uint32_t>(*size) / 64 * 64;
  // The first set option wins. When all three are false, the retention is NeverOverwrite.
  limits.retention = SettingsRetentionOption[0]   ? LogRetention::OverwriteAsNeeded
                     : SettingsRetentionOption[1] ? LogRetention::ByAge
                                                  : LogRetention::NeverOverwrite;
  // Days are checked only for retention by age. An invalid days text replaces any size message
  // already in invalid.
  if (limits.retention == LogRetention::ByAge) {
    const std::optional<std::int32_t> days = Number(SettingsRetentionDays);
    if (!days || *days < 1 || *days > 365)
      invalid = "The retention of " + SettingsRetentionDays + " days is not between 1 and 365; nothing was written.";
    else
      limits.days = static_cast<std::uint32_t>(*days);
  }
  for (const std::string& computer : Items(SettingsComputers))
    for (std::int32_t t = 1; t <= 6; ++t) {
      if (!WizardLogTypeChosen[static_cast<std::size_t>(t)]) continue;
      // The log's name comes from WizardLogTypeNames, which step 1 fills for each checked type.
      // The outcome starts at code 1, with status set to the validation message or empty.
      WizardOutcome o{computer, t, WizardLogTypeNames[static_cast<std::size_t>(t)], 1, invalid};
      std::string failure;
      if (invalid.empty() && WriteLogLimits(computer, o.log, limits, &failure)) {
        o.code = 0;
        o.status = "applied";
      } else if (invalid.empty()) {
        // This is the reason WriteLogLimits put into failure.
        o.status = failure;
      }
      outcomes.push_back(Report(report, std::move(o)));
    }
  return outcomes;
}

std::vector<WizardOutcome> RunAuditWizard(const platform::ComPtr<platform::IDispatch>& netApi,
                                          const OutcomeReport& report) {
  std::vector<WizardOutcome> outcomes;
  // With no stored choice the run returns no outcome at all, rather than one failure per computer.
  if (!AuditChoiceMade) return outcomes;
  AuditPolicy wanted;
  wanted.auditingOn = AuditEnable;
  for (std::size_t i = 0; i < kAuditCategories; ++i) {
    wanted.success[i] = AuditOptions[i][0] == 1;
    wanted.failure[i] = AuditOptions[i][1] == 1;
  }
  for (const std::string& computer : Items(AuditComputers)) {
    WizardOutcome o{computer, 0, {}, 1, {}};
    bool previousOn = false;
    AuditPolicyWords previous{};
    // The current policy is read first because WriteAuditPolicy is given it. A computer whose
    // policy cannot be read is left untouched.
    if (!ReadAuditPolicy(netApi, computer, &previousOn, &previous)) {
      o.status = "The audit policy of " + computer + " could not be read; nothing was changed.";
    } else {
      const std::int32_t major = TargetMajorVersion(netApi, computer);
      // The third field is set when the computer's major version is 5 or more.
      const AuditTarget target{computer, false, major >= 5};
      const AuditWrite written =
          WriteAuditPolicy(netApi, target, wanted, previousOn, previous, AuditPacking::OptionFlags);
      o.code = written == AuditWrite::Written ? 0 : 1;
      o.status = written == AuditWrite::Written ? "applied" : AuditWriteText(written, computer);
    }
    outcomes.push_back(Report(report, std::move(o)));
  }
  return outcomes;
}

std::string RunDoneText(std::string_view page, const std::vector<WizardOutcome>& outcomes) {
  // Only code 0 counts as done: 5 outcomes with 4 at code 0 read "4 of 5".
  const std::size_t done = static_cast<std::size_t>(
      std::count_if(outcomes.begin(), outcomes.end(), [](const WizardOutcome& o) { return o.code == 0; }));
  const std::string of = std::to_string(done) + " of " + std::to_string(outcomes.size());
  if (page == "frmBatchLogAdd6") return "Finished ... " + of + " logs are now watched by Vardel.";
  if (page == "frmBatchLogEdit6")
    return "Finished ... the alarms and notifications of " + of + " logs were replaced.";
  if (page == "frmBatchSettings4") return "Finished ... the log settings were applied to " + of + " logs.";
  // Any page name other than the three above gets the audit text.
  return "Finished ... the audit policy was applied to " + of + " computers.";
}

}  // namespace vardel
