// The calling thread's last Win32 error, as GetLastError/SetLastError keep it.
#pragma once

#include "platform/core/WinError.h"

namespace platform {

/// The number the last failing platform call of this thread left behind.
DWORD GetLastError();
void SetLastError(DWORD error);

}  // namespace platform
