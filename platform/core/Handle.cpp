// The per-process handle table.
#include "platform/core/Handle.h"

#include <map>
#include <mutex>

#include "platform/core/LastError.h"

namespace platform {

KernelObject::~KernelObject() = default;

// Objects that cannot be waited on fail just as an unknown handle does; subclasses override what
// they support.
DWORD KernelObject::Wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

// Read and Write fail with ERROR_INVALID_FUNCTION unless a subclass supplies them.
bool KernelObject::Read(void*, DWORD, DWORD*) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return false;
}

bool KernelObject::Write(const void*, DWORD, DWORD*) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return false;
}

void KernelObject::OnClose() {}

namespace {
// Handles map to shared owners, so an object that one thread has found stays alive while another
// thread closes its handle. next is the number to try first.
struct HandleTable {
  std::mutex lock;
  std::map<HANDLE, std::shared_ptr<KernelObject>> objects;
  HANDLE next = 4;
};

// Built on first use, so the table exists before any handle is added.
HandleTable& Table() {
  static HandleTable table;
  return table;
}
}  // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  auto& table = Table();
  std::lock_guard guard(table.lock);
  // Windows hands out multiples of 4; a freed number is not reused soon, so a stale
  // handle fails instead of reaching a newer object.
  HANDLE handle = table.next;
  // Skips numbers still in use, stepping by 4 and wrapping to 4 at 0x7FFFFFF0. With 4 and 8 taken
  // and next at 4, the new handle is 12, and next becomes 16.
  while (table.objects.count(handle) || handle <= 0) {
    handle = handle >= 0x7FFFFFF0 ? 4 : handle + 4;
  }
  table.next = handle >= 0x7FFFFFF0 ? 4 : handle + 4;
  table.objects.emplace(handle, std::move(object));
  return handle;
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
  auto& table = Table();
  std::lock_guard guard(table.lock);
  auto it = table.objects.find(handle);
  // Returns a shared copy, so the caller uses the object without holding the lock.
  return it == table.objects.end() ? nullptr : it->second;
}

bool CloseHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;
  {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.objects.find(handle);
    if (it == table.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    // Erasing under the lock makes a second close of the same handle fail with
    // ERROR_INVALID_HANDLE.
    object = std::move(it->second);
    table.objects.erase(it);
  }
  // The object's own destructor may block briefly (sockets, lock files); run it
  // outside the table's lock.
  object->OnClose();
  // Drops the table's reference; the object is destroyed here only if no caller of FindHandle
  // still holds it.
  object.reset();
  return true;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = FindHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(milliseconds);
}

bool ReadFile(HANDLE handle, void* buffer, DWORD size, DWORD* read) {
  // The count is zeroed first, so it reads 0 even when the handle is unknown.
  if (read) *read = 0;
  auto object = FindHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return object->Read(buffer, size, read);
}

bool WriteFile(HANDLE handle, const void* buffer, DWORD size, DWORD* written) {
  if (written) *written = 0;
  auto object = FindHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return object->Write(buffer, size, written);
}

}  // namespace platform
