// What the relay makes of one syslog datagram: its category and its text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vardel {

inline constexpr std::uint32_t kRelayEventId = 205;
inline constexpr std::uint16_t kNoPriorityCategory = 23;

struct RelayedDatagram {
  std::int32_t category = kNoPriorityCategory;  // PRI + 10, or 23 without a PRI
  std::string text;                             // after the PRI, or the whole datagram
};

/// Splits off the priority prefix: "<" then ">" at most five characters later, the
/// number between read as atol reads it. A zero byte ends the datagram's text. Text that
/// is well-formed UTF-8 is taken as it is; any other is read byte for byte as
/// Windows-1252, as most network devices send it, so that no character is lost.
RelayedDatagram ParseSyslogDatagram(std::string_view datagram);

/// String 1 of the record: "<device> [<a.b.c.d>]".
std::string DeviceLabel(std::string_view deviceName, std::uint32_t address);

}  // namespace vardel
