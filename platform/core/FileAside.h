// Replacing a file whole: the new contents are written beside the file, brought to disk,
// and renamed into its place, so that a crash, a full disk or a failed write leaves the
// old file or the new one under its name, never a part of either.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/core/WinError.h"

namespace platform {

/// The name under which this process writes a file's new contents beside it.
std::filesystem::path AsidePath(const std::filesystem::path& target);

/// Writes bytes to AsidePath(target) and brings them to disk. ERROR_SUCCESS, or the Win32
/// number of the failure (ERROR_DISK_FULL for a full disk), with nothing left aside.
DWORD WriteFileAside(const std::filesystem::path& target, std::string_view bytes);
/// Puts the file written aside in target's place: its bytes reach the disk, then the
/// rename, then the folder's entry. On failure the file aside is removed and target is as
/// it was.
DWORD CommitFileAside(const std::filesystem::path& target);
/// Removes what was written aside for target, if anything.
void DiscardFileAside(const std::filesystem::path& target);

/// WriteFileAside and CommitFileAside in one.
DWORD ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes);

}  // namespace platform
