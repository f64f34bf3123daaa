// Where the first scan of a newly registered log begins: every record present at
// registration counts as read. Classic logs are asked through the event-log calls,
// Vista-format logs through the Vista log reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "admin/logs/core/LogRegistration.h"
#include "platform/com/Com.h"

namespace vardel {

/// A classic log holding count records whose oldest record number is oldest.
Bookmark ClassicBookmark(std::uint32_t count, std::uint32_t oldest);
/// A Vista-format log holding count records whose oldest record number is oldest.
Bookmark VistaBookmark(std::uint32_t count, std::uint32_t oldest);

/// What reading the first bookmark gave.
struct FirstBookmarkReading {
  Bookmark bookmark;       ///< 0 and 0 when the log could not be read
  bool readable = false;   ///< the log answered with its record count and oldest record
  bool vistaFormat = false;
  std::uint32_t records = 0;  ///< the records the log holds now (when readable)
  std::uint32_t oldest = 0;   ///< the number of its oldest record (when it holds any)
};

/// Reads the bookmark of log logName of computer whose major version is major: major 6
/// and above through reader (GetLogFileHandle, GetLogProperty 6 and 5), older through
/// the event-log calls. nullopt for a Vista-format log when this computer is older than
/// Vista (isVistaHost false): such a log cannot be watched from here. A log that cannot
/// be read gives 0 and 0, which leaves it as a log of which nothing has been read.
/// Reading never makes a log's file: a log the computer keeps but has no file for is
/// read as empty.
std::optional<FirstBookmarkReading> ReadFirstBookmark(std::string_view computer, std::string_view logName,
                                                      std::int32_t major, bool isVistaHost,
                                                      const platform::ComPtr<platform::IDispatch>& reader);

/// How a new registration of a log begins: one rule for the watched-log dialog and the
/// add wizard. A computer whose version or log cannot be read now is registered all the
/// same, as a log of which nothing has been read (its first scan reads the newest
/// records up to the Old Record Scanning Limit); the user is told so.
struct FirstScanPlan {
  bool refused = false;    ///< a Vista-format log asked from a host older than Vista
  bool answered = false;   ///< the computer told its version, or its log answered
  bool reached = false;    ///< the log told its size
  Bookmark bookmark;       ///< what the new row holds
  std::uint32_t records = 0;  ///< the records the log holds now (when reached)
};

/// Plans the registration of log logName of computer: its version through netApi, its
/// size through the reader that fits it. scanExisting leaves the bookmark at nothing
/// read, so that the first scan also reads the newest records the log holds now.
FirstScanPlan PlanFirstScan(std::string_view computer, std::string_view logName,
                            const platform::ComPtr<platform::IDispatch>& netApi, bool isVistaHost,
                            const platform::ComPtr<platform::IDispatch>& reader, bool scanExisting);

/// What the user is told after registering a log that could not be read: that its
/// computer could not be reached now (or, when the computer answered, that the log
/// could not be read) and what its first scan will do; empty when the log was read.
std::string UnreachedNotice(const FirstScanPlan& plan, std::string_view computer, std::string_view logName,
                            std::int32_t priorRecordLimit);

/// The first-scan panel's sentence for the computer and log chosen so far: plan is the
/// log's reading (none while no computer is named), scanExisting the state of the box
/// below the sentence.
std::string FirstScanText(const std::optional<FirstScanPlan>& plan, std::string_view computer,
                          std::string_view logName, bool scanExisting, std::int32_t priorRecordLimit);

/// The refusal of a Vista-format log on a computer older than Vista.
inline constexpr std::string_view kVistaFromLegacyHostText =
    "You cannot monitor Microsoft Windows Vista, Windows Server 2008, or later EVTX format logs from legacy "
    "operating systems.  To do so, please install Vardel on a Microsoft Vista or later operating system.";

}  // namespace vardel
