// The notification engine program: started by the monitoring service, no arguments.
#include <iostream>
#include <string_view>

#include "notifier/NotifierEngine.h"

int main(int argc, char** argv) {
  // Any argument is a mistake of the person who typed it: answered before anything of
  // the site is opened or created.
  if (argc > 1) {
    std::string_view arg = argv[1];
    bool help = arg == "--help" || arg == "-h" || arg == "/?";
    (help ? std::cout : std::cerr) << "Usage: VardelCourier\n"
                                      "The notification engine of the Vardel Service, started by the service; it "
                                      "takes no arguments.\n";
    return help ? 0 : 2;
  }
  vardel::NotifierEngine engine;
  if (!engine.Start()) return 1;
  return engine.Run();
}
