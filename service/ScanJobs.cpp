// Start positions of scan jobs.
#include "service/ScanJobs.h"

#include <algorithm>
#include <limits>

namespace vardel {

namespace {

// The tables compute in 64 bits (a bookmark near the 32-bit limit plus a count must not
// wrap) and hand the engines 32-bit fields, as the JobMessage carries them.
JobStart Start(std::int64_t field5, std::int64_t field6, std::int64_t passedOver) {
  auto clamp = [](std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
  };
  return {clamp(field5), clamp(field6), std::max<std::int64_t>(0, passedOver)};
}

}  // namespace

std::optional<JobStart> RecordCountStart(std::int32_t n32, std::int32_t L32, std::int32_t P32) {
  std::int64_t n = n32, L = L32, P = P32;
  if (n > L) {
    std::int64_t next = std::max<std::int64_t>(L + 1, 1);
    std::int64_t start = std::max(n - P, next);
    return Start(start, 1, start - next);
  }
  // Fewer records than the bookmark: the log was cleared, and all it holds is new.
  if (n < L) {
    std::int64_t start = std::max<std::int64_t>(n - P, 1);
    return Start(start, 1, start - 1);
  }
  return std::nullopt;
}

std::optional<JobStart> OrdinalStart(std::int32_t n32, std::int32_t o32, std::int32_t R32, std::int32_t L32,
                                     std::int32_t P32) {
  std::int64_t n = n32, o = o32, R = R32, L = L32, P = P32;
  std::int64_t w = o + n - 1;
  std::int64_t b = n + o - P;
  if (w > R) {
    // The last record read: R once the log is read by record numbers; L when the log has
    // begun to wrap since its last scan, which read it by positions (the same numbers
    // while the oldest record was 1).
    std::int64_t last = R > 1 ? R : L;
    if (last == w) return std::nullopt;
    // A bookmark past the newest record: the log was cleared since, all it holds is new.
    std::int64_t next = last < w ? std::max(last + 1, o) : o;
    std::int64_t start = std::max(b, next);
    return Start(n, start, start - next);
  }
  if (w < R) {
    std::int64_t start = std::max(b, o);
    return Start(n, start, start - o);
  }
  return std::nullopt;
}

std::optional<JobStart> ChannelStart(std::int32_t n32, std::int32_t o32, std::int32_t L32, std::int32_t P32) {
  std::int64_t n = n32, o = o32, L = L32, P = P32;
  std::int64_t w = o + n - 1;
  std::int64_t b = n + o - P;
  if (w < L && L - w > 3) {
    // Cleared or renumbered: all the log holds is new. It is read from position n - P
    // (counted from its oldest record, which is 1) at most back from the newest.
    std::int64_t start = o + std::max<std::int64_t>(n - P, 1) - 1;
    return Start(start, o, start - o);
  }
  if (w > L) {
    std::int64_t next = std::max(L + 1, o);
    std::int64_t start = std::max(b, next);
    return Start(start, o, start - next);
  }
  return std::nullopt;
}

std::string FormatCheckStamp(LocalTime when) { return FormatStamp(when); }

}  // namespace vardel
