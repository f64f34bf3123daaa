// The site's folders and the local computer with its Windows version.
#include <filesystem>

#include "platform/core/Site.h"
#include "platform/profile/Profile.h"
#include "platform/sysinfo/SysInfo.h"
#include "tools/install/InstallSteps.h"
#include "tools/site/SiteComputers.h"

namespace vardel::install {

namespace {
// The version the local computer reports when the site gives it none: the system
// runs on a computer of the Vista generation or later.
constexpr std::string_view kLocalVersion = "10.0";
constexpr std::string_view kLocalBuild = "17763";
}  // namespace

bool InstallSite(InstallContext& context) {
  // The site and its list of computers are the tools'; a computer's own folder is
  // written by the programs of the site's group (its registry's journal files).
  if (!context.EnsureFolder(context.site / "hosts", 0750) ||
      !context.EnsureFolder(context.site / "hosts" / context.computer, 0770))
    return false;
  platform::RunPath("");
  for (const char* sub : {"mailslot", "pipe", "mutex", "services"}) platform::RunPath(sub);

  site::ComputerSpec spec;
  spec.name = context.computer;
  if (!platform::GetComputerWindowsVersion(context.computer)) {
    spec.version = kLocalVersion;
    spec.build = kLocalBuild;
  }
  if (!platform::ReadHostValue(context.computer, "Domain")) spec.domain = context.domain;
  if (!platform::ReadHostValue(context.computer, "Address")) spec.address = "127.0.0.1";
  bool changes = !spec.version.empty() || !spec.domain.empty() || !spec.address.empty();
  std::filesystem::path windows = platform::ComputerPath(context.computer) / "fs" / "C" / "WINDOWS";
  bool newFolder = !std::filesystem::exists(windows);
  std::string error;
  if (!site::AddComputer(spec, &error)) return context.Failed(error);
  if (newFolder) context.Created("folder " + windows.string());
  if (!spec.version.empty())
    context.Created("computer " + context.computer + " version " + spec.version + " (" +
                    site::DefaultProductName(spec.version) + ")");
  if (!spec.domain.empty()) context.Created("host.ini Domain=" + spec.domain);
  if (!spec.address.empty()) context.Created("host.ini Address=" + spec.address);
  if (!changes) ++context.kept;

  // The configuration database and its journal files are made here by whichever program
  // of the group opens it first; the workspace is the service's; the fail queue holds
  // undelivered messages, which only the service's user reads.
  return context.EnsureFolder(context.installPath, 0770) && context.EnsureFolder(context.installPath / "Workspace", 0750) &&
         context.EnsureFolder(context.installPath / "FailQueue", 0700);
}

}  // namespace vardel::install
