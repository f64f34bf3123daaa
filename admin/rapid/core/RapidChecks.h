// The checks a rapid configuration passes before it is applied, in the order the user
// is told about them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vardel {

/// What the checks read of the window's choices.
struct RapidChoiceCounts {
  int computers = 0;                    ///< checked computers
  int logs = 0;                         ///< checked log types
  int notifications = 0;                ///< checked notifications
  bool securityLog = false;             ///< the Security log is checked
  int securityAlarms = 0;               ///< checked alarm rows (never categories) of the Security list
  int otherAlarms = 0;                  ///< checked alarm rows of the other logs' list
  std::string name;                     ///< the name box as typed (not trimmed)
  bool isNew = false;                   ///< a new configuration
  std::vector<std::string> savedNames;  ///< the saved configurations
};

/// Where the focus goes after a refusal.
enum class RapidFocus { Computers, Logs, Notifications, Alarms, Name };

struct RapidRefusal {
  int check = 0;  ///< 1 to 7
  std::string message;
  RapidFocus focus = RapidFocus::Computers;
};

/// The first check that fails, or nullopt when all pass.
std::optional<RapidRefusal> ValidateRapidChoices(const RapidChoiceCounts& choices);

/// A typed character refused in a configuration name (it cannot stand in a file name).
bool RefusedNameCharacter(char c);

/// The question asked before a run: besides the ignored events it names the watched
/// logs the run removes (removals, as RapidRemovals gives them) and, when the service
/// is installed, that it stops and starts the service.
std::string RapidConfirmationText(const std::vector<std::string>& removals, bool serviceInstalled);

/// The message after a run of the configuration name: it names only the bundles that
/// hold alarms.
std::string RapidSuccessText(const std::string& name, bool securityAlarms, bool otherAlarms);

}  // namespace vardel
