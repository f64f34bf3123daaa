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

  const std::filesystem::path& path() const { return path_; }

  /// The file's change stamp: it moves with every write of any connection to the file,
  /// in any process. nullopt while a write is in progress, or when the stamp cannot be
  /// kept; nothing may then be taken as unchanged.
  std::optional<std::uint64_t> ChangeStamp();

 private:
  // Every write is announced on the stamp before it starts and counted when it has
  // ended, so a reader that saw no write in progress and sees the same stamp later
  // knows that no write committed in between.
  class ChangeGuard;
  void MapChangeStamp();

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
  std::filesystem::path path_;
  // The stamp word, shared through a small file beside the registry file: its low 16 bits
  // count the writes in progress, the rest the writes ended.
  std::uint64_t* changes_ = nullptr;
  int changesFd_ = -1;
};

/// Splits a key path on backslashes, skipping empty components.
std::vector<std::string_view> SplitKeyPath(std::string_view path);

}  // namespace platform::registry_detail
