// Win32-shaped registry calls over the per-computer registry files.
#include "platform/registry/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/registry/RegistryStore.h"

namespace platform {

using registry_detail::RegistryStore;
using registry_detail::StoredValue;

namespace {

struct OpenKey {
  std::shared_ptr<RegistryStore> store;
  std::int64_t id = 0;
  DWORD access = 0;
};

struct CachedStore {
  std::shared_ptr<RegistryStore> store;
  dev_t device = 0;
  ino_t inode = 0;
  pid_t owner = 0;
};

std::mutex tableMutex;
std::map<HKEY, OpenKey> handles;
std::map<std::string, CachedStore> stores;
// Moves (under tableMutex) whenever a store joins or leaves the table.
std::atomic<std::uint64_t> storesGeneration{0};
// Registry files by the site and computer name a change stamp was asked with.
constexpr std::size_t kStampFilesKept = 1024;
std::unordered_map<std::string, std::string> stampFiles;
HKEY nextHandle = 0x100;
// The stores used last, most recent first. Only so many keep their database connection
// (three open files each); the others let it go and connect again when next used, so
// that a process reading the registries of thousands of computers keeps few files open
// and little memory. The stores themselves, and their change stamps, stay.
constexpr std::size_t kConnectionsKept = 24;
std::list<std::shared_ptr<RegistryStore>> recentStores;

// Marks store as used now and closes the connections beyond the most recent ones
// (tableMutex held). A connection busy in another thread is left for a later turn.
void Touch(const std::shared_ptr<RegistryStore>& store, pid_t self) {
  // A store inherited across fork() belongs to the parent's connection: never closed here.
  if (store->Owner() != self) return;
  auto it = std::find(recentStores.begin(), recentStores.end(), store);
  if (it == recentStores.begin() && it != recentStores.end()) return;
  if (it != recentStores.end()) recentStores.splice(recentStores.begin(), recentStores, it);
  else recentStores.push_front(store);
  std::size_t kept = 0;
  for (auto at = recentStores.begin(); at != recentStores.end();) {
    if ((*at)->Owner() != self) {
      at = recentStores.erase(at);
    } else if (kept < kConnectionsKept) {
      ++kept;
      ++at;
    } else if ((*at)->Disconnect()) {
      at = recentStores.erase(at);
    } else {
      ++at;
    }
  }
}

// One connection per file and process. A file that was replaced or removed behind our
// back (a new site, a restored backup) is opened again rather than written blind.
std::shared_ptr<RegistryStore> StoreFor(const std::filesystem::path& folder, DWORD* error) {
  std::filesystem::path file = folder / "registry.db";
  std::lock_guard lock(tableMutex);
  struct stat st {};
  bool present = ::stat(file.c_str(), &st) == 0;
  const pid_t self = ::getpid();
  auto it = stores.find(file.string());
  if (it != stores.end() && it->second.owner != self) {
    // A SQLite connection must not cross fork(); the child opens its own and leaves the
    // parent's untouched (closing it here would release the parent's locks).
    static auto* inherited = new std::vector<std::shared_ptr<RegistryStore>>();
    inherited->push_back(it->second.store);
    stores.erase(it);
    storesGeneration.fetch_add(1, std::memory_order_release);
    it = stores.end();
  }
  if (it != stores.end() && present && it->second.device == st.st_dev && it->second.inode == st.st_ino) {
    *error = ERROR_SUCCESS;
    Touch(it->second.store, self);
    return it->second.store;
  }
  auto store = RegistryStore::Open(file, error);
  if (!store) return nullptr;
  if (::stat(file.c_str(), &st) != 0) {
    *error = ERROR_CANTOPEN;
    return nullptr;
  }
  stores[file.string()] = {store, st.st_dev, st.st_ino, self};
  storesGeneration.fetch_add(1, std::memory_order_release);
  Touch(store, self);
  return store;
}

std::int64_t RootId(HKEY hive) {
  if (hive == HKEY_LOCAL_MACHINE) return registry_detail::kLocalMachineId;
  if (hive == HKEY_CLASSES_ROOT) return registry_detail::kClassesRootId;
  return 0;
}

LONG Resolve(HKEY key, OpenKey* out) {
  if (std::int64_t root = RootId(key)) {
    auto folder = FindComputer("");
    if (!folder) return ERROR_BAD_NETPATH;
    DWORD error = 0;
    auto store = StoreFor(*folder, &error);
    if (!store) return static_cast<LONG>(error);
    *out = {store, root, KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  std::lock_guard lock(tableMutex);
  auto it = handles.find(key);
  if (it == handles.end()) return ERROR_INVALID_HANDLE;
  *out = it->second;
  Touch(out->store, ::getpid());
  return ERROR_SUCCESS;
}

HKEY AddHandle(OpenKey key) {
  std::lock_guard lock(tableMutex);
  HKEY handle = nextHandle;
  nextHandle += 4;
  if (nextHandle >= 0x80000000u) nextHandle = 0x100;
  handles[handle] = std::move(key);
  return handle;
}

bool Allows(const OpenKey& key, DWORD right) { return (key.access & right) == right; }

// Copies a stored value into the caller's buffers as RegQueryValueEx does.
LONG CopyValue(const StoredValue& value, DWORD* type, std::uint8_t* data, DWORD* cbData) {
  if (type) *type = value.type;
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  if (!cbData) return ERROR_SUCCESS;
  auto size = static_cast<DWORD>(value.data.size());
  if (data && *cbData < size) {
    *cbData = size;
    return ERROR_MORE_DATA;
  }
  if (data && size) std::memcpy(data, value.data.data(), size);
  *cbData = size;
  return ERROR_SUCCESS;
}

LONG CopyName(const std::string& name, char* buffer, DWORD* cch) {
  if (!buffer || !cch) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *cch) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegConnectRegistry(std::string_view machine, HKEY hive, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  std::int64_t root = RootId(hive);
  if (!root) return ERROR_INVALID_HANDLE;
  auto folder = FindComputer(machine);
  if (!folder) return ERROR_BAD_NETPATH;
  DWORD error = 0;
  auto store = StoreFor(*folder, &error);
  if (!store) return static_cast<LONG>(error);
  *result = AddHandle({store, root, KEY_ALL_ACCESS});
  return ERROR_SUCCESS;
}

LONG RegQueryChangeStamp(std::string_view machine, std::uint64_t* stamp) {
  if (!stamp) return ERROR_INVALID_PARAMETER;
  // The file this process has open answers at once, without a system call: the stamp is
  // asked for often, to prove an answer still holds. Once the file is opened anew by any
  // other call (it was replaced), the new store gives stamps of its own. The count is
  // shared memory, so a store inherited across fork() serves as well.
  const char* site = std::getenv("VARDEL_SITE");
  const char* local = std::getenv("VARDEL_COMPUTERNAME");
  // This thread's last answer serves again while the names it was asked with and the
  // table of open stores stand: an engine asks for the same computer record after record.
  struct LastAsked {
    std::string site, local, machine;
    std::uint64_t generation = 0;
    std::shared_ptr<RegistryStore> store;
  };
  thread_local LastAsked last;
  const auto same = [](const std::string& kept, const char* now) { return kept == (now ? now : ""); };
  if (last.store && last.generation == storesGeneration.load(std::memory_order_acquire) && last.machine == machine &&
      same(last.site, site) && same(last.local, local))
    return last.store->ChangeStamp(stamp);
  std::shared_ptr<RegistryStore> store;
  {
    // Building the file's path costs more than the rest; the site, the local computer's
    // name (which an empty or local name stands for) and the name as given find it again.
    std::string asked =
        std::string(site ? site : "") + '|' + std::string(local ? local : "") + '|' + std::string(machine);
    std::lock_guard lock(tableMutex);
    auto named = stampFiles.find(asked);
    if (named == stampFiles.end()) {
      if (stampFiles.size() >= kStampFilesKept) stampFiles.clear();
      named = stampFiles.emplace(std::move(asked), (ComputerPath(machine) / "registry.db").string()).first;
    }
    if (auto it = stores.find(named->second); it != stores.end()) {
      store = it->second.store;
      last = {site ? site : "", local ? local : "", std::string(machine),
              storesGeneration.load(std::memory_order_relaxed), store};
    }
  }
  if (!store) {
    auto folder = FindComputer(machine);
    if (!folder) return ERROR_BAD_NETPATH;
    DWORD error = 0;
    store = StoreFor(*folder, &error);
    if (!store) return static_cast<LONG>(error);
  }
  return store->ChangeStamp(stamp);
}

LONG RegOpenKeyEx(HKEY key, std::string_view subKey, DWORD, DWORD samDesired, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  OpenKey parent;
  LONG status = Resolve(key, &parent);
  if (status != ERROR_SUCCESS) return status;
  std::int64_t id = 0;
  status = parent.store->FindKey(parent.id, subKey, &id);
  if (status != ERROR_SUCCESS) return status;
  *result = AddHandle({parent.store, id, samDesired & ~KEY_WOW64_64KEY});
  return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, std::string_view subKey, DWORD samDesired, HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  OpenKey parent;
  LONG status = Resolve(key, &parent);
  if (status != ERROR_SUCCESS) return status;
  std::int64_t id = 0;
  bool created = false;
  status = parent.store->CreateKey(parent.id, subKey, &id, &created);
  if (status != ERROR_SUCCESS) return status;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = AddHandle({parent.store, id, samDesired & ~KEY_WOW64_64KEY});
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (RootId(key)) return ERROR_SUCCESS;
  std::lock_guard lock(tableMutex);
  return handles.erase(key) ? static_cast<LONG>(ERROR_SUCCESS) : static_cast<LONG>(ERROR_INVALID_HANDLE);
}

LONG RegQueryValueEx(HKEY key, std::string_view valueName, DWORD* type, std::uint8_t* data, DWORD* cbData) {
  OpenKey open;
  LONG status = Resolve(key, &open);
  if (status != ERROR_SUCCESS) return status;
  if (!Allows(open, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  StoredValue value;
  status = open.store->GetValue(open.id, valueName, &value);
  if (status == ERROR_FILE_NOT_FOUND && !open.store->KeyExists(open.id)) return ERROR_KEY_DELETED;
  if (status != ERROR_SUCCESS) return status;
  return CopyValue(value, type, data, cbData);
}

LONG RegSetValueEx(HKEY key, std::string_view valueName, DWORD type, std::span<const std::uint8_t> data) {
  OpenKey open;
  LONG status = Resolve(key, &open);
  if (status != ERROR_SUCCESS) return status;
  if (!Allows(open, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return open.store->SetValue(open.id, valueName, type,
                              std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

LONG RegSetValuesEx(HKEY key, std::span<const RegValueWrite> values) {
  OpenKey open;
  LONG status = Resolve(key, &open);
  if (status != ERROR_SUCCESS) return status;
  if (!Allows(open, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::vector<registry_detail::StoredValue> stored;
  stored.reserve(values.size());
  for (const RegValueWrite& value : values) {
    stored.push_back({std::string(value.name), value.type,
                      std::string(reinterpret_cast<const char*>(value.data.data()), value.data.size())});
  }
  return open.store->SetValues(open.id, stored);
}

LONG RegDeleteValue(HKEY key, std::string_view valueName) {
  OpenKey open;
  LONG status = Resolve(key, &open);
  if (status != ERROR_SUCCESS) return status;
  if (!Allows(open, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return open.store->DeleteValue(open.id, valueName);
}

LONG RegDeleteKey(HKEY key, std::string_view subKey) {
  OpenKey parent;
  LONG status = Resolve(key, &parent);
  if (status != ERROR_SUCCESS) return status;
  if (registry_detail::SplitKeyPath(subKey).empty()) return ERROR_INVALID_PARAMETER;
  std::int64_t id = 0;
  status = parent.store->FindKey(parent.id, subKey, &id);
  if (status != ERROR_SUCCESS) return status;
  return parent.store->DeleteKey(id);
}

LONG RegGetChangeStamp(HKEY key, std::uint64_t* stamp) {
  if (!stamp) return ERROR_INVALID_PARAMETER;
  // A root key stands for the local computer, which the lookup by name finds without
  // building the path of its folder again.
  if (RootId(key)) return RegQueryChangeStamp("", stamp);
  OpenKey open;
  LONG status = Resolve(key, &open);
  if (status != ERROR_SUCCESS) return status;
  return open.store->ChangeStamp(stamp);
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* cchName) {
  OpenKey open;
  LONG status = Resolve(key, &open);
  if (status != ERROR_SUCCESS) return status;
  if (!Allows(open, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  std::string found;
  status = open.store->SubkeyAt(open.id, index, &found);
  if (status != ERROR_SUCCESS) return status;
  return CopyName(found, name, cchName);
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* type, std::uint8_t* data,
                  DWORD* cbData) {
  OpenKey open;
  LONG status = Resolve(key, &open);
  if (status != ERROR_SUCCESS) return status;
  if (!Allows(open, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  StoredValue value;
  status = open.store->ValueAt(open.id, index, &value);
  if (status != ERROR_SUCCESS) return status;
  status = CopyName(value.name, name, cchName);
  if (status != ERROR_SUCCESS) return status;
  return CopyValue(value, type, data, cbData);
}

namespace {
// Opens subKey of hive on machine for the convenience wrappers.
LONG OpenOn(std::string_view machine, HKEY hive, std::string_view subKey, bool create, DWORD access, HKEY* key) {
  HKEY root = 0;
  LONG status = RegConnectRegistry(machine, hive, &root);
  if (status != ERROR_SUCCESS) return status;
  status = create ? RegCreateKeyEx(root, subKey, access, key) : RegOpenKeyEx(root, subKey, 0, access, key);
  RegCloseKey(root);
  return status;
}
}  // namespace

std::string RegGetText(std::string_view machine, HKEY hive, std::string_view subKey, std::string_view valueName) {
  HKEY key = 0;
  if (OpenOn(machine, hive, subKey, false, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD type = 0, size = 0;
  std::string result;
  if (RegQueryValueEx(key, valueName, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::string data(size, '\0');
    if (RegQueryValueEx(key, valueName, &type, reinterpret_cast<std::uint8_t*>(data.data()), &size) ==
        ERROR_SUCCESS) {
      data.resize(size);
      if (type == REG_DWORD && size == 4) {
        std::uint32_t number = 0;
        std::memcpy(&number, data.data(), 4);
        result = std::to_string(number);
      } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
        result = data.substr(0, data.find('\0'));
      }
    }
  }
  RegCloseKey(key);
  return result;
}

LONG RegSetText(std::string_view machine, HKEY hive, std::string_view subKey, std::string_view valueName,
                std::string_view text, DWORD type) {
  HKEY key = 0;
  LONG status = OpenOn(machine, hive, subKey, true, KEY_WRITE, &key);
  if (status != ERROR_SUCCESS) return status;
  std::string data(text);
  data.push_back('\0');
  status = RegSetValueEx(key, valueName, type,
                         std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  RegCloseKey(key);
  return status;
}

LONG RegSetDword(std::string_view machine, HKEY hive, std::string_view subKey, std::string_view valueName,
                 DWORD value) {
  HKEY key = 0;
  LONG status = OpenOn(machine, hive, subKey, true, KEY_WRITE, &key);
  if (status != ERROR_SUCCESS) return status;
  std::uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  status = RegSetValueEx(key, valueName, REG_DWORD, bytes);
  RegCloseKey(key);
  return status;
}

DWORD RegGetDword(std::string_view machine, HKEY hive, std::string_view subKey, std::string_view valueName,
                  DWORD fallback) {
  HKEY key = 0;
  if (OpenOn(machine, hive, subKey, false, KEY_READ, &key) != ERROR_SUCCESS) return fallback;
  DWORD type = 0, value = 0, size = 4;
  LONG status = RegQueryValueEx(key, valueName, &type, reinterpret_cast<std::uint8_t*>(&value), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_DWORD && size == 4 ? value : fallback;
}

}  // namespace platform
