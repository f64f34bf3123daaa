// The selection trees' nodes as registration links.
#include "admin/logs/core/SelectionLinks.h"

#include "admin/alarms/core/AlarmCatalogue.h"

namespace vardel {

RegistrationResult ReadSelection(platform::ado::Connection& connection, const std::vector<SelectionNode>& nodes,
                                 std::vector<std::int32_t>& alarms, std::vector<std::int32_t>& bundles) {
  for (const SelectionNode& node : nodes) {
    if (node.key.starts_with("GROUP_")) {
      const std::optional<int> index = WholeNumber(node.key.substr(6, node.key.find('_', 6) - 6));
      if (!index) return {RegistrationRefusal::UnknownBundle, {}, node.text};
      bundles.push_back(*index);
    } else if (auto id = AlarmIdOf(connection, node.text, node.key.size() > 5 ? node.key.substr(5) : std::string())) {
      alarms.push_back(*id);
    } else {
      return {RegistrationRefusal::UnknownAlarm, {}, node.text};
    }
  }
  return {};
}

RegistrationResult LinksOf(platform::ado::Connection& connection, const std::vector<SelectionNode>& watched,
                           const std::vector<SelectionNode>& ignored, const std::vector<std::string>& notifications,
                           LogLinks* links) {
  *links = {};
  if (RegistrationResult r = ReadSelection(connection, watched, links->watchedAlarms, links->watchedBundles); !r)
    return r;
  if (RegistrationResult r = ReadSelection(connection, ignored, links->ignoredAlarms, links->ignoredBundles); !r)
    return r;
  links->notifications = notifications;
  return {};
}

}  // namespace vardel
