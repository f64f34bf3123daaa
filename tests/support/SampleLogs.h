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

/// Copies the sample log at sample (a path in SampleLogFolder) into the logs of a
/// computer of the site at siteRoot, as file; false when the sample is not there.
bool CopySampleLog(const std::filesystem::path& siteRoot, const std::string& sample, const std::string& computer,
                   const std::string& file);

}  // namespace testing_support
