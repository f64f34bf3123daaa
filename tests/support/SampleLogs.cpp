// The one reason given by tests that find no sample logs.
#include "tests/support/SampleLogs.h"

namespace testing_support {

std::filesystem::path SampleLogFolder() { return std::filesystem::path(VARDEL_TESTDATA_DIR).lexically_normal(); }

std::string MissingSampleLogs(const std::filesystem::path& wanted) {
  std::string reason = "the sample logs are not present";
  if (!wanted.empty()) reason += " (" + wanted.lexically_normal().string() + " is missing)";
  return reason + ": fill " + SampleLogFolder().string() + " as README.md, section \"Sample logs\", says";
}

}  // namespace testing_support
