// Local Windows version checks over the version information record.
#include "config/Versions.h"

#include "platform/sysinfo/SysInfo.h"

namespace vardel {

namespace {
// 0 when the system cannot say, which makes both checks false.
platform::DWORD LocalMajorVersion() {
  platform::OSVERSIONINFO info;
  if (!platform::GetVersionEx(&info)) return 0;
  return info.dwMajorVersion;
}
}  // namespace

bool IsWin2000OrLater() { return LocalMajorVersion() >= 5; }
bool IsVistaOrLater() { return LocalMajorVersion() >= 6; }

}  // namespace vardel
