// Ping states and ping notices.
#include "service/PingStates.h"

#include <cctype>

#include "messaging/AlarmRecord.h"
#include "platform/core/Text.h"

namespace vardel {

namespace {

// A text the numeric conversion takes whole: digits with at most one decimal point,
// an optional sign in front.
bool IsNumberText(std::string_view text) {
  // A leading sign is stripped once, so "+" alone leaves an empty text, finds no digit and is
  // rejected.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  bool digit = false, point = false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // At least one digit is required: "." is rejected while "1." and ".5" pass.
  return digit;
}

}  // namespace

bool IsDottedAddress(std::string_view name) {
  std::size_t d1 = name.find('.');
  if (d1 == std::string_view::npos) return false;
  std::size_t d2 = name.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return false;
  std::size_t d3 = name.find('.', d2 + 1);
  if (d3 == std::string_view::npos) return false;
  std::string_view last = name.substr(d3 + 1);
  return IsNumberText(name.substr(0, d1)) && IsNumberText(name.substr(d1 + 1, d2 - d1 - 1)) &&
         IsNumberText(name.substr(d2 + 1, d3 - d2 - 1)) && IsNumberText(last) && last.size() <= 3;
}

bool PingStateTable::UpdatePingState(std::string_view name, bool answered, std::int32_t sensitivity) {
  for (PingState& state : states_) {
    // The search is linear over every row, and names match without regard to case.
    if (!platform::EqualsNoCase(state.Name, name)) continue;
    // If the answer is unchanged and the computer still answers, nothing is due. Otherwise the
    // failure count grows, and only the exact sensitivity-th pass reports: with sensitivity 2, the
    // counts 1, 2 and 3 give false, true and false.
    if (state.Online == answered) {
      if (answered) return false;
      // Past 2000000000 the count restarts at 1, which keeps the int32 from overflowing.
      state.FailedPasses = state.FailedPasses > 2000000000 ? 1 : state.FailedPasses + 1;
      return state.FailedPasses == sensitivity;
    }
    state.Online = answered;
    if (answered) {
      // A computer that comes back is reported only if its earlier failure was reported. With
      // sensitivity 3, two failed passes followed by an answer give false.
      bool reported = state.FailedPasses >= sensitivity;
      state.FailedPasses = 0;
      return reported;
    }
    state.FailedPasses = 1;
    return 1 >= sensitivity;
  }
  // When the table is full, a new name is not tracked and gets no notice.
  if (states_.size() >= kCapacity) return false;
  states_.push_back({std::string(name), answered, answered ? 0 : 1});
  return !answered && 1 >= sensitivity;
}

std::string BuildPingStatusMessage(std::string_view computer, bool answered, std::string_view notification,
                                   LocalTime queued, LocalTime happened) {
  std::string c(computer);
  QueueMessage m;
  m.IDName = c + "1";
  m.Domain = "None";
  m.LogType = 1;
  m.AlarmID = 30000;
  m.NotificationName = notification;
  m.QueueTime = queued;
  m.EventTime = happened;
  m.Source = "Vardel Service";
  m.TypeOfEvent = answered ? "Information" : "Error";
  m.Category = "None";
  // Event 1000 is sent when a computer stops answering and 1001 when it answers again.
  m.EventID = answered ? 1001 : 1000;
  m.User = "None";
  m.Computer = c;
  m.Description = answered ? "Computer " + c + " started responding to ping (ICMP echo) requests again."
                           : "Computer " + c + " stopped responding to ping (ICMP echo) requests.";
  return BuildQueueMessage(m);
}

}  // namespace vardel
