// Local computer name and the "\\" prefix.
#include "admin/core/ComputerNames.h"

#include "platform/sysinfo/SysInfo.h"

namespace vardel {

// When GetComputerName fails the name stays empty and the result is just "\\". Otherwise at most
// 254 of the returned characters follow the prefix.
std::string LocalComputerName() {
  char buffer[255] = {};
  platform::DWORD size = sizeof buffer;
  std::string name;
  if (platform::GetComputerName(buffer, &size)) name.assign(buffer, size < 254 ? size : 254);
  return "\\\\" + name;
}

// Only one leading "\\" is removed, so "\\\\PC" gives "\\PC". A name such as "PC1" comes back
// unchanged.
std::string StripBackslashes(std::string_view name) {
  if (name.starts_with("\\\\")) name.remove_prefix(2);
  return std::string(name);
}

}  // namespace vardel
