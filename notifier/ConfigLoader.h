// Loads the notification engine's configuration cache from the configuration database.
#pragma once

#include <string>
#include <string_view>

#include "notifier/ConfigCache.h"

namespace vardel {

/// Opens the database at path (Jet 3.51, then 4.0), reads Alarms, CustomNotifications,
/// CustomNotsForNots and Notifications into cache and closes it again. A table that
/// stays locked is tried again every 100 ms, at most 202 times. False with the report
/// text in error (all failures here end the engine: fatal is set).
bool LoadConfigCache(std::string_view path, ConfigCache& cache, std::string& error, bool& fatal);

}  // namespace vardel
