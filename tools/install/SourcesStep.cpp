// The event source under which the service, the engines and the messaging library
// write their records, with the message file the build placed beside the programs.
#include "common/EventWriter.h"
#include "platform/registry/Registry.h"
#include "tools/install/InstallSteps.h"

namespace vardel::install {

bool InstallSources(InstallContext& context) {
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" +
                          std::string(kVardelServiceSource);
  std::string expected = (context.binDir / kVardelServiceMessageFile).string();
  if (platform::RegGetText("", platform::HKEY_LOCAL_MACHINE, key, "EventMessageFile") == expected) {
    ++context.kept;
    return true;
  }
  if (RegisterVardelServiceSource(context.binDir.string()) != 0)
    return context.Failed("cannot register the event source " + std::string(kVardelServiceSource));
  context.Created("event source " + std::string(kVardelServiceSource));
  return true;
}

}  // namespace vardel::install
