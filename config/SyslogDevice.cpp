// The checks of a syslog device and the fields of its address.
#include "config/SyslogDevice.h"

namespace vardel {

namespace {

// One to three digits, as the address boxes hold them; the value, or -1 for anything else.
int FieldValue(std::string_view field) {
  // More than three characters are refused even when the value would be small, so "0010" is no
  // field.
  if (field.empty() || field.size() > 3) return -1;
  int value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return -1;
    // At most three digits give at most 999, so this never overflows; the caller checks 255.
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

DeviceCheck ValidateDevice(std::string_view name, const std::array<std::string, 4>& fields) {
  // The order of the checks picks the message: an empty name with a bad address reports NoName.
  if (name.empty()) return DeviceCheck::NoName;
  std::array<int, 4> values{};
  for (std::size_t i = 0; i < 4; ++i) {
    values[i] = FieldValue(fields[i]);
    if (values[i] < 0 || values[i] > 255) return DeviceCheck::InvalidAddress;
  }
  if (values == std::array<int, 4>{127, 0, 0, 1}) return DeviceCheck::Loopback;
  // The length is in bytes of the text, not in characters.
  if (name.size() > kMaxDeviceNameBytes) return DeviceCheck::NameTooLong;
  return DeviceCheck::Ok;
}

std::string DeviceCheckMessage(DeviceCheck check) {
  switch (check) {
    case DeviceCheck::Ok:
      return {};
    case DeviceCheck::NoName:
      return "You must enter a device name to continue.";
    case DeviceCheck::InvalidAddress:
      return "You have entered an invalid IP address.  Please re-enter the address to continue";
    case DeviceCheck::Loopback:
      return "Vardel cannot register the loopback address as a syslog device.  If you want to receive syslog "
             "messages from the local machine, please enter its actual IP address.";
    case DeviceCheck::NameTooLong:
      return "The device name is too long.  The Syslog Bridge Service accepts device names of at most 99 bytes; "
             "please enter a shorter name to continue.";
  }
  // Reached only for a value outside the enumerators.
  return {};
}

std::string JoinAddressFields(const std::array<std::string, 4>& fields) {
  // Fields are kept as typed: "010" stays "010" in the stored address.
  return fields[0] + "." + fields[1] + "." + fields[2] + "." + fields[3];
}

std::array<std::string, 4> SplitAddressFields(std::string_view address) {
  std::array<std::string, 4> fields;
  // Only three splits are made: "10.0.1" gives {"10", "0", "1", ""}, and "1.2.3.4.5" leaves "4.5"
  // in the fourth field.
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = address.find('.');
    if (dot == std::string_view::npos) {
      fields[i] = std::string(address);
      return fields;
    }
    fields[i] = std::string(address.substr(0, dot));
    address.remove_prefix(dot + 1);
  }
  fields[3] = std::string(address);
  return fields;
}

}  // namespace vardel
