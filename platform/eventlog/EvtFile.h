// The one place where event-log files meet the file system: open, lock, read, write.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/WinError.h"

namespace platform {

/// An open log or backup file. Locks are open-file-description locks (fcntl), so they
/// keep writers of every process apart and belong to this object alone, also inside one
/// process.
class EvtFile {
 public:
  enum class Mode { Read, ReadWrite, CreateReadWrite, CreateNew };
  EvtFile() = default;
  ~EvtFile();
  EvtFile(EvtFile&& other) noexcept;
  EvtFile& operator=(EvtFile&& other) noexcept;
  EvtFile(const EvtFile&) = delete;
  EvtFile& operator=(const EvtFile&) = delete;

  /// ERROR_SUCCESS or the Win32 number of the failure (missing file, existing file for
  /// CreateNew, ...).
  DWORD Open(const std::filesystem::path& path, Mode mode);
  bool IsOpen() const { return fd_ >= 0; }

  /// The descriptor, which names the open file throughout the process.
  int Descriptor() const { return fd_; }
  /// Takes over a descriptor opened elsewhere in the process.
  static EvtFile Adopt(int fd);
  /// Gives the descriptor up without closing it.
  int Release();
  /// Opens path afresh under the same descriptor number, so that whoever holds the
  /// number reads the new file.
  DWORD Reopen(const std::filesystem::path& path, Mode mode);
  /// The file a descriptor of this process has open; nullopt when it names none.
  static std::optional<std::filesystem::path> PathOf(int fd);

  /// Waits for a shared (readers) or exclusive (writers) lock of the whole file.
  DWORD LockShared();
  DWORD LockExclusive();
  void Unlock();

  DWORD Size(std::uint64_t* size) const;
  /// Identity of the current contents: size, change time and inode.
  struct Stamp {
    std::uint64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    std::uint64_t inode = 0;
    bool operator==(const Stamp&) const = default;
  };
  DWORD GetStamp(Stamp* stamp) const;

  DWORD ReadAll(std::vector<std::uint8_t>* bytes) const;
  DWORD ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
  DWORD WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  DWORD Truncate(std::uint64_t size);
  DWORD Sync();

 private:
  DWORD Lock(short type);
  int fd_ = -1;
};

}  // namespace platform
