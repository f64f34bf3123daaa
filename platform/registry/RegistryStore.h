// One computer's registry file: keys and values in SQLite, shared by every process.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
class RegistryStore {
 public:
  /// Opens (creating when missing) the registry file at path; nullptr on failure with
  /// *error set.
  static std::shared_ptr<RegistryStore> Open(const std::filesystem::path& path, DWORD* error);
  ~RegistryStore();

  bool KeyExists(std::int64_t id);
  /// Walks the path below parent; ERROR_FILE_NOT_FOUND when a component is missing.
  LONG FindKey(std::int64_t parent, std::string_view path, std::int64_t* id);
  LONG CreateKey(std::int64_t parent, std::string_view path, std::int64_t* id, bool* created);
  LONG DeleteKey(std::int64_t id);
  LONG SubkeyAt(std::int64_t id, DWORD index, std::string* name);
  LONG GetValue(std::int64_t id, std::string_view name, StoredValue* value);
  LONG SetValue(std::int64_t id, std::string_view name, DWORD type, std::string_view data);
  LONG DeleteValue(std::int64_t id, std::string_view name);
  LONG ValueAt(std::int64_t id, DWORD index, StoredValue* value);
  /// A number that stays the same only while no connection, in this process or any other,
  /// has changed the file; numbers are never reused within the process, even across
  /// stores. 0 when that cannot be told.
  std::uint64_t ChangeStamp();

  const std::filesystem::path& path() const { return path_; }

 private:
  RegistryStore() = default;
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
  // The change stamp handed out last, and what it was taken from.
  std::uint64_t stamp_ = 0;
  std::int64_t stampVersion_ = -1;
  bool changedHere_ = false;
  std::filesystem::path path_;
};

/// Splits a key path on backslashes, skipping empty components.
std::vector<std::string_view> SplitKeyPath(std::string_view path);

}  // namespace platform::registry_detail
