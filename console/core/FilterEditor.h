// The suppression filter editor's rules: the filter it proposes for a message and what
// it refuses of the entries typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/core/SuppressionFilters.h"

namespace vardel {

/// The filter the editor proposes for a message it is quickly added from: the message's
/// source and event ID, the type its event's name begins with, and the name
/// "<source, cut to 22 characters when 23 or longer>_<event ID>".
SuppressionFilter QuickAddFilter(const CurrentMessage& message);

/// Where the editor puts the focus after a refusal.
enum class FilterEntryFocus { None, Name, EventID };
struct FilterEntryRefusal {
  std::string message;
  FilterEntryFocus focus = FilterEntryFocus::None;
  bool operator==(const FilterEntryRefusal&) const = default;
};
/// The refusal of the editor's entries on OK: the name typed, the names of the other
/// filters in the list (a name in use is refused, letter case ignored) and the event ID
/// typed; nullopt when they may be saved.
std::optional<FilterEntryRefusal> CheckFilterEntry(std::string_view name, const std::vector<std::string>& otherNames,
                                                   std::string_view eventId);
/// The event ID the editor saves for what was typed: -1 (any) for a blank box, else the
/// whole number; nullopt for a text that is none.
std::optional<std::int32_t> FilterEventIdOf(std::string_view typed);

}  // namespace vardel
