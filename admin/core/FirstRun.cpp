// The first-run state and the service's event source.
#include "admin/core/FirstRun.h"

#include "common/EventWriter.h"
#include "config/Settings.h"

namespace vardel {

// The key is created only when the existing EventMessageFile value reads empty after DeNullString.
// Both values are written on every call either way, so each run rewrites the message file path
// from the current programFolder.
void RegisterServiceEventSource(Reghack& registry, const std::filesystem::path& programFolder) {
  if (Reghack::DeNullString(registry.GetKeyValue(kServiceEventSourceKey, "EventMessageFile")).empty())
    (void)registry.CreateNewKey(kServiceEventSourceKey, platform::HKEY_LOCAL_MACHINE);
  registry.SetKeyValue(kServiceEventSourceKey, "EventMessageFile",
                       (programFolder / kVardelServiceMessageFile).string(), platform::REG_SZ);
  registry.SetKeyValue(kServiceEventSourceKey, "TypesSupported", 7, platform::REG_DWORD);
}

// Only the exact text "1" counts as done; any other Created text means the first-run set-up still
// has to run.
bool FirstRunDone(Reghack& registry) { return Settings(registry).Text("Created") == "1"; }

}  // namespace vardel
