// Where the first scan of a newly registered log begins: every record present at
// registration counts as read. Classic logs are asked through the event-log calls,
// Vista-format logs through the Vista log reader.
#pragma once

#include <cstdint>
#include <optional>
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
};

/// Reads the bookmark of log logName of computer whose major version is major: major 6
/// and above through reader (GetLogFileHandle, GetLogProperty 6 and 5), older through
/// the event-log calls. nullopt for a Vista-format log when this computer is older than
/// Vista (isVistaHost false): such a log cannot be watched from here. A log that cannot
/// be read gives 0 and 0, which leaves it as a log of which nothing has been read.
std::optional<FirstBookmarkReading> ReadFirstBookmark(std::string_view computer, std::string_view logName,
                                                      std::int32_t major, bool isVistaHost,
                                                      const platform::ComPtr<platform::IDispatch>& reader);

/// The refusal of a Vista-format log on a computer older than Vista.
inline constexpr std::string_view kVistaFromLegacyHostText =
    "You cannot monitor Microsoft Windows Vista, Windows Server 2008, or later EVTX format logs from legacy "
    "operating systems.  To do so, please install Vardel on a Microsoft Vista or later operating system.";

}  // namespace vardel
