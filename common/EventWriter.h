// Writes the unattended programs' reports into the local Application log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vardel {

/// The event source under which the service, the engines and the messaging library report.
inline constexpr std::string_view kVardelServiceSource = "Vardel Service";
/// The message file registered for that source, beside the service program: a resource
/// image named after the service program, whose message 1 is "%1" and two blanks and a
/// line end, so that a viewer shows the insertion string as the whole description.
inline constexpr std::string_view kVardelServiceMessageFile = "vardelkeeper.exe";

class EventWriter {
 public:
  /// Writes one record under YourAppName (the program's own name when empty) into the
  /// local Application log: event ID 1, category 0, no user, MessageString as its one
  /// insertion string. TypeOfEvent 1 error, 2 warning, 3 information; any other value
  /// writes nothing. Returns 1 when the record was written, else 0.
  std::int16_t WriteEvent(const std::string& MessageString, const std::int16_t& TypeOfEvent,
                          const std::string& YourAppName = {});
};

/// Registers "Vardel Service" in the local computer's Application log with the message
/// file kVardelServiceMessageFile in programFolder (a Windows or Linux folder path) and
/// TypesSupported 7. Returns the registry status (ERROR_SUCCESS = 0).
long RegisterVardelServiceSource(std::string_view programFolder);

}  // namespace vardel
