// The system's own message texts for Win32 error numbers (FormatMessage from the system).
#pragma once

#include <string>

#include "platform/core/WinError.h"

namespace platform {

/// The English system text of error, ending in CR LF as the system's table holds it;
/// empty when the system has no text for it.
std::string SystemMessageText(DWORD error);

}  // namespace platform
