// vardel-site mailslot: listen on a mailslot as a console does, or send one text.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/cvbMailslot.h"
#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "tools/site/Commands.h"

namespace vardel::site {

namespace {

std::atomic<bool> stopListening{false};

void StopListening(int) { stopListening = true; }

// Prints every text that arrives, one line each, joined from its parts, until
// interrupted or until --count texts have arrived.
int Listen(Invocation& call) {
  // A console's server also takes the domain-wide datagrams on the site's one port;
  // --local keeps to this computer's socket, so listeners of other sites do not meet.
  cvbMailslot slot(call.Has("--local") ? cvbMailslot::Build::Service : cvbMailslot::Build::Console);
  if (!slot.InitializeMailslot(call.args[0], true, call.Has("--local")))
    return Fail(call, "cannot create the mailslot " + call.args[0] + " (" +
                          std::string(platform::Win32ErrorName(platform::GetLastError())) + ")");
  long wanted = std::stol(call.Option("--count", "0"));
  signal(SIGINT, StopListening);
  signal(SIGTERM, StopListening);
  long received = 0;
  while (!stopListening && (wanted == 0 || received < wanted)) {
    std::vector<std::string> texts;
    if (slot.CheckForMessages() > 0 && slot.ReadMessages(texts) > 0) {
      for (std::size_t i = 1; i < texts.size(); ++i) {
        call.out << texts[i] << std::endl;
        ++received;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  slot.Terminate();
  return 0;
}

int Send(Invocation& call) {
  cvbMailslot slot(cvbMailslot::Build::Service);
  if (!slot.InitializeMailslot(call.args[0], false)) return Fail(call, "no mailslot " + call.args[0] + " to write to");
  bool sent = slot.SendMessage(call.args[1]);
  slot.Terminate();
  return sent ? 0 : Fail(call, "the text was not written");
}

constexpr Command kCommands[] = {
    {"listen", "NAME [--count N] [--local]",
     "prints each text that arrives on mailslot NAME (network-reachable unless --local)", "--local", 1, 1, Listen},
    {"send", "NAME TEXT", "writes TEXT to the local mailslot NAME", "", 2, 2, Send},
};

constexpr Topic kTopic{"mailslot", "mailslots of the local computer", kCommands};

}  // namespace

const Topic& MailslotTopic() { return kTopic; }

}  // namespace vardel::site
