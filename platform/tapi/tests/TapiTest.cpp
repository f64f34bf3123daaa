/*
 * Tests the line API against FakeModem. Each test makes a temporary site and registers modems
 * under the modem class key with AddModem. It then initializes a line application whose Callback
 * appends every message to g_seen. PumpUntilState runs PumpLineEvents until a wanted call state
 * shows up. The first test checks device enumeration, version negotiation, capabilities and
 * lineOpen errors. The second dials, drops and hangs up, then checks the exact commands the modem
 * received.
 */
#include "platform/tapi/Tapi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/tapi/tests/FakeModem.h"
#include "tests/support/TempSite.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// One callback message: its id and first two parameters. For LINE_CALLSTATE these are the state
// and its mode; for LINE_REPLY, p1 is the request id.
struct Seen {
  DWORD message;
  DWORD_PTR p1, p2;
};
// The tests clear this before the work whose messages they check, since PumpUntilState looks at
// every entry kept.
std::vector<Seen> g_seen;

void Callback(DWORD, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR) {
  g_seen.push_back({message, p1, p2});
}

// The subkey is the four-digit device number, e.g. 1 becomes "0001". A modem with an empty device
// gets only a name and no AttachedTo value.
void AddModem(int number, const std::string& name, const std::string& device) {
  char key[8];
  std::snprintf(key, sizeof key, "%04d", number);
  std::string path = std::string(kModemClassKey) + "\\" + key;
  RegSetText("", HKEY_LOCAL_MACHINE, path, "FriendlyName", name);
  if (!device.empty()) RegSetText("", HKEY_LOCAL_MACHINE, path, "AttachedTo", device);
}

// Pumps until a LINE_CALLSTATE with state arrives (or the time is up).
bool PumpUntilState(DWORD state, std::chrono::milliseconds timeout) {
  // Each round rescans all of g_seen, so a state that arrived in an earlier round, since the last
  // clear, also counts as found.
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    PumpLineEvents();
    for (const Seen& s : g_seen)
      if (s.message == LINE_CALLSTATE && s.p1 == state) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace

TEST(TapiTest, ModemsOfTheClassKeyAreLineDevices) {
  testing_support::TempSite site;
  tapi_test::FakeModem modem;
  ASSERT_TRUE(modem.ok());
  // Device 0 has no attached port and device 1 is the fake modem, which is why exactly two devices
  // are expected.
  AddModem(0, "Voice only", "");
  AddModem(1, "Pager Modem", modem.devicePath());
  HLINEAPP app = 0;
  DWORD devices = 0, version = TAPI_VERSION_2_2;
  LINEINITIALIZEEXPARAMS params;
  ASSERT_EQ(lineInitializeExA(&app, nullptr, Callback, "test", &devices, &version, &params), 0);
  EXPECT_EQ(devices, 2u);
  EXPECT_EQ(version, TAPI_VERSION_2_2);
  DWORD negotiated = 0;
  LINEEXTENSIONID ext;
  EXPECT_EQ(lineNegotiateAPIVersion(app, 0, TAPI_VERSION_1_3, TAPI_VERSION_2_2, &negotiated, &ext), 0);
  EXPECT_EQ(negotiated, TAPI_VERSION_2_2);
  // Device 7 lies beyond the two registered devices.
  EXPECT_EQ(lineNegotiateAPIVersion(app, 7, TAPI_VERSION_1_3, TAPI_VERSION_2_2, &negotiated, &ext), LINEERR_BADDEVICEID);
  LINEDEVCAPS caps;
  ASSERT_EQ(lineGetDevCapsA(app, 1, negotiated, 0, &caps), 0);
  EXPECT_STREQ(caps.szLineName, "Pager Modem");
  EXPECT_TRUE(caps.dwMediaModes & LINEMEDIAMODE_DATAMODEM);
  EXPECT_TRUE(caps.dwBearerModes & LINEBEARERMODE_PASSTHROUGH);
  EXPECT_TRUE(caps.dwLineFeatures & LINEFEATURE_MAKECALL);
  ASSERT_EQ(lineGetDevCapsA(app, 0, negotiated, 0, &caps), 0);
  // A modem without AttachedTo lists no media modes, and opening it below gives LINEERR_NODEVICE.
  EXPECT_EQ(caps.dwMediaModes, 0u);
  HLINE line = 0;
  EXPECT_EQ(lineOpen(app, 0, &line, negotiated, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM, nullptr),
            LINEERR_NODEVICE);
  EXPECT_EQ(lineOpen(app, 5, &line, negotiated, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM, nullptr),
            LINEERR_BADDEVICEID);
  // Added after initialization, yet lineOpen still accepts id 2; its missing port makes the open
  // fail with LINEERR_RESOURCEUNAVAIL.
  AddModem(2, "Gone", "/nonexistent/tty");
  EXPECT_EQ(lineOpen(app, 2, &line, negotiated, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM, nullptr),
            LINEERR_RESOURCEUNAVAIL);
  EXPECT_EQ(lineShutdown(app), 0);
  // After the first shutdown the application handle is no longer valid.
  EXPECT_EQ(lineShutdown(app), LINEERR_INVALAPPHANDLE);
}

TEST(TapiTest, DialsWaitsForTheCarrierAndHangsUp) {
  testing_support::TempSite site;
  tapi_test::FakeModem modem;
  ASSERT_TRUE(modem.ok());
  AddModem(0, "Pager Modem", modem.devicePath());
  // Cleared before initializing, so g_seen.front() must be this call's LINE_REPLY.
  g_seen.clear();
  HLINEAPP app = 0;
  DWORD devices = 0, version = TAPI_VERSION_2_2;
  ASSERT_EQ(lineInitializeExA(&app, nullptr, Callback, "test", &devices, &version, nullptr), 0);
  HLINE line = 0;
  ASSERT_EQ(lineOpen(app, 0, &line, TAPI_VERSION_2_2, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM, nullptr), 0);

  // A call that the far end answers with a carrier, then dropped from data mode.
  modem.SetDialReplies({"CONNECT 9600"});
  HCALL call = 0;
  // The embedded CR LF must not split the dial: the expected command list shows the modem
  // receiving a single ATDT command.
  LONG request = lineMakeCallA(line, &call, "5551234,,1234#\r\nATZ", 0, nullptr);
  // The positive return is an asynchronous request id, which the first LINE_REPLY echoes in p1.
  ASSERT_GT(request, 0);
  ASSERT_TRUE(PumpUntilState(LINECALLSTATE_CONNECTED, 3s));
  EXPECT_EQ(g_seen.front().message, LINE_REPLY);
  EXPECT_EQ(g_seen.front().p1, static_cast<DWORD_PTR>(request));
  HCALL second = 0;
  // While the first call is active, the line refuses a second call.
  EXPECT_EQ(lineMakeCallA(line, &second, "1", 0, nullptr), LINEERR_CALLUNAVAIL);
  LONG drop = lineDrop(call, nullptr, 0);
  ASSERT_GT(drop, 0);
  EXPECT_EQ(lineDeallocateCall(call), 0);
  // The expected commands show that dropping from data mode sends "+++" and then "ATH0" before the
  // call goes idle.
  ASSERT_TRUE(PumpUntilState(LINECALLSTATE_IDLE, 8s));
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATDT5551234,,1234#AT", "+++", "ATH0"}));

  // A busy number: the line reports the call disconnected.
  g_seen.clear();
  // A BUSY reply must surface as DISCONNECTED with LINEDISCONNECTMODE_BUSY in p2.
  modem.SetDialReplies({"BUSY"});
  ASSERT_GT(lineMakeCallA(line, &call, "5550000", 0, nullptr), 0);
  ASSERT_TRUE(PumpUntilState(LINECALLSTATE_DISCONNECTED, 3s));
  bool busy = false;
  for (const Seen& s : g_seen) busy |= s.message == LINE_CALLSTATE && s.p1 == LINECALLSTATE_DISCONNECTED &&
                                       s.p2 == LINEDISCONNECTMODE_BUSY;
  EXPECT_TRUE(busy);
  // A disconnected call still has to be dropped and deallocated before the line reports it idle.
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  EXPECT_EQ(lineDeallocateCall(call), 0);
  ASSERT_TRUE(PumpUntilState(LINECALLSTATE_IDLE, 5s));
  EXPECT_EQ(lineClose(line), 0);
  // After lineClose the old call handle is rejected.
  EXPECT_EQ(lineDrop(call, nullptr, 0), LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(lineShutdown(app), 0);
}
