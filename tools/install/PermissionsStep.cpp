// Nothing of the site is open to users outside its group: a site made before its files
// and folders were created that way loses what other users could read or write.
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "config/Settings.h"
#include "tools/install/InstallSteps.h"

namespace fs = std::filesystem;

namespace vardel::install {

namespace {

// Takes the other users' bits from path (never following a link); true when it had any.
bool Tighten(const fs::path& path, InstallContext& context, bool* failed) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & S_IRWXO) == 0) return false;
  if (::chmod(path.c_str(), st.st_mode & 07777 & ~S_IRWXO) != 0) {
    *failed = !context.Failed("cannot take other users' access to " + path.string() + " away");
    return false;
  }
  return true;
}

// path and everything below it.
int TightenTree(const fs::path& path, InstallContext& context, bool* failed) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return 0;
  int count = Tighten(path, context, failed) ? 1 : 0;
  if (!fs::is_directory(fs::symlink_status(path, ec))) return count;
  for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    if (Tighten(it->path(), context, failed)) ++count;
  return count;
}

}  // namespace

bool InstallPermissions(InstallContext& context) {
  bool failed = false;
  int count = TightenTree(context.site, context, &failed) + TightenTree(context.installPath, context, &failed);
  // The configuration database may lie anywhere the administrator chose.
  const std::string database = platform::RegGetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "ConfigMDBPath");
  if (!database.empty())
    for (const char* suffix : {"", "-wal", "-shm"}) count += Tighten(database + suffix, context, &failed) ? 1 : 0;
  if (failed) return false;
  // Nothing is made here, and what a user keeps in the site stays as it is but for
  // who may reach it.
  if (count > 0)
    context.out << "tightened " << count << " files and folders of the site that were open to other users\n";
  return true;
}

}  // namespace vardel::install
