// SQLite body of a computer's registry.
#include "platform/registry/RegistryStore.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace platform::registry_detail {

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS vals(
  key INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, name));
INSERT OR IGNORE INTO keys(id, parent, name) VALUES (1, 0, 'HKEY_LOCAL_MACHINE');
INSERT OR IGNORE INTO keys(id, parent, name) VALUES (2, 0, 'HKEY_CLASSES_ROOT');
)sql";

// Statements are few and short, and every lookup of a key runs one per path component:
// each is prepared once per store and kept, reset between uses. A statement is taken out
// of the store's set while in use (the store's mutex is held then), so a nested use of the
// same text prepares one of its own.
class Statement {
 public:
  Statement(sqlite3* db, std::map<const char*, sqlite3_stmt*>& kept, const char* sql) : kept_(kept), sql_(sql) {
    if (auto node = kept.extract(sql); !node.empty()) {
      stmt_ = node.mapped();
      rc_ = SQLITE_OK;
    } else {
      rc_ = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    }
  }
  ~Statement() {
    if (rc_ != SQLITE_OK || kept_.count(sql_)) {
      sqlite3_finalize(stmt_);
      return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    kept_[sql_] = stmt_;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  Statement& Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Statement& Bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int index, std::string_view data) {
    sqlite3_bind_blob(stmt_, index, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return sqlite3_step(stmt_); }
  std::int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  std::string Blob(int col) {
    auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  std::map<const char*, sqlite3_stmt*>& kept_;
  const char* sql_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

// The shared count of a registry file's writes, created as zero when missing, with the
// registry file's own permissions: whoever may write the registry may count.
std::uint64_t* MapWriteCount(const std::string& registry, const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    struct stat db {};
    if (::stat(registry.c_str(), &db) == 0) ::fchmod(fd, db.st_mode & 0666);
  } else if (errno == EEXIST) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd < 0) return nullptr;
  struct stat st {};
  void* mapped = MAP_FAILED;
  if (::fstat(fd, &st) == 0 &&
      (st.st_size >= static_cast<off_t>(sizeof(std::uint64_t)) || ::ftruncate(fd, sizeof(std::uint64_t)) == 0))
    mapped = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return mapped == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(mapped);
}

LONG StatusOf(int rc) {
  switch (rc) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_BADDB;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// The status of a connection that could not be made: the system's reason where a file
// could not be opened (too many open files, no permission) rather than SQLite's.
LONG ConnectStatus(sqlite3* db, int rc) {
  const int primary = rc & 0xFF;
  if (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR) {
    if (const int error = db ? sqlite3_system_errno(db) : 0) return static_cast<LONG>(Win32FromErrno(error));
  }
  return primary == SQLITE_CANTOPEN ? static_cast<LONG>(ERROR_CANTOPEN) : StatusOf(rc);
}

}  // namespace

std::vector<std::string_view> SplitKeyPath(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    auto slash = path.find('\\');
    std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::shared_ptr<RegistryStore> RegistryStore::Open(const std::filesystem::path& path, DWORD* error) {
  static std::atomic<std::uint64_t> opened{0};
  std::shared_ptr<RegistryStore> store(new RegistryStore());
  store->path_ = path;
  store->serial_ = ++opened;
  store->owner_ = ::getpid();
  LONG status = store->Connect();
  if (status != ERROR_SUCCESS) {
    *error = static_cast<DWORD>(status);
    return nullptr;
  }
  store->writes_ = MapWriteCount(path.string(), path.string() + "-changes");
  // A writer that died between its commit and its count left a change uncounted; every
  // opening counts one, so the process that takes its place sets that right.
  store->CountWrite();
  *error = ERROR_SUCCESS;
  return store;
}

RegistryStore::~RegistryStore() {
  Close();
  if (writes_) ::munmap(writes_, sizeof *writes_);
}

LONG RegistryStore::Connect() {
  if (db_) return ERROR_SUCCESS;
  // The first connection creates the file; a later one opens the same file again or
  // fails: a file replaced or removed meanwhile is another registry, whose key numbers
  // mean other keys.
  const bool first = device_ == 0 && inode_ == 0;
  // A new registry is the site group's alone, whatever the umask; SQLite gives its
  // journal files the mode of the database file.
  if (first) {
    if (const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660); fd >= 0) {
      ::fchmod(fd, 0660);
      ::close(fd);
    }
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path_.c_str(), &db,
                           SQLITE_OPEN_READWRITE | (first ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const LONG status = ConnectStatus(db, rc);
    sqlite3_close_v2(db);
    return status;
  }
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0 || (!first && (st.st_dev != device_ || st.st_ino != inode_))) {
    sqlite3_close_v2(db);
    return first ? ERROR_CANTOPEN : ERROR_KEY_DELETED;
  }
  sqlite3_busy_timeout(db, 15000);
  // The write-ahead log is checkpointed back into the file every thousand pages and cut
  // back to a few megabytes when it starts over, so that it stays small however often
  // values are written.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=4194304;",
               nullptr, nullptr, nullptr);
  if (first) {
    rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      const LONG status = ConnectStatus(db, rc);
      sqlite3_close_v2(db);
      return status;
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  db_ = db;
  return ERROR_SUCCESS;
}

void RegistryStore::Close() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  // Remembered walks are tied to the connection's data version.
  walks_.clear();
  walksVersion_ = -1;
}

bool RegistryStore::Disconnect() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  Close();
  return true;
}

LONG RegistryStore::Begin() {
  Statement begin(db_, statements_, "BEGIN IMMEDIATE");
  return StatusOf(begin.Step());
}

LONG RegistryStore::Commit() {
  Statement commit(db_, statements_, "COMMIT");
  return StatusOf(commit.Step());
}

void RegistryStore::Rollback() {
  Statement rollback(db_, statements_, "ROLLBACK");
  rollback.Step();
}

bool RegistryStore::KeyExists(std::int64_t id) {
  std::lock_guard lock(mutex_);
  if (Connect() != ERROR_SUCCESS) return false;
  Statement st(db_, statements_, "SELECT 1 FROM keys WHERE id = ?");
  return st.Bind(1, id).Step() == SQLITE_ROW;
}

LONG RegistryStore::ChildId(std::int64_t parent, std::string_view name, std::int64_t* id) {
  Statement st(db_, statements_, "SELECT id FROM keys WHERE parent = ? AND name = ?");
  int rc = st.Bind(1, parent).Bind(2, name).Step();
  if (rc == SQLITE_ROW) {
    *id = st.Int(0);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? static_cast<LONG>(ERROR_FILE_NOT_FOUND) : StatusOf(rc);
}

LONG RegistryStore::FindKey(std::int64_t parent, std::string_view path, std::int64_t* id) {
  std::lock_guard lock(mutex_);
  if (LONG status = Connect(); status != ERROR_SUCCESS) return status;
  const auto parts = SplitKeyPath(path);
  // Walks already made are remembered, found or not, for as long as no key changed: this
  // connection forgets them at each change of its own, and the file's data version tells
  // of a commit by any other.
  std::string remembered = std::to_string(parent);
  for (std::string_view part : parts) {
    remembered += '\\';
    for (char c : part) remembered += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  Statement version(db_, statements_, "PRAGMA data_version");
  if (version.Step() == SQLITE_ROW) {
    if (version.Int(0) != walksVersion_) {
      walks_.clear();
      walksVersion_ = version.Int(0);
    }
    if (auto found = walks_.find(remembered); found != walks_.end()) {
      if (found->second.status == ERROR_SUCCESS) *id = found->second.id;
      return found->second.status;
    }
  } else {
    walks_.clear();
    walksVersion_ = -1;
  }
  // One read transaction for the whole walk rather than one per component: it also sees
  // the path as one state of the file.
  const bool together = parts.size() > 1 && sqlite3_get_autocommit(db_) &&
                        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  std::int64_t current = parent;
  LONG status = ERROR_SUCCESS;
  for (std::string_view part : parts) {
    status = ChildId(current, part, &current);
    if (status != ERROR_SUCCESS) break;
  }
  if (together) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (walksVersion_ >= 0 && (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)) {
    if (walks_.size() >= kMaxWalks) walks_.clear();
    walks_[remembered] = {status, current};
  }
  if (status != ERROR_SUCCESS) return status;
  *id = current;
  return ERROR_SUCCESS;
}

LONG RegistryStore::CreateKey(std::int64_t parent, std::string_view path, std::int64_t* id, bool* created) {
  std::lock_guard lock(mutex_);
  const WriteCounted counted(*this);
  *created = false;
  LONG status = Connect();
  if (status != ERROR_SUCCESS) return status;
  walks_.clear();
  status = Begin();
  if (status != ERROR_SUCCESS) return status;
  std::int64_t current = parent;
  {
    Statement exists(db_, statements_, "SELECT 1 FROM keys WHERE id = ?");
    if (exists.Bind(1, parent).Step() != SQLITE_ROW) {
      Rollback();
      return ERROR_KEY_DELETED;
    }
  }
  for (std::string_view part : SplitKeyPath(path)) {
    status = ChildId(current, part, &current);
    if (status == ERROR_FILE_NOT_FOUND) {
      Statement insert(db_, statements_, "INSERT INTO keys(parent, name) VALUES (?, ?)");
      int rc = insert.Bind(1, current).Bind(2, part).Step();
      if (rc != SQLITE_DONE) {
        Rollback();
        return StatusOf(rc);
      }
      current = sqlite3_last_insert_rowid(db_);
      *created = true;
    } else if (status != ERROR_SUCCESS) {
      Rollback();
      return status;
    }
  }
  status = Commit();
  if (status != ERROR_SUCCESS) {
    Rollback();
    return status;
  }
  *id = current;
  return ERROR_SUCCESS;
}

LONG RegistryStore::DeleteKey(std::int64_t id) {
  std::lock_guard lock(mutex_);
  const WriteCounted counted(*this);
  LONG status = Connect();
  if (status != ERROR_SUCCESS) return status;
  walks_.clear();
  status = Begin();
  if (status != ERROR_SUCCESS) return status;
  Statement children(db_, statements_, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
  if (children.Bind(1, id).Step() == SQLITE_ROW) {
    Rollback();
    return ERROR_ACCESS_DENIED;
  }
  Statement values(db_, statements_, "DELETE FROM vals WHERE key = ?");
  Statement key(db_, statements_, "DELETE FROM keys WHERE id = ?");
  int rc1 = values.Bind(1, id).Step();
  int rc2 = key.Bind(1, id).Step();
  if (rc1 != SQLITE_DONE || rc2 != SQLITE_DONE) {
    Rollback();
    return StatusOf(rc1 != SQLITE_DONE ? rc1 : rc2);
  }
  status = Commit();
  if (status != ERROR_SUCCESS) Rollback();
  return status;
}

LONG RegistryStore::SubkeyAt(std::int64_t id, DWORD index, std::string* name) {
  std::lock_guard lock(mutex_);
  if (LONG status = Connect(); status != ERROR_SUCCESS) return status;
  Statement st(db_, statements_, "SELECT name FROM keys WHERE parent = ? ORDER BY name COLLATE NOCASE LIMIT 1 OFFSET ?");
  int rc = st.Bind(1, id).Bind(2, static_cast<std::int64_t>(index)).Step();
  if (rc == SQLITE_ROW) {
    *name = st.Text(0);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? static_cast<LONG>(ERROR_NO_MORE_ITEMS) : StatusOf(rc);
}

LONG RegistryStore::GetValue(std::int64_t id, std::string_view name, StoredValue* value) {
  std::lock_guard lock(mutex_);
  if (LONG status = Connect(); status != ERROR_SUCCESS) return status;
  Statement st(db_, statements_, "SELECT name, type, data FROM vals WHERE key = ? AND name = ?");
  int rc = st.Bind(1, id).Bind(2, name).Step();
  if (rc == SQLITE_ROW) {
    *value = {st.Text(0), static_cast<DWORD>(st.Int(1)), st.Blob(2)};
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? static_cast<LONG>(ERROR_FILE_NOT_FOUND) : StatusOf(rc);
}

LONG RegistryStore::SetValue(std::int64_t id, std::string_view name, DWORD type, std::string_view data) {
  const StoredValue value{std::string(name), type, std::string(data)};
  return SetValues(id, std::span(&value, 1));
}

LONG RegistryStore::SetValues(std::int64_t id, std::span<const StoredValue> values) {
  std::lock_guard lock(mutex_);
  const WriteCounted counted(*this);
  LONG status = Connect();
  if (status != ERROR_SUCCESS) return status;
  status = Begin();
  if (status != ERROR_SUCCESS) return status;
  // Each statement is reset before the commit: a statement still stepped on a row then
  // keeps the connection's read snapshot open, and the automatic checkpoint that follows
  // the commit cannot start the write-ahead log over, which then grows without end.
  {
    Statement exists(db_, statements_, "SELECT 1 FROM keys WHERE id = ?");
    if (exists.Bind(1, id).Step() != SQLITE_ROW) {
      Rollback();
      return ERROR_KEY_DELETED;
    }
  }
  for (const StoredValue& value : values) {
    // The upsert keeps the row, so values stay in the order they were first written.
    Statement st(db_, statements_,
                 "INSERT INTO vals(key, name, type, data) VALUES (?, ?, ?, ?) "
                 "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    int rc = st.Bind(1, id)
                 .Bind(2, value.name)
                 .Bind(3, static_cast<std::int64_t>(value.type))
                 .BindBlob(4, value.data)
                 .Step();
    if (rc != SQLITE_DONE) {
      Rollback();
      return StatusOf(rc);
    }
  }
  status = Commit();
  if (status != ERROR_SUCCESS) Rollback();
  return status;
}

LONG RegistryStore::DeleteValue(std::int64_t id, std::string_view name) {
  std::lock_guard lock(mutex_);
  const WriteCounted counted(*this);
  if (LONG status = Connect(); status != ERROR_SUCCESS) return status;
  Statement st(db_, statements_, "DELETE FROM vals WHERE key = ? AND name = ?");
  int rc = st.Bind(1, id).Bind(2, name).Step();
  if (rc != SQLITE_DONE) return StatusOf(rc);
  return sqlite3_changes(db_) > 0 ? static_cast<LONG>(ERROR_SUCCESS) : static_cast<LONG>(ERROR_FILE_NOT_FOUND);
}

LONG RegistryStore::ValueAt(std::int64_t id, DWORD index, StoredValue* value) {
  std::lock_guard lock(mutex_);
  if (LONG status = Connect(); status != ERROR_SUCCESS) return status;
  Statement st(db_, statements_, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?");
  int rc = st.Bind(1, id).Bind(2, static_cast<std::int64_t>(index)).Step();
  if (rc == SQLITE_ROW) {
    *value = {st.Text(0), static_cast<DWORD>(st.Int(1)), st.Blob(2)};
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? static_cast<LONG>(ERROR_NO_MORE_ITEMS) : StatusOf(rc);
}

void RegistryStore::CountWrite() {
  if (writes_) std::atomic_ref<std::uint64_t>(*writes_).fetch_add(1, std::memory_order_release);
}

LONG RegistryStore::ChangeStamp(std::uint64_t* stamp) const {
  if (!writes_) return ERROR_REGISTRY_IO_FAILED;
  // The store's number in the high bits keeps apart the stamps of files that replaced
  // one another.
  constexpr int kCountBits = 40;
  const std::uint64_t count = std::atomic_ref<std::uint64_t>(*writes_).load(std::memory_order_acquire);
  *stamp = (serial_ << kCountBits) | (count & ((std::uint64_t{1} << kCountBits) - 1));
  return ERROR_SUCCESS;
}

}  // namespace platform::registry_detail
