// The sample event logs copied from real Windows computers, which the repository does
// not hold: tests that read them skip, with one reason, when they are not there.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

/// The folder the build looks for the sample logs in (VARDEL_TESTDATA_DIR).
std::filesystem::path SampleLogFolder();

/// Why a test skips without the sample logs: the file it looked for (when it names one),
/// the folder to fill and the README's section that says how.
std::string MissingSampleLogs(const std::filesystem::path& wanted = {});

}  // namespace testing_support
