/*
 * Throttles repeated notifications of the same alarm. Each alarm is keyed by its ID, computer
 * (case ignored), log type and a small index for its notification name. history_ holds the recent
 * sends of each key, and floodMode_ holds the keys now flooding, stamped with their end time. A
 * regular dispatch runs ExpireFloodEntries, NotificationIndex, CheckFloodLimit and IsInFloodMode
 * (Prepare runs all four), then asks ChannelAllowed for each method, then calls RecordFloodState.
 * The later steps read currentIndex_, limitReached_ and inFloodMode_ as the earlier ones left
 * them.
 */
#include "notifier/FloodControl.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace vardel {
namespace {

namespace chr = std::chrono;

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Notification names match ignoring case and spaces: "Disk Full" and "diskfull" both give
// "diskfull", and so the same index.
std::string NameKey(std::string_view name) {
  std::string key;
  for (char c : name)
    if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

// Reads currentIndex_, so NotificationIndex must already have run for this alarm's notification;
// otherwise the key carries the previous message's index.
FloodControl::Key FloodControl::KeyOf(const AlarmRecord& alarm) {
  return {alarm.AlarmID, alarm.Computer, currentIndex_, alarm.LogType};
}

bool FloodControl::Matches(const FloodEntry& entry, const Key& key) {
  return entry.AlarmID == key.alarmID && entry.NotificationIndex == key.notificationIndex &&
         entry.LogType == key.logType && SameNoCase(entry.Computer, key.computer);
}

void FloodControl::Free(FloodEntry& entry, LocalTime now) {
  // A free entry's stamp lies beyond any expiry check of this run.
  int year = int(chr::year_month_day{chr::floor<chr::days>(now)}.year());
  entry = FloodEntry{};
  entry.Stamp = MakeLocalTime(year + 1, 12, 31);
}

void FloodControl::ExpireFloodEntries(LocalTime now) {
  const auto window = chr::seconds{settings_.AlarmFloodWindow};
  // History entries go once they are at least a second older than the window. With a 60 s window,
  // a send stamped 10:00:00 is freed from 10:01:01 on.
  for (auto& entry : history_.entries)
    if (entry.AlarmID != -1 && now - window >= entry.Stamp + chr::seconds{1}) Free(entry, now);
  for (auto& entry : floodMode_.entries)
    if (entry.AlarmID != -1 && now >= entry.Stamp + chr::seconds{1}) Free(entry, now);
}

std::int16_t FloodControl::NotificationIndex(std::string_view notificationName) {
  std::string key = NameKey(notificationName);
  auto found = std::find(names_.begin(), names_.end(), key);
  if (found != names_.end()) {
    currentIndex_ = static_cast<std::int16_t>(found - names_.begin());
  } else {
    names_.push_back(key);
    currentIndex_ = static_cast<std::int16_t>(names_.size() - 1);
  }
  return currentIndex_;
}

void FloodControl::CheckFloodLimit(const AlarmRecord& alarm) {
  Key key = KeyOf(alarm);
  auto n = std::count_if(history_.entries.begin(), history_.entries.end(),
                         [&](const FloodEntry& e) { return Matches(e, key); });
  // The current message is not in the history yet, so it counts as one more: with a limit of 5,
  // four earlier sends within the window reach it.
  limitReached_ = n >= settings_.AlarmFloodLimit - 1;
}

bool FloodControl::IsInFloodMode(const AlarmRecord& alarm) {
  Key key = KeyOf(alarm);
  inFloodMode_ = std::any_of(floodMode_.entries.begin(), floodMode_.entries.end(),
                             [&](const FloodEntry& e) { return Matches(e, key); });
  return inFloodMode_;
}

void FloodControl::Prepare(const AlarmRecord& alarm, LocalTime now) {
  ExpireFloodEntries(now);
  NotificationIndex(alarm.NotificationName);
  CheckFloodLimit(alarm);
  IsInFloodMode(alarm);
}

bool FloodControl::ChannelAllowed(std::int32_t methodBit) const {
  if (!settings_.UseFloodControl || !inFloodMode_) return true;
  // In flood mode only the bits set in FloodControlMask are held back: with mask 3, e-mail and
  // pager stop while pop-up, database and syslog still go.
  return (settings_.FloodControlMask & methodBit) == 0;
}

void FloodControl::RecordFloodState(const AlarmRecord& alarm, LocalTime now) {
  Key key = KeyOf(alarm);
  auto entryOf = [&](LocalTime stamp) {
    return FloodEntry{key.alarmID, key.computer, stamp, key.notificationIndex, key.logType};
  };
  // Reaching the limit moves the key into flood mode until now plus FloodExpiration and frees its
  // history. Sends made while it floods are not recorded, so counting restarts from zero once the
  // flood ends.
  if (limitReached_) {
    floodMode_.entries.push_back(entryOf(now + chr::seconds{settings_.FloodExpiration}));
    for (auto& entry : history_.entries)
      if (Matches(entry, key)) Free(entry, now);
    Compact(floodMode_);
  } else {
    bool flooding = std::any_of(floodMode_.entries.begin(), floodMode_.entries.end(),
                                [&](const FloodEntry& e) { return Matches(e, key); });
    if (!flooding) history_.entries.push_back(entryOf(now));
    Compact(history_);
  }
}

// Free entries stay in the vector until this runs, which happens only when the count is exactly
// lastIndex - 1. At 199 of 200 the free entries are erased, and if more than 190 remain, the next
// compaction waits until 399.
void FloodControl::Compact(FloodTable& table) {
  if (table.entries.size() != table.lastIndex - 1) return;
  std::erase_if(table.entries, [](const FloodEntry& e) { return e.AlarmID == -1; });
  if (table.entries.size() > table.lastIndex - 10) table.lastIndex *= 2;
}

}  // namespace vardel
