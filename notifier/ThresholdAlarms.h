// Threshold alarms: the queue of "T_" texts, grouped per alarm, notification and log,
// sent once ThresholdCount of them fall within ThresholdTimeout seconds by the clock of
// the computer that logged them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Stamps.h"
#include "messaging/AlarmRecord.h"
#include "notifier/ConfigCache.h"

namespace vardel {

inline constexpr std::string_view kThresholdDeletedText =
    "This notification had threshold limits defined, but was sent immediately because originating alarm "
    "information had been deleted.";
inline constexpr std::string_view kThresholdRunText =
    "This alarm was threshold based - multiple entries satisfying the alarm occurred to generate this "
    "notification.  Please check the appropriate event log for more details.";

/// What an evaluation needs from the engine.
struct ThresholdHooks {
  /// The target computer's local time ("\\NAME"); nullopt when it cannot be asked.
  std::function<std::optional<LocalTime>(const std::string& computer)> remoteTime;
  /// This computer's local time, used when the target's clock cannot be read.
  std::function<LocalTime()> localNow;
  /// Sends the alarm with its extra text.
  std::function<void(const AlarmRecord& alarm, std::string_view extra)> dispatch;
  /// Runs after every entry looked at (stop check, rest, modem check); false ends the
  /// evaluation at once (the engine is ending).
  std::function<bool()> afterEntry;
};

/// The texts in their order of arrival, each kept with its parsed fields.
class ThresholdQueue {
 public:
  /// Takes a text without its prefix: NUL characters and the blanks at both ends go.
  /// A text that cannot be read is refused with the reason, and not kept. arrived is
  /// this computer's time of its arrival, which ages out texts dated ahead of the clock.
  ParseProblem Add(std::string_view text, LocalTime arrived = LocalNow());
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const AlarmRecord& at(std::size_t i) const { return entries_[i].record; }

  /// One evaluation of the whole list: every group that holds a run is sent, and texts
  /// older than their window go (by their event time, or by their arrival when they are
  /// dated ahead of the target's clock). current receives each alarm as it is handled.
  /// Returns the number of dispatches.
  int Process(const ConfigCache& cache, const ThresholdHooks& hooks, AlarmRecord& current);

 private:
  struct Entry {
    std::string text;
    AlarmRecord record;
    LocalTime arrived;
  };
  std::vector<Entry> entries_;
};

/// "\\NAME" for a name that does not begin with "\\".
std::string UncName(std::string_view computer);

/// The clock of a watched computer through the remote time of day: its UTC seconds
/// moved by its zone (minutes west of UTC). The local clock for this computer's own name.
std::optional<LocalTime> RemoteTimeOfDay(std::string_view computer);

}  // namespace vardel
