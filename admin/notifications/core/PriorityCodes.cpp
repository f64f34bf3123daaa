// Reading a priority text as the builder opens on it.
#include "admin/notifications/core/PriorityCodes.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vardel {

std::pair<int, int> PriorityPositions(std::string_view text) {
  std::string copy(text);
  const char* begin = copy.c_str();
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  if (end == begin) return {0, 0};
  while (*end == ' ' || *end == '\t') ++end;
  // Hexadecimal, infinities and NaN are numbers to strtod but not to the builder.
  if (*end != '\0' || copy.find_first_of("xXnN") != std::string::npos) return {0, 0};
  if (!(value >= 0 && value <= 191)) return {0, 0};
  const int previous = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const int code = static_cast<int>(std::nearbyint(value));
  std::fesetround(previous);
  return {code / 8, code % 8};
}

}  // namespace vardel
