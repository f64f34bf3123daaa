// Named mutexes shared between processes, with the Win32 calls' shape, and the
// single-instance test of the windowed programs.
#pragma once

#include <string_view>

#include "platform/core/Handle.h"

namespace platform {

// A named mutex is run/mutex/<name> (names keep their case, as Windows object names
// do; a "Global\" or "Local\" prefix is dropped). Ownership is an exclusive flock on
// that file, so a holder that dies releases it and the next waiter gets WAIT_ABANDONED.
// Within one process every handle of a name shares one object: the owning thread may
// wait again (recursion), other threads wait as they would for another process.
// Wait with WaitForSingleObject (platform/core/Handle.h), close with CloseHandle.

/// As CreateMutex: null name (empty) makes an unnamed mutex of this process. When the
/// named mutex exists already, the handle is to it, LastError is ERROR_ALREADY_EXISTS
/// and initialOwner is ignored. Returns 0 with LastError set on failure
/// (ERROR_INVALID_NAME for a name that cannot be a file name).
HANDLE CreateMutex(bool initialOwner, std::string_view name);

/// As OpenMutex: 0 with ERROR_FILE_NOT_FOUND when no process holds a handle to it.
HANDLE OpenMutex(std::string_view name);

/// As ReleaseMutex: false with ERROR_NOT_OWNER when the calling thread does not own it.
bool ReleaseMutex(HANDLE mutex);

/// The windowed programs' previous-instance test: true when another process of the
/// local computer has already asked for programName (and is still running). The first
/// caller holds its claim until it exits.
bool PrevInstance(std::string_view programName);

}  // namespace platform
