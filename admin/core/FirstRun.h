// The configuration program's first-run state and the event source it registers for the
// service, the engines and the messaging library.
#pragma once

#include <filesystem>
#include <string_view>

#include "config/Reghack.h"

namespace vardel {

/// The event source's key below HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kServiceEventSourceKey =
    "System\\CurrentControlSet\\Services\\EventLog\\Application\\Vardel Service";

/// Registers the event source "Vardel Service" in the local Application log: creates its
/// key when its "EventMessageFile" is empty, then writes "EventMessageFile" (REG_SZ), the
/// service's message file vardelkeeper.exe in programFolder (the folder of the programs,
/// where the build and the installation place it), and "TypesSupported" = 7 (REG_DWORD).
/// The value is the same text the installation writes, so both agree. Registry failures
/// are passed over.
void RegisterServiceEventSource(Reghack& registry, const std::filesystem::path& programFolder);

/// True when the setting Created reads "1": the first-run set-up is done.
bool FirstRunDone(Reghack& registry);

}  // namespace vardel
