#include "notifier/ThresholdAlarms.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

#include "platform/core/Text.h"
#include "platform/directory/LmServer.h"
#include "platform/sysinfo/SysInfo.h"

namespace vardel {
namespace {

namespace chr = std::chrono;

bool SameGroup(const AlarmRecord& a, const AlarmRecord& b) {
  return a.IDName == b.IDName && a.Domain == b.Domain && a.NotificationName == b.NotificationName &&
         a.AlarmID == b.AlarmID;
}

std::int64_t SecondsApart(LocalTime a, LocalTime b) {
  return std::abs(chr::duration_cast<chr::seconds>(a - b).count());
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string UncName(std::string_view computer) {
  if (computer.rfind("\\\\", 0) == 0) return std::string(computer);
  return "\\\\" + std::string(computer);
}

std::optional<LocalTime> RemoteTimeOfDay(std::string_view computer) {
  std::string name = UncName(computer);
  char local[256] = {};
  platform::DWORD size = sizeof local;
  if (platform::GetComputerName(local, &size) && SameNoCase(name, "\\\\" + std::string(local, size))) {
    return LocalNow();
  }
  platform::TimeOfDayInfo info;
  if (platform::NetRemoteTOD(name, &info) != platform::NERR_Success) return std::nullopt;
  LocalTime utc = MakeLocalTime(1970, 1, 1) + chr::seconds{info.tod_elapsedt};
  std::int32_t west = info.tod_timezone == -1 ? 0 : info.tod_timezone;
  return utc - chr::minutes{west};
}

ParseProblem ThresholdQueue::Add(std::string_view text, LocalTime arrived) {
  std::string clean;
  for (char c : text)
    if (c != '\0') clean += c;
  clean = std::string(platform::TrimBlanks(clean));
  Entry entry{clean, {}, arrived};
  ParseProblem problem = ParseQueueMessage(entry.text, entry.record);
  if (!problem) entries_.push_back(std::move(entry));
  return problem;
}

int ThresholdQueue::Process(const ConfigCache& cache, const ThresholdHooks& hooks, AlarmRecord& current) {
  int dispatches = 0;
  std::set<std::size_t> removal;
  // Texts of groups evaluated in this call: a group is looked at once, and every group
  // that holds a run is sent in the same evaluation.
  std::set<std::size_t> evaluated;
  const std::size_t n = entries_.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (evaluated.count(i) || removal.count(i)) continue;
    current = entries_[i].record;
    // The group in order of event time; equal times keep their order of arrival.
    std::vector<std::size_t> group;
    for (std::size_t j = 0; j < n; ++j)
      if (SameGroup(entries_[j].record, current)) group.push_back(j);
    std::stable_sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) {
      return entries_[a].record.EventTime < entries_[b].record.EventTime;
    });
    const std::size_t m = group.size();

    const CachedAlarm* alarm = cache.Alarm(current.AlarmID);
    if (alarm == nullptr || alarm->Name.empty()) {
      hooks.dispatch(current, kThresholdDeletedText);
      ++dispatches;
      removal.insert(i);
      if (!hooks.afterEntry()) break;
      continue;
    }
    // A count below 1 asks for no more than one event: every entry is a run of its own.
    const std::size_t c = static_cast<std::size_t>(std::max(alarm->ThresholdCount, 1));
    const std::int64_t w = alarm->ThresholdTimeout;

    // A clock that cannot be read is replaced by this computer's, so that a group of an
    // unreachable computer still ages out instead of growing for the whole run.
    LocalTime now = hooks.remoteTime(UncName(current.Computer)).value_or(hooks.localNow());

    if (m == 1 && c > 1) {
      if (SecondsApart(current.EventTime, now) > w) removal.insert(i);
      if (!hooks.afterEntry()) break;
      continue;
    }

    LocalTime cutoff = now - chr::seconds{w};
    if (m >= c) {
      std::size_t start = 0;
      while (start + c <= m) {
        LocalTime first = entries_[group[start]].record.EventTime;
        LocalTime last = entries_[group[start + c - 1]].record.EventTime;
        if (SecondsApart(last, first) <= w) {
          hooks.dispatch(current, kThresholdRunText);
          ++dispatches;
          cutoff = last;
          start += c;
        } else {
          ++start;
        }
      }
    }
    const LocalTime here = hooks.localNow();
    for (std::size_t j : group) {
      evaluated.insert(j);
      const Entry& entry = entries_[j];
      // A text dated ahead of the target's clock never falls behind the cut-off: it ages
      // by the time it arrived instead, so that such a group cannot stay for good.
      const bool aheadAndOld = entry.record.EventTime > now && here - entry.arrived > chr::seconds{w};
      if (entry.record.EventTime <= cutoff || aheadAndOld) removal.insert(j);
    }
    if (!hooks.afterEntry()) break;
  }

  if (!removal.empty()) {
    std::vector<Entry> kept;
    for (std::size_t j = 0; j < entries_.size(); ++j)
      if (!removal.count(j)) kept.push_back(std::move(entries_[j]));
    entries_ = std::move(kept);
  }
  return dispatches;
}

}  // namespace vardel
