// The control as the programs drive it: created by its ProgID or class identifier and
// called by dispatch identifier, with by-reference results.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/com/ComObject.h"
#include "platform/directory/tests/SampleSite.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"
#include "tests/support/TempSite.h"

namespace {

using namespace platform;
using directory_samples::WriteText;

// The class identifier the control registers under; the registry checks compare against it and one
// object is created by it directly.
constexpr const char* kClsid = "{26A3C488-FFC9-11D1-ABD5-006097C32432}";

// Runs the registration tool at REGSVR_PATH with the given arguments, discarding its output; gives
// the tool's exit code, or -1 when it did not exit normally (for instance when killed by a
// signal), so only a clean exit with 0 passes the tests' checks.
int RegSvr(const std::string& arguments) {
  std::string command = std::string(REGSVR_PATH) + " " + arguments + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class NetAdminControlServerTest : public ::testing::Test {
 protected:
  // Each test starts from the sample site, with WS1 given the CORP domain and one local account,
  // and with versions recorded only for DC1 (5.2) and LABDC (4.0), so WS1 has none; the control is
  // then registered silently and created by its ProgID.
  void SetUp() override {
    directory_samples::WriteSampleSite(site_.root());
    WriteText(site_.root() / "hosts" / "WS1" / "host.ini",
              "[Host]\nDomain=CORP\nAddress=127.0.2.55\n[Accounts]\nS-1-5-21-7-8-9-500=Administrator\n");
    ASSERT_EQ(RegSetText("DC1", HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                         "CurrentVersion", "5.2"),
              0);
    ASSERT_EQ(RegSetText("LABDC", HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                         "CurrentVersion", "4.0"),
              0);
    ASSERT_EQ(RegSvr("/s " + std::string(NETAPI_CONTROL_PATH)), 0);
    ASSERT_EQ(control_.Create("VBNETAPILib.VBNetAPI"), S_OK);
  }
  // The object is released before CoFreeUnusedLibraries, because a library still holding a live
  // object cannot be unloaded.
  void TearDown() override {
    control_.Reset();
    CoFreeUnusedLibraries();
  }

  // Invokes a member as a method by dispatch identifier and gives back its result; a failed
  // HRESULT is reported with the identifier but does not stop the test.
  Variant Call(DISPID id, std::vector<Variant> args) {
    Variant result;
    EXPECT_EQ(control_.Invoke(id, DISPATCH_METHOD, std::move(args), &result), S_OK) << id;
    return result;
  }

  // Temporary site named VARDELHOST; the rights and service test writes that host's host.ini
  // before granting and setting logons on it.
  testing_support::TempSite site_{"VARDELHOST"};
  ComObject control_;
};

// The ProgID and class identifier point at each other in HKEY_CLASSES_ROOT, and creation works by
// class identifier and by the ProgID in lower case; after unregistration the ProgID entry is gone
// and creating by it fails with CO_E_CLASSSTRING.
TEST_F(NetAdminControlServerTest, RegisteredUnderItsProgIdAndClassIdentifier) {
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, "VBNETAPILib.VBNetAPI\\CLSID", ""), kClsid);
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, std::string("CLSID\\") + kClsid + "\\ProgID", ""), "VBNETAPILib.VBNetAPI");
  ComObject byClsid;
  EXPECT_EQ(byClsid.Create(kClsid), S_OK);
  ComObject anyCase;
  EXPECT_EQ(anyCase.Create("vbnetapilib.vbnetapi"), S_OK);

  // All three objects are released before unregistering, so the library is not in use; control_ is
  // emptied here too, which TearDown then resets again.
  byClsid.Reset();
  anyCase.Reset();
  control_.Reset();
  ASSERT_EQ(RegSvr("/u /s " + std::string(NETAPI_CONTROL_PATH)), 0);
  EXPECT_EQ(RegGetText("", HKEY_CLASSES_ROOT, "VBNETAPILib.VBNetAPI\\CLSID", ""), "");
  // Unregistration removes only the control's own entries: the shared CLSID root key must still
  // open.
  HKEY root = 0;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &root), ERROR_SUCCESS);
  RegCloseKey(root);
  ComObject gone;
  EXPECT_EQ(gone.Create("VBNETAPILib.VBNetAPI"), CO_E_CLASSSTRING);
}

TEST_F(NetAdminControlServerTest, VersionFillsTheTwoNumbersOrLeavesThemAlone) {
  struct {
    const char* computer;
    bool ok;
    std::int32_t major, minor;
  } cases[] = {{"\\\\DC1", true, 5, 2}, {"DC1", true, 5, 2}, {"LABDC", true, 4, 0},
               {"WS1", false, 0, 0}, {"\\\\NOSUCHPC", false, 0, 0}};
  for (const auto& c : cases) {
    // Both outputs start at 0, so for the failing cases (WS1 records no version, NOSUCHPC is
    // unreachable) the expected 0 shows the dispatcher did not write them.
    Variant computer = c.computer, major = std::int32_t{0}, minor = std::int32_t{0};
    EXPECT_EQ(Call(73, {Variant::Ref(computer), Variant::Ref(major), Variant::Ref(minor)}), Variant(c.ok))
        << c.computer;
    EXPECT_EQ(major, Variant(c.major)) << c.computer;
    EXPECT_EQ(minor, Variant(c.minor)) << c.computer;
  }
}

TEST_F(NetAdminControlServerTest, ServersOfADomainOnePerCall) {
  Variant domain = "CORP", name, type = std::int32_t{4096};
  std::vector<std::string> names;
  // The first call passes 1 to start over; the loop then passes 0 while the answer is true, and
  // the last name arrives with false, giving DC1, DC2, WS1 for type 4096.
  bool more = Call(9, {Variant::Ref(domain), Variant::Ref(name), Variant::Ref(type), 1}) == Variant(true);
  std::string text;
  ASSERT_EQ(name.Get(text), S_OK);
  names.push_back(text);
  while (more) {
    more = Call(9, {Variant::Ref(domain), Variant::Ref(name), Variant::Ref(type), 0}) == Variant(true);
    ASSERT_EQ(name.Get(text), S_OK);
    names.push_back(text);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"DC1", "DC2", "WS1"}));

  // Type 8 asks for the primary controller only: the single name DC1 comes with false on the first
  // call, and an unknown domain gives false with an empty name.
  Variant controllers = std::int32_t{8};
  EXPECT_EQ(Call(9, {Variant::Ref(domain), Variant::Ref(name), Variant::Ref(controllers), 1}), Variant(false));
  EXPECT_EQ(name, Variant("DC1"));
  Variant nowhere = "NOWHERE";
  EXPECT_EQ(Call(9, {Variant::Ref(nowhere), Variant::Ref(name), Variant::Ref(type), 1}), Variant(false));
  EXPECT_EQ(name, Variant(""));
}

TEST_F(NetAdminControlServerTest, AccountsTrustsAndSidNames) {
  Variant server = "\\\\WS1", name;
  // WS1 has one local account, so the first call already answers false and delivers it.
  EXPECT_EQ(Call(8, {Variant::Ref(server), Variant::Ref(name), 1}), Variant(false));
  EXPECT_EQ(name, Variant("Administrator"));

  Variant trust;
  EXPECT_EQ(Call(15, {"\\\\DC1", Variant::Ref(trust), 1}), Variant(false));
  // The trusted domain arrives with its terminating NUL, four characters in all.
  EXPECT_EQ(trust, Variant(std::string("LAB\0", 4)));

  Variant computer = "", account = "";
  Variant authority = std::int32_t{5}, count = std::int32_t{1};
  // With count 1 only the first subauthority is read, so this is S-1-5-18; the later zeros are
  // ignored.
  EXPECT_EQ(Call(28, {Variant::Ref(computer), Variant::Ref(account), Variant::Ref(authority), Variant::Ref(count),
                      18, 0, 0, 0, 0, 0, 0, 0}),
            Variant(true));
  EXPECT_EQ(account, Variant("NT AUTHORITY\\SYSTEM"));
  Variant ws1 = "\\\\WS1";
  count = std::int32_t{5};
  EXPECT_EQ(Call(28, {Variant::Ref(ws1), Variant::Ref(account), Variant::Ref(authority), Variant::Ref(count), 21,
                      1001, 1002, 1003, 1105, 0, 0, 0}),
            Variant(true));
  EXPECT_EQ(account, Variant("CORP\\jsmith"));
  // An unknown subauthority makes the lookup fail, and the dispatcher writes the account only on
  // success, so the caller's value stays "kept".
  account = "kept";
  EXPECT_EQ(Call(28, {Variant::Ref(ws1), Variant::Ref(account), Variant::Ref(authority), Variant::Ref(count), 21,
                      1001, 1002, 1003, 9999, 0, 0, 0}),
            Variant(false));
  EXPECT_EQ(account, Variant("kept"));

  // The answer is written back even when the call returns false, so WS1's false replaces whatever
  // the caller had.
  Variant answer = false;
  EXPECT_EQ(Call(90, {"DC1", "DC1$", Variant::Ref(answer)}), Variant(true));
  EXPECT_EQ(answer, Variant(true));
  EXPECT_EQ(Call(90, {"WS1", "WS1$", Variant::Ref(answer)}), Variant(false));
  EXPECT_EQ(answer, Variant(false));
}

TEST_F(NetAdminControlServerTest, AuditPolicyWriteThenRead) {
  Variant target = "WS1";
  Variant w0 = std::int32_t{0x04040404}, w1 = std::int32_t{0x04040404}, w2 = std::int32_t{0x04040404};
  EXPECT_EQ(Call(66, {Variant::Ref(target), false, Variant::Ref(w0), Variant::Ref(w1), Variant::Ref(w2), true}),
            Variant(true));
  // Category 0 (word 0, byte 0) becomes 3, both; category 8 (word 2, byte 0) becomes 1, successes
  // only; word 1 still carries 4 in every byte.
  w0 = std::int32_t{0x04040403};
  w2 = std::int32_t{0x01};
  EXPECT_EQ(Call(66, {Variant::Ref(target), true, Variant::Ref(w0), Variant::Ref(w1), Variant::Ref(w2), true}),
            Variant(true));
  Variant on = false, r0 = std::int32_t{0}, r1 = std::int32_t{0}, r2 = std::int32_t{0};
  EXPECT_EQ(Call(67, {Variant::Ref(target), Variant::Ref(on), Variant::Ref(r0), Variant::Ref(r1), Variant::Ref(r2)}),
            Variant(true));
  EXPECT_EQ(on, Variant(true));
  EXPECT_EQ(r0, Variant(std::int32_t{0x04040403}));
  EXPECT_EQ(r1, Variant(std::int32_t{0x04040404}));
  EXPECT_EQ(r2, Variant(std::int32_t{0x01}));

  Variant missing = "NOSUCHPC";
  // A failed read must leave the by-reference words alone, so the -5 planted here is expected
  // back.
  r0 = std::int32_t{-5};
  EXPECT_EQ(Call(67, {Variant::Ref(missing), Variant::Ref(on), Variant::Ref(r0), Variant::Ref(r1), Variant::Ref(r2)}),
            Variant(false));
  EXPECT_EQ(r0, Variant(std::int32_t{-5}));
  EXPECT_EQ(Call(66, {Variant::Ref(missing), true, Variant::Ref(w0), Variant::Ref(w1), Variant::Ref(w2), true}),
            Variant(false));
}

TEST_F(NetAdminControlServerTest, RightsAndServiceAccount) {
  SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = CreateService(manager, "Vardel Service", "Vardel Service", SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                    "/usr/bin/true");
  ASSERT_NE(service, 0u);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // Puts VARDELHOST in CORP so that it can resolve CORP\jsmith for the grants and the service
  // logon.
  WriteText(site_.root() / "hosts" / "VARDELHOST" / "host.ini", "[Host]\nDomain=CORP\n");

  EXPECT_EQ(Call(64, {"\\\\VARDELHOST", "CORP\\jsmith", "SeServiceLogonRight"}), Variant(true));
  EXPECT_EQ(Call(64, {"VARDELHOST", "CORP\\jsmith", "SeTcbPrivilege"}), Variant(true));
  // A domain as server sends the grant to that domain's primary controller.
  EXPECT_EQ(Call(64, {"CORP", "CORP\\jsmith", "SeTcbPrivilege"}), Variant(true));
  EXPECT_EQ(Call(64, {"VARDELHOST", "CORP\\ghost", "SeTcbPrivilege"}), Variant(false));
  EXPECT_EQ(Call(32, {"\\\\VARDELHOST", "Vardel Service", "CORP\\jsmith", "pw"}), Variant(true));
  // The accepted account shows up as the service's ObjectName in the service registration.
  EXPECT_EQ(RegGetText("", HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Vardel Service", "ObjectName"),
            "CORP\\jsmith");
  EXPECT_EQ(Call(32, {"\\\\VARDELHOST", "Vardel Service", "CORP\\ghost", "pw"}), Variant(false));
}

TEST_F(NetAdminControlServerTest, UnknownIdentifiersAndMissingReferencesAreErrors) {
  // Identifier 74 is not in the member table; 73 is declared with three arguments and gets one.
  EXPECT_EQ(control_.Invoke(74, DISPATCH_METHOD, {"DC1", 0, 0}), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(control_.Invoke(73, DISPATCH_METHOD, {"DC1"}), DISP_E_BADPARAMCOUNT);
  // A result argument passed by value cannot receive the answer.
  Variant result;
  // The outputs are passed by value here, so writing the version back fails with a type mismatch.
  EXPECT_EQ(control_.Invoke(73, DISPATCH_METHOD, {"DC1", 0, 0}, &result), DISP_E_TYPEMISMATCH);
}

}  // namespace
