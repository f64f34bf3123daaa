// The notification engine program: started by the monitoring service, no arguments.
#include "notifier/NotifierEngine.h"

int main() {
  vardel::NotifierEngine engine;
  if (!engine.Start()) return 1;
  return engine.Run();
}
