// VardelRelay: the syslog relay service program.
#include <string>
#include <vector>

#include "relay/VardelRelay.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vardel::BridgeMain(args);
}
