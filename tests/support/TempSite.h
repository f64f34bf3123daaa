// A temporary site folder for tests: sets VARDEL_SITE and VARDEL_COMPUTERNAME for the
// test's lifetime and removes the folder afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempSite {
 public:
  /// Creates an empty site whose local computer is localName.
  explicit TempSite(std::string_view localName = "VARDELHOST");
  ~TempSite();
  TempSite(const TempSite&) = delete;
  TempSite& operator=(const TempSite&) = delete;

  const std::filesystem::path& root() const { return root_; }
  /// Creates hosts/<NAME> and returns it.
  std::filesystem::path AddComputer(std::string_view name) const;

 private:
  std::filesystem::path root_;
  std::string oldSite_;
  std::string oldName_;
  bool hadSite_ = false;
  bool hadName_ = false;
};

/// A fresh empty temporary folder, removed by the caller.
std::filesystem::path MakeTempFolder(std::string_view prefix);

/// Whether text occurs in any regular file below folder (a secret that must be kept
/// nowhere, for instance).
bool AnyFileHolds(const std::filesystem::path& folder, std::string_view text);

}  // namespace testing_support
