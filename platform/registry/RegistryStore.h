// One computer's registry file: keys and values in SQLite, shared by every process.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/WinError.h"

namespace platform::registry_detail {

inline constexpr std::int64_t kLocalMachineId = 1;
inline constexpr std::int64_t kClassesRootId = 2;

struct StoredValue {
  std::string name;
  DWORD type = 0;
  std::string data;
};

/// A registry file opened once per process. Every call is one statement or one
/// IMMEDIATE transaction, so concurrent writers in other processes wait for each other
/// (busy timeout) instead of losing updates.
///
/// The store's database connection holds three open files (the file, its write-ahead
/// log and its shared index); a process that reads the registries of many computers lets
/// the connections it has not used lately go (Disconnect) and keeps the stores: a store
/// connects again by itself at its next call, and its change stamp, read from shared
/// memory, needs no connection at all.
class RegistryStore {
 public:
  /// Opens (creating when missing) the registry file at path; nullptr on failure with
  /// *error set.
  static std::shared_ptr<RegistryStore> Open(const std::filesystem::path& path, DWORD* error);
  ~RegistryStore();

  /// Closes the database connection, unless a call is using it now (then false).
  bool Disconnect();

  bool KeyExists(std::int64_t id);
  /// Walks the path below parent; ERROR_FILE_NOT_FOUND when a component is missing.
  LONG FindKey(std::int64_t parent, std::string_view path, std::int64_t* id);
  LONG CreateKey(std::int64_t parent, std::string_view path, std::int64_t* id, bool* created);
  LONG DeleteKey(std::int64_t id);
  LONG SubkeyAt(std::int64_t id, DWORD index, std::string* name);
  LONG GetValue(std::int64_t id, std::string_view name, StoredValue* value);
  LONG SetValue(std::int64_t id, std::string_view name, DWORD type, std::string_view data);
  /// The values in one transaction.
  LONG SetValues(std::int64_t id, std::span<const StoredValue> values);
  LONG DeleteValue(std::int64_t id, std::string_view name);
  LONG ValueAt(std::int64_t id, DWORD index, StoredValue* value);
  /// A number that moves with every write to the file, by this process or any other, and
  /// differs between stores opened in this process. Read from shared memory, without a
  /// system call; ERROR_REGISTRY_IO_FAILED when the count could not be set up.
  LONG ChangeStamp(std::uint64_t* stamp) const;

  const std::filesystem::path& path() const { return path_; }
  /// The process that opened the store (a child of fork() must not close its connection).
  pid_t Owner() const { return owner_; }

 private:
  RegistryStore() = default;
  /// Opens the connection when it is closed; the store's mutex is held.
  LONG Connect();
  void Close();
  LONG Begin();
  LONG Commit();
  void Rollback();
  LONG ChildId(std::int64_t parent, std::string_view name, std::int64_t* id);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::map<const char*, sqlite3_stmt*> statements_;  // prepared once, by their text
  // Key walks by parent and lower-case path, valid while the file's data version is
  // walksVersion_ and no key of this connection's changed.
  struct Walk {
    LONG status;
    std::int64_t id;
  };
  static constexpr std::size_t kMaxWalks = 4096;
  std::map<std::string, Walk> walks_;
  std::int64_t walksVersion_ = -1;
  void CountWrite();
  // Counts a write when the call that made it ends, committed or not: after the commit,
  // so that a reader who saw the old count is sure to see a new one once the change shows.
  struct WriteCounted {
    explicit WriteCounted(RegistryStore& store) : store_(store) {}
    ~WriteCounted() { store_.CountWrite(); }
    WriteCounted(const WriteCounted&) = delete;
    WriteCounted& operator=(const WriteCounted&) = delete;
    RegistryStore& store_;
  };
  // The count of writes to the file, kept in "<file>-changes" and mapped shared by every
  // process; nullptr when it could not be mapped.
  std::uint64_t* writes_ = nullptr;
  std::uint64_t serial_ = 0;  // this store among those the process opened
  std::filesystem::path path_;
  // The file the first connection opened; every later one must open the same.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  pid_t owner_ = 0;
};

/// Splits a key path on backslashes, skipping empty components.
std::vector<std::string_view> SplitKeyPath(std::string_view path);

}  // namespace platform::registry_detail
