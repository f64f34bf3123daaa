// VardelSweep: one scanning engine, serving the job mailslot named on its command line.
#include <iostream>
#include <string>
#include <string_view>

#include "scanner/ScanEngine.h"

int main(int argc, char** argv) {
  // The service names a mailslot; an option is nothing this program takes, and it is
  // answered before anything is opened or created.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with('-') && arg != "/?") continue;
    bool help = arg == "--help" || arg == "-h" || arg == "/?";
    (help ? std::cout : std::cerr) << "Usage: VardelSweep <job mailslot name>\n"
                                      "A scanning engine of the Vardel Service, started by the service with the "
                                      "name of the mailslot it serves (VDScanQueue1, VDScanQueue2, ...).\n";
    return help ? 0 : 2;
  }
  // The command line is the mailslot name; an engine started without one cannot create
  // its channel and reports that.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  vardel::ScanEngine engine(commandLine);
  return engine.Main();
}
