// Flood control: counts the notifications of each alarm per computer, notification and
// log, and holds back chosen methods while an alarm floods.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/Stamps.h"
#include "messaging/AlarmRecord.h"

namespace vardel {

/// NotificationMethods bits.
enum NotificationMethod : std::int32_t {
  kMethodEmail = 1,
  kMethodPager = 2,
  kMethodPopup = 4,
  kMethodDatabase = 8,
  kMethodSyslog = 16,
};

struct FloodSettings {
  bool UseFloodControl = false;
  std::int32_t AlarmFloodLimit = 0;
  std::int32_t AlarmFloodWindow = 0;   // seconds
  std::int32_t FloodExpiration = 0;    // seconds
  std::int32_t FloodControlMask = 0;   // method bits held back in flood mode
};

struct FloodEntry {
  std::int32_t AlarmID = -1;  // -1: a free entry
  std::string Computer;
  LocalTime Stamp{};          // history: when sent; flood mode: when it ends
  std::int16_t NotificationIndex = -1;
  std::int16_t LogType = 0;
};

/// One table of entries: entries 0 to count - 1 in use or free, compacted when the count
/// reaches the last index minus 1, doubled when still nearly full after that.
struct FloodTable {
  std::vector<FloodEntry> entries;  // size() is the count
  std::size_t lastIndex = 200;
};

class FloodControl {
 public:
  explicit FloodControl(FloodSettings settings) : settings_(settings) {}

  const FloodSettings& settings() const { return settings_; }

  /// The steps around one regular dispatch, in this order.
  void ExpireFloodEntries(LocalTime now);
  std::int16_t NotificationIndex(std::string_view notificationName);
  void CheckFloodLimit(const AlarmRecord& alarm);
  bool IsInFloodMode(const AlarmRecord& alarm);
  void RecordFloodState(const AlarmRecord& alarm, LocalTime now);

  /// Shortcut for the first four steps.
  void Prepare(const AlarmRecord& alarm, LocalTime now);

  /// The gate asked before each method.
  bool ChannelAllowed(std::int32_t methodBit) const;
  /// Whether this dispatch starts flood mode (its e-mail and pop-up carry the note).
  bool FloodNoteApplies() const { return settings_.UseFloodControl && limitReached_; }
  /// Threshold dispatches are not counted: they pass the gate and carry no note,
  /// whatever the last regular message left in the flags.
  void ClearDispatchFlags() { limitReached_ = inFloodMode_ = false; }

  const FloodTable& history() const { return history_; }
  const FloodTable& floodMode() const { return floodMode_; }
  std::size_t NotificationNames() const { return names_.size(); }

 private:
  struct Key {
    std::int32_t alarmID;
    std::string computer;
    std::int16_t notificationIndex;
    std::int16_t logType;
  };
  Key KeyOf(const AlarmRecord& alarm);
  static bool Matches(const FloodEntry& entry, const Key& key);
  static void Free(FloodEntry& entry, LocalTime now);
  static void Compact(FloodTable& table);

  FloodSettings settings_;
  FloodTable history_;
  FloodTable floodMode_;
  std::vector<std::string> names_;
  std::int16_t currentIndex_ = -1;
  bool limitReached_ = false;
  bool inFloodMode_ = false;
};

}  // namespace vardel
