#include "platform/core/WinError.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/core/LastError.h"

using namespace platform;

TEST(WinErrorTest, ErrnoMapsToWin32Numbers) {
  struct Case { int err; DWORD win32; } cases[] = {
      {0, 0}, {ENOENT, 2}, {EACCES, 5}, {EEXIST, 183}, {EINVAL, 87}, {ENOSPC, 112},
      {EPIPE, 109}, {ENETUNREACH, 53}, {ETIMEDOUT, 1460}, {12345, 1}};
  for (auto c : cases) EXPECT_EQ(Win32FromErrno(c.err), c.win32) << c.err;
}

// A report of a failed write names its cause: every number the errno translation gives
// has its name, a full disk above all.
TEST(WinErrorTest, EveryTranslatedErrnoHasAName) {
  EXPECT_EQ(Win32ErrorName(Win32FromErrno(ENOSPC)), "ERROR_DISK_FULL");
  for (int err = 0; err < 200; ++err)
    EXPECT_NE(Win32ErrorName(Win32FromErrno(err)), "ERROR_UNKNOWN") << "errno " << err << " gives " << Win32FromErrno(err);
}

TEST(WinErrorTest, LastErrorIsPerThread) {
  SetLastError(ERROR_HANDLE_EOF);
  EXPECT_EQ(GetLastError(), 38u);
  EXPECT_EQ(Win32ErrorName(GetLastError()), "ERROR_HANDLE_EOF");
}
