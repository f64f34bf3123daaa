/*
 * Tests that ReplaceFileContents leaves either the new contents or the old file under the target's
 * name, returning a Win32 error code, and that no file with ".new" in its name is left in the
 * folder afterwards. One test runs a table of ordinary cases. The other repeats a write on a small
 * disk that has been filled, and is skipped where no such disk can be set up.
 */
#include "platform/core/FileAside.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/SmallDisk.h"
#include "tests/support/TempSite.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, because
// the stream iterators then compare equal at once.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Any entry whose name holds ".new" anywhere counts as a file left aside; the folder itself must
// exist, or the iterator throws.
bool NothingAside(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".new") != std::string::npos) return false;
  return true;
}

}  // namespace

TEST(FileAsideTest, ReplacingGivesTheNewFileOrLeavesTheOldOne) {
  const fs::path folder = testing_support::MakeTempFolder("file-aside");
  struct Case {
    const char* name;
    fs::path target;
    const char* before;  // null: no file there
    // The code ReplaceFileContents is expected to return for this case.
    DWORD error;
  } cases[] = {
      {"a new file", folder / "new.dat", nullptr, ERROR_SUCCESS},
      {"an existing file", folder / "old.dat", "old contents", ERROR_SUCCESS},
      {"a file in a missing folder", folder / "missing" / "x.dat", nullptr, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream is closed at the end of the statement, so the old contents are on disk
    // before the replacement starts.
    if (c.before) std::ofstream(c.target, std::ios::binary) << c.before;
    EXPECT_EQ(ReplaceFileContents(c.target, "new contents"), c.error);
    // A failed case must not create the target either; only the missing-folder case fails, and it
    // has no old file.
    if (c.error == ERROR_SUCCESS) EXPECT_EQ(Contents(c.target), "new contents");
    else EXPECT_FALSE(fs::exists(c.target));
    // Checked after every case, failures included, since a failed replace must also clear what it
    // wrote aside.
    EXPECT_TRUE(NothingAside(folder));
  }
  fs::remove_all(folder);
}

// On a disk that is full the write is refused as ERROR_DISK_FULL and the old file stays
// whole under its name.
TEST(FileAsideTest, AFullDiskLeavesTheOldFileWhole) {
  const fs::path folder = testing_support::MakeTempFolder("file-aside-full");
  std::string why;
  // An empty result means the small disk could not be set up, and why then holds the reason;
  // otherwise the result holds the lambda's return value.
  auto failure = testing_support::RunOnSmallDisk(64 * 1024, folder, [&]() -> std::string {
    const fs::path target = folder / "Backup.dat";
    // The 1000-byte old file is written before the disk is filled, so its space is already taken
    // when the disk runs out.
    if (ReplaceFileContents(target, std::string(1000, 'o')) != ERROR_SUCCESS) return "the first write failed";
    if (!testing_support::FillDisk(folder)) return "the disk never filled";
    // 32 KiB is half of the 64 KiB disk and cannot fit once FillDisk has used the rest.
    const DWORD error = ReplaceFileContents(target, std::string(32 * 1024, 'n'));
    if (error != ERROR_DISK_FULL) return "the write on a full disk gave " + std::to_string(error);
    if (Contents(target) != std::string(1000, 'o')) return "the old file was not left whole";
    if (!NothingAside(folder)) return "the file written aside was left behind";
    // An empty message means every check passed; it is compared with "" once the disk is gone.
    return "";
  }, &why);
  // The folder is removed before any skip, so it does not linger when no small disk could be
  // mounted.
  fs::remove_all(folder);
  if (!failure) GTEST_SKIP() << "no small disk can be mounted here: " << why;
  EXPECT_EQ(*failure, "");
}
