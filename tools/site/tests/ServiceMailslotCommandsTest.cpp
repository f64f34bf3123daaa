#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/service/Service.h"
#include "tests/support/TempSite.h"
#include "tools/site/tests/RunTool.h"

using namespace vardel::site::testing;
using namespace platform;

TEST(MailslotCommandsTest, ListenPrintsWhatSendWrites) {
  testing_support::TempSite site;
  std::string root = site.root().string();
  auto listener = std::async(std::launch::async, [&] {
    return RunTool("vardel-site", {"--site", root, "mailslot", "listen", "DemoSlot", "--count", "2", "--local"});
  });
  std::string longText(900, 'x');
  bool sent = false;
  for (int attempt = 0; attempt < 100 && !sent; ++attempt) {
    sent = RunTool("vardel-site", {"--site", root, "mailslot", "send", "DemoSlot", "first"}).status == 0;
    if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(sent);
  ASSERT_EQ(RunTool("vardel-site", {"--site", root, "mailslot", "send", "demoslot", longText}).status, 0);
  ASSERT_EQ(listener.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ToolResult heard = listener.get();
  EXPECT_EQ(heard.status, 0) << heard.err;
  EXPECT_EQ(heard.out, "first\n" + longText + "\n");
  EXPECT_EQ(RunTool("vardel-site", {"--site", root, "mailslot", "send", "NoSuchSlot", "x"}).status, 1);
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
