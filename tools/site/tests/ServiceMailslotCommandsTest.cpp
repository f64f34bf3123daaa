#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/service/Service.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempSite.h"

using namespace vardel::site::testing;
using namespace platform;

namespace {

// Sends text once the listener's slot is there: polled, within a deadline, and given up
// at once should the listener end.
::testing::AssertionResult SendOnceListening(const std::string& root, const std::string& slot,
                                             const std::string& text, std::future<ToolResult>& listener) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  ToolResult last;
  while (std::chrono::steady_clock::now() < deadline) {
    last = RunTool("vardel-site", {"--site", root, "mailslot", "send", slot, text});
    if (last.status == 0) return ::testing::AssertionSuccess();
    if (listener.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready) {
      ToolResult ended = listener.get();
      return ::testing::AssertionFailure() << "the listener ended (" << ended.status << "): " << ended.err;
    }
  }
  return ::testing::AssertionFailure() << "no listener on " << slot << ": " << last.err;
}

}  // namespace

TEST(MailslotCommandsTest, ListenPrintsWhatSendWrites) {
  testing_support::TempSite site;
  std::string root = site.root().string();
  auto listener = std::async(std::launch::async, [&] {
    return RunTool("vardel-site", {"--site", root, "mailslot", "listen", "DemoSlot", "--count", "2", "--local"});
  });
  std::string longText(900, 'x');
  ASSERT_TRUE(SendOnceListening(root, "DemoSlot", "first", listener));
  ASSERT_EQ(RunTool("vardel-site", {"--site", root, "mailslot", "send", "demoslot", longText}).status, 0);
  ASSERT_EQ(listener.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ToolResult heard = listener.get();
  EXPECT_EQ(heard.status, 0) << heard.err;
  EXPECT_EQ(heard.out, "first\n" + longText + "\n");
  EXPECT_EQ(RunTool("vardel-site", {"--site", root, "mailslot", "send", "NoSuchSlot", "x"}).status, 1);
}

// Local listeners of two sites at once (tests run side by side) each hear their own.
TEST(MailslotCommandsTest, LocalListenersOfTwoSitesListenSideBySide) {
  testing_support::TempSite first;
  testing_support::TempSite second;
  std::vector<std::string> roots = {first.root().string(), second.root().string()};
  std::vector<std::future<ToolResult>> listeners;
  for (const std::string& root : roots) {
    listeners.push_back(std::async(std::launch::async, [root] {
      return RunTool("vardel-site", {"--site", root, "mailslot", "listen", "SideSlot", "--count", "1", "--local"});
    }));
  }
  // Every listener gets its text, whatever became of the other, so that none waits on.
  for (std::size_t i = 0; i < roots.size(); ++i) {
    EXPECT_TRUE(SendOnceListening(roots[i], "SideSlot", "to " + std::to_string(i), listeners[i]));
  }
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (!listeners[i].valid()) continue;
    ASSERT_EQ(listeners[i].wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ToolResult heard = listeners[i].get();
    EXPECT_EQ(heard.status, 0) << heard.err;
    EXPECT_EQ(heard.out, "to " + std::to_string(i) + "\n");
  }
}

// Tools run from two threads at once: a child must hold no pipe of the other run, or a
// listener that outlives a sender keeps the sender's output open and its reader waiting.
TEST(RunToolTest, AChildHoldsNoPipeOfARunInAnotherThread) {
  testing_support::TempSite site;
  std::string root = site.root().string();
  auto descriptors = [] { return RunProgram("/bin/ls", {"/proc/self/fd"}); };
  ToolResult alone = descriptors();
  ASSERT_EQ(alone.status, 0) << alone.err;
  auto listener = std::async(std::launch::async, [&] {
    return RunTool("vardel-site", {"--site", root, "mailslot", "listen", "FdSlot", "--count", "2", "--local"});
  });
  ASSERT_TRUE(SendOnceListening(root, "FdSlot", "first", listener));
  // The listener now waits for its second message, its run's pipes open in this process.
  ToolResult beside = descriptors();
  ASSERT_EQ(RunTool("vardel-site", {"--site", root, "mailslot", "send", "FdSlot", "second"}).status, 0);
  ASSERT_EQ(listener.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(listener.get().out, "first\nsecond\n");
  EXPECT_EQ(beside.out, alone.out);
}

TEST(ServiceCommandsTest, StatusOfRegisteredAndUnknownServices) {
  testing_support::TempSite site;
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = CreateService(manager, "Vardel Service", "Vardel Service", SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/bin/true");
  ASSERT_NE(service, 0u);
  ToolResult status = RunTool("vardel-site", {"--site", site.root().string(), "service", "status", "Vardel Service"});
  EXPECT_EQ(status.out, "Vardel Service: stopped\n");
  ToolResult start = RunTool("vardel-site", {"--site", site.root().string(), "service", "start", "Vardel Service"});
  EXPECT_EQ(start.status, 1);
  EXPECT_NE(start.err.find("did not respond to the start or control request"), std::string::npos) << start.err;
  ToolResult unknown = RunTool("vardel-site", {"--site", site.root().string(), "service", "stop", "Nothing"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("does not exist as an installed service"), std::string::npos) << unknown.err;
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

// Without VARDEL_COMPUTERNAME the local computer is this host's name; a service that only
// one computer of the site has is still found, and where none has it the error says what
// is missing.
TEST(ServiceCommandsTest, TheSitesComputerIsFoundWithoutItsNameInTheEnvironment) {
  testing_support::TempSite site("SITEHOST");
  std::string root = site.root().string();
  ASSERT_EQ(RunTool("vardel-site", {"--site", root, "computer", "add", "SITEHOST"}).status, 0);
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = CreateService(manager, "Vardel Service", "Vardel Service", SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/bin/true");
  ASSERT_NE(service, 0u);
  unsetenv("VARDEL_COMPUTERNAME");
  ToolResult status = RunTool("vardel-site", {"--site", root, "service", "status", "Vardel Service"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "Vardel Service: stopped\n");
  ToolResult missing = RunTool("vardel-site", {"--site", root, "service", "stop", "Other Service"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("VARDEL_COMPUTERNAME is not set"), std::string::npos) << missing.err;
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}
