// The one reason given by tests that find no sample logs, and the copying of a sample
// into a test site.
#include "tests/support/SampleLogs.h"

namespace testing_support {

std::filesystem::path SampleLogFolder() { return std::filesystem::path(VARDEL_TESTDATA_DIR).lexically_normal(); }

std::string MissingSampleLogs(const std::filesystem::path& wanted) {
  std::string reason = "the sample logs are not present";
  if (!wanted.empty()) reason += " (" + wanted.lexically_normal().string() + " is missing)";
  return reason + ": fill " + SampleLogFolder().string() + " as README.md, section \"Sample logs\", says";
}

bool CopySampleLog(const std::filesystem::path& siteRoot, const std::string& sample, const std::string& computer,
                   const std::string& file) {
  const std::filesystem::path from = SampleLogFolder() / sample;
  if (!std::filesystem::exists(from)) return false;
  std::filesystem::copy_file(from, siteRoot / "hosts" / computer / "logs" / file,
                             std::filesystem::copy_options::overwrite_existing);
  return true;
}

}  // namespace testing_support
