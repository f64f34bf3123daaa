// VardelSweep: one scanning engine, serving the job mailslot named on its command line.
#include <string>

#include "scanner/ScanEngine.h"

int main(int argc, char** argv) {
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
