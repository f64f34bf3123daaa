// A syslog device as the relay accepts it: the checks every program applies before it
// registers one, and the fields of its address as the configuration program edits them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vardel {

/// What the relay reads from the device files: names of at most 99 bytes and at most
/// 50000 devices; a file that breaks either is refused whole.
inline constexpr std::size_t kMaxDeviceNameBytes = 99;
inline constexpr std::size_t kMaxDevices = 50000;

/// Why a device is refused.
enum class DeviceCheck { Ok, NoName, InvalidAddress, Loopback, NameTooLong };

/// The checks, in order: an empty name; an address field that is not one to three digits
/// 0-9 (so signs, blanks, decimal points, exponents and hexadecimal are refused: the
/// address file could not hold them); a field above 255; the loopback address 127.0.0.1
/// in any spelling (127.000.0.01); and last a name over 99 bytes, which the relay would
/// refuse together with every other device. A leading zero is decimal ("010" is 10); a
/// name of blanks is a name.
DeviceCheck ValidateDevice(std::string_view name, const std::array<std::string, 4>& fields);

/// The message for a refusal; empty for Ok.
std::string DeviceCheckMessage(DeviceCheck check);

/// The address text stored for four fields: joined with ".", as typed.
std::string JoinAddressFields(const std::array<std::string, 4>& fields);
/// The four fields of a stored address, split at its first three dots; fields past the
/// last dot are empty, and a fourth dot stays in the fourth field.
std::array<std::string, 4> SplitAddressFields(std::string_view address);

}  // namespace vardel
