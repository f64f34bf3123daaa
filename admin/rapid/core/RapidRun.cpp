// The rapid configuration run over the registration writer and the service control.
#include "admin/rapid/core/RapidRun.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "admin/core/Domains.h"
#include "admin/core/LogTypes.h"
#include "admin/core/ServiceControl.h"
#include "admin/core/modMain.h"
#include "admin/logs/core/FirstBookmark.h"
#include "admin/logs/core/LogRegistration.h"
#include "admin/rapid/core/RapidChecks.h"
#include "config/Stamps.h"
#include "platform/ado/Recordset.h"
#include "platform/com/HResult.h"

namespace vardel {
namespace {

using platform::ado::Connection;
using platform::ado::Recordset;
using platform::ado::Value;

// Used to compare computer names and domains without regard to case.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Gives 0 when the query cannot be opened or no row matches; with several rows of the same name
// the lowest Index wins. Callers read 0 as no bundle.
std::int32_t FindBundle(Connection& connection, const std::string& name) {
  Recordset rs;
  if (platform::FAILED(rs.Open("SELECT [Index] FROM AlarmGroups WHERE Name = ? ORDER BY [Index]", connection,
                               platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly,
                               std::vector<Value>{Value(name)})) ||
      rs.IsEOF())
    return 0;
  return static_cast<std::int32_t>(rs.Field("Index").Integer());
}

// The bundles' members become the checked alarms, both bundles together or neither.
bool RewriteRapidBundles(Connection& connection, std::int32_t security, std::int32_t other, const RapidTemplate& t) {
  // All deletes and inserts of both bundles sit in one transaction, so a failure leaves both
  // bundles as they were.
  if (platform::FAILED(connection.BeginTrans())) return false;
  bool ok = true;
  // Once ok is false the && skips every later Execute, so no statement is sent after the first
  // failure and the whole batch is rolled back.
  for (auto [bundle, alarms] : {std::pair{security, &t.securityAlarms}, std::pair{other, &t.otherAlarms}}) {
    ok = ok && platform::SUCCEEDED(connection.Execute("DELETE FROM AlarmsInGroups WHERE AlarmGroupID = ?",
                                                      std::vector<Value>{Value(bundle)}));
    for (std::int32_t alarm : *alarms)
      ok = ok &&
           platform::SUCCEEDED(connection.Execute("INSERT INTO AlarmsInGroups (AlarmID, AlarmGroupID) VALUES (?, ?)",
                                                  std::vector<Value>{Value(alarm), Value(bundle)}));
  }
  // A failed commit also ends in a rollback and false.
  if (ok && platform::SUCCEEDED(connection.CommitTrans())) return true;
  (void)connection.RollbackTrans();
  return false;
}

// The first of the configuration's bundles that exists without belonging to it: its
// members are the configuration's only when the saved template of its name filled it.
// Empty when both are free or the configuration's own.
std::string ForeignBundle(Connection& connection, const std::string& name) {
  // Without a saved template of this name the owned IDs stay 0, so any existing bundle of either
  // name counts as foreign.
  std::error_code ec;
  const auto path = RapidTemplatePath(name);
  const RapidTemplate saved = std::filesystem::is_regular_file(path, ec) ? ReadRapidTemplate(path) : RapidTemplate{};
  for (auto [bundle, owned] : {std::pair{SecurityBundleName(name), saved.securityBundleId},
                               std::pair{OtherBundleName(name), saved.otherBundleId}}) {
    const std::int32_t found = FindBundle(connection, bundle);
    // A missing bundle (0) is free; an existing one is the configuration's only when its Index
    // equals the ID in the template. Example: the template owns 12, the lookup finds 15, so the
    // bundle name is returned.
    if (found != 0 && found != owned) return bundle;
  }
  return {};
}

std::string ReplaceFailureText(const RegistrationResult& result, const std::string& computer) {
  // A database error names its number and description; any other refusal is worded by RefusalText
  // for this computer.
  if (result.refusal == RegistrationRefusal::DatabaseError)
    return "There was an error removing servers with a previous configuration.  The error returned was #" +
           std::to_string(result.error.number) + "\r\n" + result.error.description;
  return "The logs of " + computer + " could not be configured: " + RefusalText(result, "chosen", computer);
}

// Stops the service, waiting for the stopped state, and starts it again; the problem
// met, or empty.
std::string RestartService(const std::function<void(const std::string&)>& step) {
  step("Stopping the Vardel Service...");
  // The stop message is shown before the state is read; -1 stands for a service that is not
  // installed, and nothing is stopped then.
  if (ScmServiceState() == -1)
    return "The Vardel Service is not installed on this computer, so the new configuration is not being monitored.";
  if (!ScmStopServiceAndWait())
    return "The Vardel Service did not stop, so it could not be restarted with the new configuration.  Please restart "
           "it using the Services Control Panel Applet or MMC Services Snap-in.";
  step("Starting the Vardel Service...");
  if (ScmStartService() != 1)
    return "There was an error starting the Vardel Service; no log is monitored until it runs.  Please investigate "
           "this issue using the Services Control Panel Applet or MMC Services Snap-in.";
  // Empty text means the service stopped and started again.
  return {};
}

}  // namespace

std::string SecurityBundleName(const std::string& name) { return name + "_SecurityAlarms"; }
std::string OtherBundleName(const std::string& name) { return name + "_OtherAlarms"; }

std::int32_t FindOrCreateBundle(Connection& connection, const std::string& name) {
  // The bundle is looked up again after the insert to learn its Index; 0 when the insert fails or
  // the new row is not found.
  if (std::int32_t found = FindBundle(connection, name)) return found;
  if (platform::FAILED(
          connection.Execute("INSERT INTO AlarmGroups (Name) VALUES (?)", std::vector<Value>{Value(name)})))
    return 0;
  return FindBundle(connection, name);
}

std::vector<std::string> RapidRemovals(Connection& connection, const RapidTemplate& choices) {
  std::vector<std::string> removals;
  Recordset rs;
  if (platform::FAILED(rs.Open("SELECT ComputerName, LogType, Domain FROM RegisteredServers WHERE DeleteMe = 0 ORDER "
                               "BY ComputerName, LogType, Domain",
                               connection, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly)))
    return removals;
  // A query that cannot be opened gives no removals.
  for (; !rs.IsEOF(); (void)rs.MoveNext()) {
    const std::string computer = rs.Field("ComputerName").Text();
    const auto type = static_cast<std::int32_t>(rs.Field("LogType").Integer());
    const std::string domain = rs.Field("Domain").Text();
    if (std::none_of(choices.computers.begin(), choices.computers.end(),
                     [&](const std::string& c) { return Upper(c) == Upper(computer); }))
      continue;
    // A row is kept only when its domain matches the configuration's and its log type is 1 to 6
    // and checked. Example: a chosen computer's Security log registered in domain "A" while the
    // configuration uses "B" is listed even though Security is checked.
    const bool kept = Upper(domain) == Upper(choices.domainName) && type >= 1 && type <= 6 &&
                      choices.logs[static_cast<std::size_t>(type - 1)];
    if (kept) continue;
    const std::string_view name = LogNameOfType(type);
    // A type without a name is shown as "log <number>".
    const std::string log = name.empty() ? "log " + std::to_string(type) : std::string(name);
    removals.push_back(computer + ": " + log + " (" + domain + ")");
  }
  return removals;
}

RapidRunResult ApplyRapidConfiguration(const RapidRunInput& input, RapidRunServices& s) {
  RapidRunResult result;
  const RapidTemplate& t = input.choices;
  auto progress = [&](const std::string& text, int value) {
    if (s.progress) s.progress(text, value, result.progressMaximum);
  };
  std::vector<std::string> computers;
  // Duplicates differing only in case are dropped, keeping the first spelling.
  for (const std::string& c : t.computers)
    if (std::none_of(computers.begin(), computers.end(), [&](const std::string& k) { return Upper(k) == Upper(c); }))
      computers.push_back(c);
  const int logs = static_cast<int>(std::count(t.logs.begin(), t.logs.end(), true));
  // Example: 3 checked logs over 2 computers give a maximum of 6.
  result.progressMaximum = logs * static_cast<int>(computers.size());
  // The name becomes a file name; a pasted name could climb out of the templates' folder.
  if (input.name.empty() || std::any_of(input.name.begin(), input.name.end(), RefusedNameCharacter)) {
    result.failure = "The name " + input.name + " cannot be used as the name of a rapid configuration.";
    return result;
  }
  // A bundle of the same name (letter case aside) made by hand or left by another
  // configuration keeps its members: it is linked to logs of its own.
  if (const std::string foreign = ForeignBundle(s.connection, input.name); !foreign.empty()) {
    result.failure = "The alarm bundle " + foreign + " already exists and does not belong to the rapid configuration " +
                     input.name + ".  Please choose another name for this rapid configuration.";
    return result;
  }
  // The configuration's domain is set for the run and cleared once it succeeds.
  WizardDomain = t.domainName;
  progress("Preparing configuration...", 0);

  // Both bundles are found or created before either is rewritten, and the run stops before any
  // computer when one is missing.
  result.securityBundleId = FindOrCreateBundle(s.connection, SecurityBundleName(input.name));
  result.otherBundleId = FindOrCreateBundle(s.connection, OtherBundleName(input.name));
  if (result.securityBundleId == 0 || result.otherBundleId == 0 ||
      !RewriteRapidBundles(s.connection, result.securityBundleId, result.otherBundleId, t)) {
    result.failure = "The alarm bundles " + SecurityBundleName(input.name) + " and " + OtherBundleName(input.name) +
                     " could not be written (" + s.connection.LastError().description +
                     ").  No computer was configured.";
    return result;
  }

  // The service state is read once, before any computer, and the same answer is passed to every
  // replacement.
  const bool serviceNotStopped = ScmServiceState() == 1;
  int step = 0;
  for (const std::string& computer : computers) {
    const std::int32_t major = TargetMajorVersion(s.netApi, computer);
    std::vector<LogRegistration> registrations;
    bool skipped = false;
    for (std::int32_t type = 1; type <= 6; ++type) {
      if (!t.logs[static_cast<std::size_t>(type - 1)]) continue;
      // The step counts every checked log, skipped ones too, so progress still reaches the
      // maximum.
      progress("Configuring the " + LogNames[static_cast<std::size_t>(type - 1)] + " log on " + computer + "...",
               ++step);
      // After one log of a computer cannot be read, its remaining logs only advance the progress.
      if (skipped) continue;
      auto reading = ReadFirstBookmark(computer, LogNames[static_cast<std::size_t>(type - 1)], major, s.isVistaHost,
                                       s.channelReader);
      if (!reading) {
        // Its logs cannot be watched from here, so what it has stays as it is.
        skipped = result.vistaTargetSkipped = true;
        continue;
      }
      LogRegistration r;
      r.computerName = computer;
      r.logType = type;
      r.domain = t.domainName;
      r.bookmark = reading->bookmark;
      // Type 3 links to the security bundle; every other type links to the other bundle.
      r.links.watchedBundles = {type == 3 ? result.securityBundleId : result.otherBundleId};
      r.links.notifications = t.notifications;
      registrations.push_back(std::move(r));
    }
    if (skipped) continue;
    // One call replaces all of the computer's registrations; on failure the run stops and
    // computers handled earlier keep their new registrations.
    RegistrationResult replaced =
        ReplaceComputerRegistrations(s.connection, computer, registrations, serviceNotStopped, s.registry);
    if (!replaced) {
      result.failure = ReplaceFailureText(replaced, computer);
      return result;
    }
  }

  progress("Storing configuration...", result.progressMaximum);
  // The saved template holds the deduplicated computers and both bundle IDs, which later mark the
  // bundles as owned.
  RapidTemplate saved = t;
  saved.computers = computers;
  saved.securityBundleId = result.securityBundleId;
  saved.otherBundleId = result.otherBundleId;
  const auto path = RapidTemplatePath(input.name);
  result.templateSaved = WriteRapidTemplate(path, saved);
  // A renamed configuration moves to its new file; the old one goes only once the new
  // one is written.
  std::error_code ec;
  // The old file is removed only after the new one was written; equivalent keeps a rename that
  // resolves to the same file from deleting what was just written.
  if (result.templateSaved && !input.configName.empty()) {
    const auto old = RapidTemplatePath(input.configName);
    if (!std::filesystem::equivalent(old, path, ec)) std::filesystem::remove(old, ec);
  }
  StampConfigChange(s.registry);

  // The restart's step texts are shown at full progress.
  result.serviceProblem = RestartService([&](const std::string& text) { progress(text, result.progressMaximum); });
  WizardDomain.clear();
  // A run counts as applied even when the template was not saved or the service could not be
  // restarted; those are reported in their own fields.
  result.applied = true;
  return result;
}

}  // namespace vardel
