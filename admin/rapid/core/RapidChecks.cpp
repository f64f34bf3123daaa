// The seven checks of a rapid configuration's choices.
#include "admin/rapid/core/RapidChecks.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vardel {
namespace {

// Compares byte by byte after std::tolower, so "Main" and "MAIN" match but strings of different
// lengths never do; the cast to unsigned char keeps a negative char out of tolower.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The checks run in their numbered order and only the first failure is returned, so a user with
// nothing chosen at all hears only about computers.
std::optional<RapidRefusal> ValidateRapidChoices(const RapidChoiceCounts& c) {
  if (c.computers == 0)
    return RapidRefusal{1, "You must select one or more computers before continuing.", RapidFocus::Computers};
  if (c.logs == 0) return RapidRefusal{2, "You must select one or more log types before continuing.", RapidFocus::Logs};
  if (c.notifications == 0)
    return RapidRefusal{3, "You must select one or more notifications before continuing.", RapidFocus::Notifications};
  // Check 4 fails in both directions: the Security log checked with 0 security alarms, or security
  // alarms checked (say 2) without the Security log.
  if (c.securityLog != (c.securityAlarms > 0))
    return RapidRefusal{4,
                        "If you are monitoring the security log, you must select one or more security events to "
                        "monitor.  Likewise, if you have selected security events to monitor, you must also select "
                        "the security log type.",
                        RapidFocus::Alarms};
  // Reached only once check 4 holds, so 0 here means neither list has a checked alarm.
  if (c.securityAlarms + c.otherAlarms == 0)
    return RapidRefusal{5, "You must select one or more events to monitor before continuing.", RapidFocus::Alarms};
  // The name is not trimmed, so a name of a single space passes this check.
  if (c.name.empty()) return RapidRefusal{6, "You must enter a name for this rapid configuration.", RapidFocus::Name};
  // Only a new configuration is compared with the saved names; an opened one keeps its own name.
  // The comparison ignores case, so "Servers" is refused when "servers" is saved.
  if (c.isNew && std::any_of(c.savedNames.begin(), c.savedNames.end(),
                             [&](const std::string& saved) { return SameIgnoringCase(saved, c.name); }))
    return RapidRefusal{7,
                        "The name you have selected for this new rapid configuration is already in use by an existing "
                        "configuration.  Please change the name and try again.",
                        RapidFocus::Name};
  return std::nullopt;
}

// A name holding any of backslash, slash, colon, star, question mark, angle brackets, bar,
// ampersand or double quote is refused.
bool RefusedNameCharacter(char c) { return std::string_view("\\/:*?<>|&\"").find(c) != std::string_view::npos; }

// Lines are joined with "\r\n", and each removed log goes on its own line indented by four spaces.
std::string RapidConfirmationText(const std::vector<std::string>& removals, bool serviceInstalled) {
  std::string text =
      "Are you sure you want to begin this configuration?\r\n\r\nIf you are utilizing Ignore Events as part of your "
      "monitoring strategy, use the 'Adjust Settings for Currently Monitored Logs' wizard from the Tools Menu "
      "instead.  Otherwise, any associated Ignore Events will be removed once the Rapid Configuration process "
      "completes.";
  if (!removals.empty()) {
    text += "\r\n\r\nThese watched logs of the computers you selected are not part of this configuration and will "
            "no longer be monitored:";
    for (const std::string& log : removals) text += "\r\n    " + log;
  }
  if (serviceInstalled)
    text += "\r\n\r\nThe Vardel Service will be stopped and started again, so that it monitors the new "
            "configuration.";
  return text;
}

std::string RapidSuccessText(const std::string& name, bool securityAlarms, bool otherAlarms) {
  std::string text = "Your rapid configuration has been applied successfully.\r\n";
  if (securityAlarms)
    text += "\r\nThe security log events you are monitoring have been grouped together in the " + name +
            "_SecurityAlarms group.";
  if (otherAlarms)
    text += "\r\nThe other log events you are monitoring have been grouped together in the " + name + "_OtherAlarms group.";
  // The closing hint says "either" when both bundles hold alarms and "this" when just one does;
  // with no alarms it is left out.
  if (securityAlarms || otherAlarms)
    text += "\r\nTo adjust the events being monitored in " + std::string(securityAlarms && otherAlarms ? "either" : "this") +
            " group, select Edit->Define Alarm Bundles or re-run the Rapid Configuration Tool.";
  text += "\r\n\r\nFor more granular control, use the 'Setup Monitoring for Multiple Computers at Once' or the "
          "'Adjust Settings for Currently Monitored Logs' wizards under the Tools menu.";
  return text;
}

}  // namespace vardel
