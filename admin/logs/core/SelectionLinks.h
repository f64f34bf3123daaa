// What a selection tree of the watched-log dialog means for the registration: its top
// nodes, read by their keys, as the identities of single alarms and bundles.
#pragma once

#include <string>
#include <vector>

#include "admin/logs/core/LogRegistration.h"
#include "platform/ado/Connection.h"

namespace vardel {

/// One top-level node of a selection tree, as the window hands it over.
struct SelectionNode {
  std::string key;   ///< its selection key (admin/alarms/core/CatalogueKeys.h, log registration style)
  std::string text;  ///< the bundle's or the alarm's name
};

/// Reads the nodes in list order into alarms and bundles: a bundle by the Index in its
/// key, a single alarm by its name and the category Index after the key's fifth
/// character (members stand under their bundle and are linked through it). One that no
/// longer exists refuses as UnknownAlarm with its name; nothing is left out silently.
RegistrationResult ReadSelection(platform::ado::Connection& connection, const std::vector<SelectionNode>& nodes,
                                 std::vector<std::int32_t>& alarms, std::vector<std::int32_t>& bundles);

/// The links of the dialog's three lists: watched and ignored selections and the
/// associated notifications' names; the first refusal of ReadSelection otherwise.
RegistrationResult LinksOf(platform::ado::Connection& connection, const std::vector<SelectionNode>& watched,
                           const std::vector<SelectionNode>& ignored, const std::vector<std::string>& notifications,
                           LogLinks* links);

}  // namespace vardel
