// Agent configuration files: the set-up of one computer, as the configuration database
// holds it, written as AgentConfigs\<computer>.ini for the remote agent "Vardel Agent",
// and the pass that writes the file for every agent computer and copies it into the
// agent's folder through that computer's administrative share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Reghack.h"
#include "platform/ado/Connection.h"

namespace vardel {

inline constexpr std::string_view kAgentServiceName = "Vardel Agent";
inline constexpr std::string_view kAgentKey = "Software\\QuillonSoft\\VardelAgent";
/// The name under which the agent finds its configuration in its folder.
inline constexpr std::string_view kAgentFileName = "VardelAgent.ini";

/// Tabs become "<TAB>", then carriage return with line feed "<CRLF>". (Every value of
/// the file then has each line break still in it, a lone one too, written "<CRLF>".)
std::string EncodeTabsAndLineBreaks(std::string_view text);

/// The section name of log type: its name and " Log" (" Log" alone for no known type).
std::string AgentLogSection(std::int32_t logType);

/// The local file of computer: AgentConfigs\<computer>.ini in the program folder.
std::filesystem::path AgentConfigPath(std::string_view computer);

/// Writes the file at path afresh, in one piece and mode 0600 from its creation (its
/// folder made when missing), with the computer's watched logs (logType 1 to 6: only that one; any other value: all) that
/// are not marked for deletion, each with its watched alarms (bundles expanded, each
/// once), notifications and ignored alarms, then the definitions of every alarm,
/// notification and custom message they name. A connection string keeps only its parts
/// known to carry no secret (platform::ado::WithoutSecrets). False when the file cannot
/// be written.
bool BuildAgentConfigFile(platform::ado::Connection& connection, std::string_view computer, std::int32_t logType,
                          const std::filesystem::path& path);

/// The agent computers: AgentMachines split at ",", pieces unchanged (empty when absent).
std::vector<std::string> LoadAgentMachines(Reghack& registry);

/// Whether computer's Service Control Manager knows the service "Vardel Agent".
bool IsAgentServiceInstalled(std::string_view computer);

/// Where the agent's file goes: "\\<computer>\<drive>$\<folder of AlarmHelperExe>\" and
/// the file name, when the agent's program path is a drive path of that computer whose
/// folder lies inside the computer's drives; nullopt otherwise.
std::optional<std::string> RemoteAgentFile(std::string_view computer, Reghack& registry);

/// The outcome of one agent computer.
enum class AgentSyncStatus {
  Success = 0,    ///< written and copied
  LocalFile = 1,  ///< the local file could not be made
  Structure = 2,  ///< the file could not be filled
  Remote = 3,     ///< the agent or its folder was not found, or the copy failed
};

struct AgentSyncRow {
  std::string computer;
  AgentSyncStatus status = AgentSyncStatus::Success;
  std::string detail;  ///< what the user is told on asking
};

/// The detail text of a status.
std::string AgentSyncStatusText(AgentSyncStatus status);

/// Writes and copies the file of one agent computer.
AgentSyncRow SyncAgentConfig(platform::ado::Connection& connection, Reghack& registry, const std::string& computer);

/// Every computer of AgentMachines in order; after each, done is called with its row.
std::vector<AgentSyncRow> SyncAllAgentConfigs(platform::ado::Connection& connection, Reghack& registry,
                                              const std::function<void(const AgentSyncRow&)>& done = {});

}  // namespace vardel
