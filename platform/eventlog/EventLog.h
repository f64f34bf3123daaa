// The classic event-log calls with their Win32 shape, over the .evt files of the site's
// computers (hosts/<NAME>/logs/<Log name>.evt).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/WinError.h"
#include "platform/eventlog/EvtFormat.h"

namespace platform {

/// Event-log and event-source handles are 32-bit values; 0 is no handle. A log handle is
/// the descriptor that holds its file open, so it names the same log in every library of
/// the process (a program and the in-process servers it loads) until CloseEventLog.
using EventLogHandle = std::uint32_t;

inline constexpr DWORD EVENTLOG_SEQUENTIAL_READ = 0x0001;
inline constexpr DWORD EVENTLOG_SEEK_READ = 0x0002;
inline constexpr DWORD EVENTLOG_FORWARDS_READ = 0x0004;
inline constexpr DWORD EVENTLOG_BACKWARDS_READ = 0x0008;

/// Log settings when the computer's registry holds none.
inline constexpr DWORD kDefaultLogMaxSize = 0x80000;
inline constexpr DWORD kDefaultLogRetention = 0;  // overwrite as needed
/// Retention value that never overwrites.
inline constexpr DWORD kRetentionNever = 0xFFFFFFFFu;

// Every call that returns a BOOL or a handle sets the thread's last error on failure
// (platform/core/LastError.h).

/// Opens a live log of a computer ("\\NAME", "NAME" or empty for this one). A log that
/// the computer does not know (no registry key, no file) opens its Application log, as
/// Windows does. An unreachable computer gives 0 and ERROR_BAD_NETPATH.
EventLogHandle OpenEventLog(std::string_view uncServerName, std::string_view logName);
/// Opens a backup file: a Windows path seen from that computer ("C:\x.evt",
/// "\\NAME\C$\x.evt") or a Linux path. A file that is not a classic log gives
/// ERROR_EVENTLOG_FILE_CORRUPT; a missing one ERROR_FILE_NOT_FOUND.
EventLogHandle OpenBackupEventLog(std::string_view uncServerName, std::string_view fileName);
BOOL CloseEventLog(EventLogHandle log);

/// Exactly one of SEQUENTIAL/SEEK and one of FORWARDS/BACKWARDS. Fills buffer with as many
/// whole records (ReadEventLogA form, see BuildAnsiRecord) as fit. Fails with
/// ERROR_INSUFFICIENT_BUFFER and *minNumberOfBytesNeeded when the first record does not
/// fit, ERROR_HANDLE_EOF when no record is left in that direction, and
/// ERROR_INVALID_PARAMETER for a seek to a record number outside the log.
BOOL ReadEventLog(EventLogHandle log, DWORD readFlags, DWORD recordOffset, void* buffer,
                  DWORD numberOfBytesToRead, DWORD* bytesRead, DWORD* minNumberOfBytesNeeded);
/// The newest record number less the oldest, plus one (0 for an empty log), as Windows
/// counts: a gap that damage left between them is counted.
BOOL GetNumberOfEventLogRecords(EventLogHandle log, DWORD* numberOfRecords);
/// 0 for an empty log.
BOOL GetOldestEventLogRecord(EventLogHandle log, DWORD* oldestRecord);

/// A live log's oldest record and record count, as the two calls above give them, with
/// what the log's file was when they were read, so that a caller may keep them and give
/// them again without the handle while EventLogRecordRangeHolds.
struct EventLogRecordRange {
  DWORD oldestRecord = 0;
  DWORD numberOfRecords = 0;
  /// The log the handle reads: Application for a log the computer does not keep.
  std::string logName;
  std::filesystem::path path;
  struct FileState {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedSec = 0, modifiedNsec = 0, changedSec = 0, changedNsec = 0;
    bool operator==(const FileState&) const = default;
  } file;
  /// The file had not been changed for a while when it was read: a change within the
  /// same tick of the file system's clock would leave its times as they were.
  bool settled = false;
};
BOOL GetEventLogRecordRange(EventLogHandle log, EventLogRecordRange* range);
/// Whether the log's file is still as it was when range was read, by one look at its
/// name; never for a range that is not settled.
bool EventLogRecordRangeHolds(const EventLogRecordRange& range);

/// Empties a live log, first backing it up when backupFileName is not empty (an existing
/// backup file fails with ERROR_ALREADY_EXISTS and clears nothing).
BOOL ClearEventLog(EventLogHandle log, std::string_view backupFileName);
/// Writes a cleanly closed copy of the log to a new file.
BOOL BackupEventLog(EventLogHandle log, std::string_view backupFileName);

/// A handle for writing under sourceName into the log whose registry key lists that
/// source (the Application log when none does).
EventLogHandle RegisterEventSource(std::string_view uncServerName, std::string_view sourceName);
BOOL DeregisterEventSource(EventLogHandle source);
/// Appends one record. A full log wraps over its oldest records as the log's Retention
/// allows, else fails with ERROR_LOG_FILE_FULL and writes nothing. A log kept as a
/// Vista-format file (see VistaLogFile) fails with ERROR_NOT_SUPPORTED.
BOOL ReportEvent(EventLogHandle source, WORD type, WORD category, DWORD eventId,
                 std::span<const std::uint8_t> userSid, std::span<const std::string> strings,
                 std::span<const std::uint8_t> rawData);

// Beyond the Win32 calls: for the site tool and tests.

/// "SYSTEM\CurrentControlSet\Services\EventLog\<log>".
std::string EventLogKey(std::string_view logName);
/// Whether the computer keeps a log of that name: Application, System and Security
/// always, others when their key under EventLogKey exists in its registry.
bool EventLogKnown(std::string_view computer, std::string_view logName);
/// The computer's file for a log, whether or not it exists; nullopt when unreachable.
std::optional<std::filesystem::path> EventLogFilePath(std::string_view computer,
                                                      std::string_view logName);
/// The computer's Vista-format file of a log (logs/<Log name>.evtx) when there is one.
/// Records are appended to classic files only, and a classic file made beside it would
/// hold records that no reader of the log sees, so writers refuse such a log.
std::optional<std::filesystem::path> VistaLogFile(std::string_view computer, std::string_view logName);
/// Appends a record as ReportEvent does, with the record's own times (0 = now), source
/// and computer name (empty = the computer's). The record number is assigned; the
/// number written is returned through *recordNumber when given.
DWORD WriteEventRecord(std::string_view computer, std::string_view logName, EventRecord record,
                       DWORD* recordNumber = nullptr);

}  // namespace platform
