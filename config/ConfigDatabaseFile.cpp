// The shipped configuration database.
#include "config/ConfigDatabaseFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <system_error>

namespace vardel {
namespace {

bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

bool Run(sqlite3* db, std::string_view sql, std::string* error) {
  char* message = nullptr;
  std::string text(sql);
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::string why = message ? message : "unknown error";
  sqlite3_free(message);
  return Fail(error, why);
}

}  // namespace

bool CreateConfigDatabase(const std::filesystem::path& path, std::string* error) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec))
    return Fail(error, "the configuration database " + path.string() + " exists already and is left as it is");
  std::filesystem::path partial = path;
  partial += ".partial-" + std::to_string(getpid());
  std::filesystem::remove(partial, ec);
  // The database holds the notifications' connection strings: it is the site group's
  // alone from its creation, whatever the umask, and SQLite gives its journal files the
  // database file's mode.
  const int fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (fd < 0 || ::fchmod(fd, 0660) != 0) {
    const std::string why = std::generic_category().message(errno);
    if (fd >= 0) ::close(fd);
    std::filesystem::remove(partial, ec);
    return Fail(error, "cannot create " + partial.string() + ": " + why);
  }
  ::close(fd);

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(partial.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return Fail(error, "cannot create " + partial.string() + ": " + why);
  }
  bool ok = Run(db, "BEGIN", error) && Run(db, ConfigDatabaseSchema(), error) && Run(db, ConfigDatabaseSeed(), error) &&
            Run(db, "COMMIT", error) && Run(db, "PRAGMA journal_mode=WAL", error);
  sqlite3_close(db);
  if (ok) {
    // Only the finished file takes the name; a second installer racing this one loses.
    if (link(partial.c_str(), path.c_str()) != 0) {
      ok = Fail(error, "cannot place the configuration database at " + path.string() + ": " +
                           std::generic_category().message(errno));
    }
  }
  std::filesystem::remove(partial, ec);
  std::filesystem::path wal = partial, shm = partial;
  wal += "-wal";
  shm += "-shm";
  std::filesystem::remove(wal, ec);
  std::filesystem::remove(shm, ec);
  return ok;
}

}  // namespace vardel
