// Starting, stopping and asking after the two services, against the real test service
// registered under their names on a temporary site.
#include "admin/core/ServiceControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

namespace fs = std::filesystem;
using namespace platform;

const std::string kTestService = std::string(VARDEL_BINARY_DIR) + "/bin/vardel-test-service";

template <class Condition>
bool WaitUntil(Condition condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

struct ServiceUnderTest {
  const char* label;
  std::string_view name;
  std::function<std::int16_t()> state;
  std::function<std::int16_t()> start;
  std::function<std::int32_t()> stop;
  std::function<std::int16_t()> restart;
};
void PrintTo(const ServiceUnderTest& s, std::ostream* os) { *os << s.label; }


const ServiceUnderTest kServices[] = {
    {"monitoring", kVardelServiceName, ScmServiceState, ScmStartService, ScmStopService, [] { return ScmRestartService(); }},
    {"relay", kRelayServiceName, ScmBridgeState, ScmStartBridge, ScmStopBridge, [] { return ScmRestartBridge(); }},
};

class ServiceControlTest : public ::testing::TestWithParam<ServiceUnderTest> {
 protected:
  // Registers the test service under the service's name; it writes marker once running
  // and takes stopMs to stop.
  void Install(int stopMs = 0) {
    SC_HANDLE manager = OpenSCManager("", SC_MANAGER_CREATE_SERVICE);
    ASSERT_NE(manager, 0u);
    const std::string name(GetParam().name);
    SC_HANDLE service = CreateService(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                      SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                      "\"" + kTestService + "\" \"" + marker_.string() + "\" \"" + name + "\" 0 " +
                                          std::to_string(stopMs));
    ASSERT_NE(service, 0u);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }

  // A failed case must not leave its service process behind; one still starting refuses
  // the stop, so it is asked until it takes it.
  void TearDown() override {
    SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
    if (SC_HANDLE service = OpenService(manager, GetParam().name, SERVICE_ALL_ACCESS)) {
      SERVICE_STATUS status;
      WaitUntil([&] {
        return !QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED ||
               ControlService(service, SERVICE_CONTROL_STOP, &status);
      });
      WaitUntil([&] { return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED; });
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
  }

  testing_support::TempSite site_;
  fs::path marker_ = site_.root() / "marker";
};

TEST_P(ServiceControlTest, StatesFollowTheRealServiceAndRefusalsGiveMinusOne) {
  const ServiceUnderTest& s = GetParam();
  // Not installed: every procedure gives -1.
  EXPECT_EQ(s.state(), -1);
  EXPECT_EQ(s.start(), -1);
  EXPECT_EQ(s.stop(), -1);

  Install();
  EXPECT_EQ(s.state(), 0);
  EXPECT_EQ(s.stop(), -1) << "a stopped service refuses the stop";

  ASSERT_EQ(s.start(), 1);
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker_); }));
  EXPECT_EQ(s.state(), 1);
  EXPECT_EQ(s.start(), -1) << "a running service refuses the start";

  ASSERT_EQ(s.stop(), 1);
  EXPECT_TRUE(WaitUntil([&] { return s.state() == 0; }));
  EXPECT_EQ(s.stop(), -1);
}

TEST_P(ServiceControlTest, APausedServiceCountsAsNotStopped) {
  const ServiceUnderTest& s = GetParam();
  Install();
  ASSERT_EQ(s.start(), 1);
  // A service takes controls once it runs; while it is still starting it refuses them.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(marker_); }));
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenService(manager, s.name, SERVICE_ALL_ACCESS);
  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_PAUSED);
  EXPECT_EQ(s.state(), 1);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

// A service whose stop takes seconds (the monitoring service needs about 9 s) refuses a
// start while it stops: the restart waits for the stopped state first.
TEST_P(ServiceControlTest, ARestartWaitsForAServiceThatTakesSecondsToStop) {
  const ServiceUnderTest& s = GetParam();
  EXPECT_EQ(s.restart(), -1) << "not installed";
  Install(3000);
  EXPECT_EQ(s.restart(), 1) << "a stopped service is just started";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(marker_); }));
  fs::remove(marker_);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(s.restart(), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(3000));
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker_); })) << "it runs again";
  EXPECT_EQ(s.state(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothServices, ServiceControlTest, ::testing::ValuesIn(kServices),
                         [](const auto& info) { return std::string(info.param.label); });

// The stop is asked again while the service is still starting, and the wait ends in the
// stopped state, so a start right after it is accepted.
TEST(ServiceStopAndWaitTest, StopsAServiceJustStartedAndWaitsForTheStoppedState) {
  testing_support::TempSite site;
  const fs::path marker = site.root() / "marker";
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_CREATE_SERVICE);
  ASSERT_NE(manager, 0u);
  const std::string name(kVardelServiceName);
  SC_HANDLE service = CreateService(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                    "\"" + kTestService + "\" \"" + marker.string() + "\" \"" + name + "\"");
  ASSERT_NE(service, 0u);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);

  EXPECT_TRUE(ScmStopServiceAndWait()) << "a stopped service counts as stopped";
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(ScmStartService(), 1);
    EXPECT_TRUE(ScmStopServiceAndWait());
    EXPECT_EQ(ScmServiceState(), 0);
  }
}

TEST(ServiceAutoStartTest, ChangesTheMonitoringServicesStartTypeOnly) {
  testing_support::TempSite site;
  EXPECT_FALSE(SetServiceAutoStart()) << "not installed";

  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_CREATE_SERVICE);
  const std::string name(kVardelServiceName);
  SC_HANDLE service = CreateService(manager, name, "Vardel Service", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/opt/vardel/VardelKeeper",
                                    "CORP\\vardelsvc");
  ASSERT_NE(service, 0u);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + name;
  ASSERT_EQ(RegGetDword("", HKEY_LOCAL_MACHINE, key, "Start"), SERVICE_DEMAND_START);

  EXPECT_TRUE(SetServiceAutoStart());
  EXPECT_EQ(RegGetDword("", HKEY_LOCAL_MACHINE, key, "Start"), SERVICE_AUTO_START);
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, key, "ImagePath"), "/opt/vardel/VardelKeeper");
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, key, "ObjectName"), "CORP\\vardelsvc");
  EXPECT_EQ(RegGetDword("", HKEY_LOCAL_MACHINE, key, "ErrorControl"), SERVICE_ERROR_NORMAL);
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, key, "DisplayName"), "Vardel Service");
}

}  // namespace
}  // namespace vardel
