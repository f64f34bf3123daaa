// VardelKeeper: the monitoring service, its installer and its remover.
#include <string>
#include <vector>

#include "service/Keeper.h"

int main(int argc, char** argv) {
  vardel::Keeper keeper;
  return keeper.Main(std::vector<std::string>(argv + 1, argv + argc));
}
