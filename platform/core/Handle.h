// Kernel-object handles shared by the facilities that hand them out (mailslots, pipes,
// mutexes): one table per process, CloseHandle, WaitForSingleObject, ReadFile and
// WriteFile dispatch to the object behind the number.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/WinError.h"

namespace platform {

/// Handles are 32-bit numbers; 0 and INVALID_HANDLE_VALUE never name an object.
using HANDLE = std::int32_t;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

/// An object a handle can name. Each facility overrides what its objects support; the
/// rest fails with ERROR_INVALID_FUNCTION (or ERROR_INVALID_HANDLE for a wait) as
/// Windows answers for a handle of the wrong kind.
class KernelObject {
 public:
  virtual ~KernelObject();
  virtual DWORD Wait(DWORD milliseconds);
  virtual bool Read(void* buffer, DWORD size, DWORD* read);
  virtual bool Write(const void* buffer, DWORD size, DWORD* written);
  /// Called by CloseHandle before the handle is dropped, so that a call of another
  /// thread still waiting on the object can give up.
  virtual void OnClose();
};

/// Enters object into the table and returns its new handle.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);

/// The object behind handle, or null (no LastError set).
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);

/// The object behind handle when it is of kind T; null otherwise.
template <class T>
std::shared_ptr<T> FindHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

/// Drops the handle; the object is destroyed when no call is using it any more.
/// False with ERROR_INVALID_HANDLE for an unknown handle.
bool CloseHandle(HANDLE handle);

/// WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT, or WAIT_FAILED with LastError set.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

/// As the Win32 calls of these names; read/written may be null.
bool ReadFile(HANDLE handle, void* buffer, DWORD size, DWORD* read);
bool WriteFile(HANDLE handle, const void* buffer, DWORD size, DWORD* written);

}  // namespace platform
