// Start positions of scan jobs.
#include "service/ScanJobs.h"

#include <limits>

namespace vardel {

namespace {

// The tables compute in 64 bits (a bookmark near the 32-bit limit plus a count must not
// wrap) and hand the engines 32-bit fields, as the JobMessage carries them.
JobStart Start(std::int64_t field5, std::int64_t field6) {
  auto clamp = [](std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
  };
  return {clamp(field5), clamp(field6)};
}

}  // namespace

std::optional<JobStart> RecordCountStart(std::int32_t n32, std::int32_t L32, std::int32_t P32) {
  std::int64_t n = n32, L = L32, P = P32;
  if (n > L) return n - P > L ? Start(n - P, 1) : Start(L + 1, 1);
  if (n < L) return n - P > 0 ? Start(n - P, 1) : Start(1, 1);
  return std::nullopt;
}

std::optional<JobStart> OrdinalStart(std::int32_t n32, std::int32_t o32, std::int32_t R32, std::int32_t L32,
                                     std::int32_t P32) {
  std::int64_t n = n32, o = o32, R = R32, L = L32, P = P32;
  std::int64_t w = o + n - 1;
  std::int64_t b = n + o - P;
  if (w > R) {
    if (R > 1) return b > R ? Start(n, b) : Start(n, R + 1);
    // The log has begun to wrap since its last scan, which was in record-count mode.
    return o - P > 0 ? Start(n, b) : Start(n, L);
  }
  if (w < R) return b > 0 ? Start(n, b) : Start(n, o);
  return std::nullopt;
}

std::optional<JobStart> ChannelStart(std::int32_t n32, std::int32_t o32, std::int32_t L32, std::int32_t P32) {
  std::int64_t n = n32, o = o32, L = L32, P = P32;
  std::int64_t w = o + n - 1;
  std::int64_t b = n + o - P;
  if (w < L && L - w > 3) return n - P > 0 ? Start(n - P, o) : Start(1, o);
  if (w > L) return b > L ? Start(b, o) : Start(L + 1, o);
  return std::nullopt;
}

std::string BuildJobMessage(std::string_view idName, std::string_view domain, std::string_view computerName,
                            std::int32_t logType, const JobStart& start) {
  std::string text;
  text.append(idName).append("|").append(domain).append("|").append(computerName);
  text += "|" + std::to_string(logType) + "|" + std::to_string(start.Field5) + "|" + std::to_string(start.Field6);
  return text;
}

std::string FormatCheckStamp(LocalTime when) { return FormatStamp(when); }

}  // namespace vardel
