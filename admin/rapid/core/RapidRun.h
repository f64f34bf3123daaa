// Applying a rapid configuration: its two alarm bundles filled, the chosen computers'
// registrations replaced through the registration writer (one transaction per
// computer), the template saved, and the monitoring service restarted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "admin/rapid/core/RapidTemplate.h"
#include "config/Reghack.h"
#include "platform/ado/Connection.h"
#include "platform/com/Com.h"

namespace vardel {

/// What a run applies.
struct RapidRunInput {
  std::string name;        ///< the name box: names the bundles and the template file
  std::string configName;  ///< the configuration as it was opened; empty for a new one
  RapidTemplate choices;   ///< domain, checked computers, logs, notifications, alarms, basic choices
};

/// What a run works with.
struct RapidRunServices {
  platform::ado::Connection& connection;
  Reghack& registry;
  platform::ComPtr<platform::IDispatch> netApi;         ///< tells a computer's Windows version
  platform::ComPtr<platform::IDispatch> channelReader;  ///< reads Vista-format logs
  bool isVistaHost = false;
  /// Shown before each step: a text, the progress value and its maximum.
  std::function<void(const std::string& text, int value, int maximum)> progress;
};

struct RapidRunResult {
  bool applied = false;  ///< false: failure tells why; earlier computers stay applied
  std::string failure;
  int progressMaximum = 0;  ///< checked logs times computers
  std::int32_t securityBundleId = 0;
  std::int32_t otherBundleId = 0;
  bool vistaTargetSkipped = false;  ///< a Vista-format computer kept its registrations
  bool templateSaved = false;
  std::string serviceProblem;  ///< empty when the service was stopped and started again
};

/// The names of a configuration's two bundles.
std::string SecurityBundleName(const std::string& name);
std::string OtherBundleName(const std::string& name);

/// The bundle called name, created when there is none; 0 when it can neither be found
/// nor created.
std::int32_t FindOrCreateBundle(platform::ado::Connection& connection, const std::string& name);

/// The watched logs that a run of choices removes: every log registered for a chosen
/// computer, in any domain, that the configuration does not register again, as
/// "<computer>: <log> (<domain>)".
std::vector<std::string> RapidRemovals(platform::ado::Connection& connection, const RapidTemplate& choices);

/// Runs the whole configuration. It refuses, changing nothing, when a bundle of the
/// configuration's names exists that the saved template of its name does not own.
/// Computers are taken once each (names compare without regard to case). A computer
/// running Windows Vista or later, configured from an older
/// computer, keeps its registrations untouched. Any other chosen computer loses every
/// registration it had, in every domain, and gets one per checked log under the
/// configuration's domain, linked to the checked notifications and to the security
/// bundle (Security log) or the other bundle; while the service runs, removed rows are
/// marked for it to delete in its pass.
RapidRunResult ApplyRapidConfiguration(const RapidRunInput& input, RapidRunServices& services);

}  // namespace vardel
