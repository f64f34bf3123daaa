// The names by which the service, the engines and the listener consoles find each
// other's mailslots and mutexes on a computer.
#pragma once

#include <string>
#include <string_view>

namespace vardel {

/// The job mailslot of the scanning engine numbered n (1, 2, ...): VDScanQueue<n>.
inline constexpr std::string_view kScanQueuePrefix = "VDScanQueue";
inline std::string ScanQueueName(int n) { return std::string(kScanQueuePrefix) + std::to_string(n); }

/// Where the scanning engines say a job is done, and where alarms queue for the
/// notification engine.
inline constexpr std::string_view kJobDoneSlotName = "VDJobDoneSlot";
inline constexpr std::string_view kNotificationQueueName = "VDNotQueue";

/// The listener console's mailslot, to which the notification engine broadcasts.
inline constexpr std::string_view kConsoleMailslot = "VardelEngine";

/// The named mutexes around writes to the notification queue and to the job-done slot.
inline constexpr std::string_view kSweepMutexName = "VardelSweep";
inline constexpr std::string_view kJobDoneMutexName = "VDJobDone";

}  // namespace vardel
