// Computer names from received texts.
#include "console/core/ComputerName.h"

#include <cctype>

namespace vardel {

// Cheap checks run first. Example: "PC-01.lan" passes, while "-x", ".lan" and "a..b" fail.
bool IsPlausibleComputerName(std::string_view name) {
  if (name.empty() || name.size() > 63 || name.front() == '-' || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

}  // namespace vardel
