// Temporary site folders for tests.
#include "tests/support/TempSite.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/core/Text.h"

namespace fs = std::filesystem;

namespace testing_support {

fs::path MakeTempFolder(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return fs::path(pattern);
}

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

TempSite::~TempSite() {
  if (hadSite_) setenv("VARDEL_SITE", oldSite_.c_str(), 1); else unsetenv("VARDEL_SITE");
  if (hadName_) setenv("VARDEL_COMPUTERNAME", oldName_.c_str(), 1); else unsetenv("VARDEL_COMPUTERNAME");
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path TempSite::AddComputer(std::string_view name) const {
  fs::path folder = root_ / "hosts" / platform::ToUpperAscii(name);
  fs::create_directories(folder);
  return folder;
}

}  // namespace testing_support
