// vardel-install: makes a site ready to run the system, and keeps it so on every run.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/core/Site.h"
#include "tools/install/InstallSteps.h"

namespace fs = std::filesystem;
using namespace vardel::install;

namespace {

// The steps of the installation in the order they run; a new part adds its line here.
constexpr InstallStep kSteps[] = {
    {"site", InstallSite},
    {"settings", InstallSettings},
    {"devices", InstallDeviceFiles},
    {"database", InstallDatabase},
    {"servers", InstallServers},
    {"sources", InstallSources},
    {"permissions", InstallPermissions},
};

// Prints the options with their fallbacks; main sends this to standard output for --help (status
// 0) and to standard error for a bad command line (status 2).
void Usage(std::ostream& out) {
  out << "usage: vardel-install [--site DIR] [--bin DIR] [--install-path DIR] [--domain NAME] [--computer NAME]\n"
         "  --site          the site root (else $VARDEL_SITE, else /var/lib/vardel)\n"
         "  --bin           the folder of the built programs (default: this program's folder)\n"
         "  --install-path  InstallPath: the database, Workspace and FailQueue (default: SITE/program)\n"
         "  --domain        the local computer's domain or workgroup when it has none (default: WORKGROUP)\n"
         "  --computer      the local computer's name (else $VARDEL_COMPUTERNAME, else the host name)\n"
         "Creates only what is missing: a second run keeps every value and file a user has.\n";
}

// Reads the /proc/self/exe link to find the running program; if the link cannot be read, the
// current directory is used as the bin folder.
fs::path ProgramFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  std::string bin, installPath, domain = "WORKGROUP";
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help" || word == "-h") {
      Usage(std::cout);
      return 0;
    }
    // Every option except --help takes a value, so a last word without one is a usage error;
    // words[++i] then consumes the value so the loop skips it.
    if (i + 1 >= words.size()) {
      Usage(std::cerr);
      return 2;
    }
    const std::string& value = words[++i];
    // The site and the computer go into the environment, where SiteRoot and LocalComputerName
    // below read them back, matching the fallbacks that Usage lists.
    if (word == "--site")
      setenv("VARDEL_SITE", value.c_str(), 1);
    else if (word == "--bin")
      bin = value;
    else if (word == "--install-path")
      installPath = value;
    else if (word == "--domain")
      domain = value;
    else if (word == "--computer")
      setenv("VARDEL_COMPUTERNAME", value.c_str(), 1);
    else {
      Usage(std::cerr);
      return 2;
    }
  }

  std::error_code ec;
  InstallContext context{fs::absolute(platform::SiteRoot(), ec),
                         bin.empty() ? ProgramFolder() : fs::absolute(bin, ec),
                         {},
                         platform::LocalComputerName(),
                         domain,
                         std::cout,
                         std::cerr};
  // InstallPath depends on the site path, which is already absolute, so it is set after the
  // context is built; with --site /srv/v it defaults to /srv/v/program.
  context.installPath = installPath.empty() ? context.site / "program" : fs::absolute(installPath, ec);
  // The absolute site is exported again, so every step and any tool it starts resolves the same
  // root even when --site was relative.
  setenv("VARDEL_SITE", context.site.c_str(), 1);

  // Steps run in table order and the first failure ends the run with status 1; each step keeps
  // what already exists, so a later run finds earlier work in place.
  for (const auto& step : kSteps) {
    if (!step.run(context)) {
      std::cerr << "vardel-install: the " << step.name << " step failed; run again once the problem is mended\n";
      return 1;
    }
  }
  std::cout << "vardel-install: " << context.created << " made, " << context.kept << " kept, site "
            << context.site.string() << ", computer " << context.computer << "\n";
  return 0;
}
