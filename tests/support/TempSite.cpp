// Temporary site folders for tests, and a search of a folder's files for a text.
#include "tests/support/TempSite.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/core/Text.h"

namespace fs = std::filesystem;

namespace testing_support {

// mkdtemp replaces the XXXXXX with unique characters and creates the folder. A failure throws, so
// the caller never gets a path that does not exist.
fs::path MakeTempFolder(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return fs::path(pattern);
}

// Both variables' old values are saved so the destructor can put them back. The local computer
// also gets its folder under hosts.
TempSite::TempSite(std::string_view localName) : root_(MakeTempFolder("vardel-site-")) {
  if (const char* old = std::getenv("VARDEL_SITE")) {
    hadSite_ = true;
    oldSite_ = old;
  }
  if (const char* old = std::getenv("VARDEL_COMPUTERNAME")) {
    hadName_ = true;
    oldName_ = old;
  }
  setenv("VARDEL_SITE", root_.c_str(), 1);
  setenv("VARDEL_COMPUTERNAME", std::string(localName).c_str(), 1);
  AddComputer(localName);
}

// A variable that was absent before is unset again rather than left set. Errors while removing the
// folder are swallowed through ec.
TempSite::~TempSite() {
  if (hadSite_) setenv("VARDEL_SITE", oldSite_.c_str(), 1); else unsetenv("VARDEL_SITE");
  if (hadName_) setenv("VARDEL_COMPUTERNAME", oldName_.c_str(), 1); else unsetenv("VARDEL_COMPUTERNAME");
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path TempSite::AddComputer(std::string_view name) const {
  // The name is upper-cased, so "srv1" gives hosts/SRV1. A folder that already exists is fine,
  // while any other error throws.
  fs::path folder = root_ / "hosts" / platform::ToUpperAscii(name);
  fs::create_directories(folder);
  return folder;
}

bool AnyFileHolds(const std::filesystem::path& folder, std::string_view text) {
  namespace fs = std::filesystem;
  // Folders that cannot be read are skipped. Every regular file is read whole into memory, and the
  // first file that holds text ends the search with true.
  for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace testing_support
