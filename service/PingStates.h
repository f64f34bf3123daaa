// Which watched computers answer pings, and when a change is worth a notice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/Stamps.h"

namespace vardel {

/// A name of at least three dots whose first three parts are numbers and whose rest
/// is a number of at most 3 characters.
bool IsDottedAddress(std::string_view name);

struct PingState {
  std::string Name;
  bool Online = false;
  std::int32_t FailedPasses = 0;
};

/// PingStates: at most 5000 computers, names compared without regard to case.
class PingStateTable {
 public:
  static constexpr std::size_t kCapacity = 5000;

  /// Records one pass's answer; true when a PingStatusMessage is due: at the
  /// sensitivity-th consecutive failed pass, and at the first answer after that.
  bool UpdatePingState(std::string_view name, bool answered, std::int32_t sensitivity);

  const std::vector<PingState>& States() const { return states_; }

 private:
  std::vector<PingState> states_;
};

/// "R_" and the fourteen QueueMessage fields of a ping notice for computer; queued and
/// happened are the two readings of the clock.
std::string BuildPingStatusMessage(std::string_view computer, bool answered, std::string_view notification,
                                   LocalTime queued, LocalTime happened);

}  // namespace vardel
