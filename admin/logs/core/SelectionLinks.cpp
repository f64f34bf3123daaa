// The selection trees' nodes as registration links.
#include "admin/logs/core/SelectionLinks.h"

#include "admin/alarms/core/AlarmCatalogue.h"
#include "admin/alarms/core/CatalogueKeys.h"

namespace vardel {

// Appends to alarms and bundles without clearing them. It stops at the first node it cannot
// resolve and returns that node's text with the refusal, so nodes read before it stay appended. A
// default result means success, which LinksOf tests with !.
RegistrationResult ReadSelection(platform::ado::Connection& connection, const std::vector<SelectionNode>& nodes,
                                 std::vector<std::int32_t>& alarms, std::vector<std::int32_t>& bundles) {
  for (const SelectionNode& node : nodes) {
    if (IsBundleSelectionKey(node.key)) {
      const std::optional<int> index = WholeNumber(BundleIndexOfSelectionKey(node.key));
      // A bundle key whose Index part is not a whole number refuses as UnknownBundle.
      if (!index) return {RegistrationRefusal::UnknownBundle, {}, node.text};
      bundles.push_back(*index);
    } else if (auto id = AlarmIdOf(connection, node.text, CategoryIndexOfSelectionKey(node.key))) {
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
  // Notification names are copied as given; only the two selections are resolved here.
  links->notifications = notifications;
  return {};
}

}  // namespace vardel
