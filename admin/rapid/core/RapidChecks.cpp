// The seven checks of a rapid configuration's choices.
#include "admin/rapid/core/RapidChecks.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vardel {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<RapidRefusal> ValidateRapidChoices(const RapidChoiceCounts& c) {
  if (c.computers == 0)
    return RapidRefusal{1, "You must select one or more computers before continuing.", RapidFocus::Computers};
  if (c.logs == 0) return RapidRefusal{2, "You must select one or more log types before continuing.", RapidFocus::Logs};
  if (c.notifications == 0)
    return RapidRefusal{3, "You must select one or more notifications before continuing.", RapidFocus::Notifications};
  if (c.securityLog != (c.securityAlarms > 0))
    return RapidRefusal{4,
                        "If you are monitoring the security log, you must select one or more security events to "
                        "monitor.  Likewise, if you have selected security events to monitor, you must also select "
                        "the security log type.",
                        RapidFocus::Alarms};
  if (c.securityAlarms + c.otherAlarms == 0)
    return RapidRefusal{5, "You must select one or more events to monitor before continuing.", RapidFocus::Alarms};
  if (c.name.empty()) return RapidRefusal{6, "You must enter a name for this rapid configuration.", RapidFocus::Name};
  if (c.isNew && std::any_of(c.savedNames.begin(), c.savedNames.end(),
                             [&](const std::string& saved) { return SameIgnoringCase(saved, c.name); }))
    return RapidRefusal{7,
                        "The name you have selected for this new rapid configuration is already in use by an existing "
                        "configuration.  Please change the name and try again.",
                        RapidFocus::Name};
  return std::nullopt;
}

bool RefusedNameCharacter(char c) { return std::string_view("\\/:*?<>|&\"").find(c) != std::string_view::npos; }

}  // namespace vardel
