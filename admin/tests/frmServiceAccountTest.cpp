// The service-account dialog over a site with a real service registered as "Vardel
// Service", driven by its controls' names.
#include "admin/frmServiceAccount.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>

#include <gtest/gtest.h>


#include "admin/core/ServiceControl.h"
#include "admin/tests/AdminTestSupport.h"
#include "config/Settings.h"
#include "platform/core/Site.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/service/Service.h"

namespace fs = std::filesystem;

namespace vardel {
namespace {

// The password typed into both password fields; the last local-account test searches every file
// under the site root for this exact string, so it must not occur there by any other route.
constexpr char kPassword[] = "Window-Pa55-kept-nowhere";
// Registry path under HKEY_LOCAL_MACHINE of the service created in SetUp; the tests read its
// ObjectName (the account it runs under) and Start values to see what the dialog changed.
constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\Vardel Service";

using testing_support::AnyFileHolds;

// Each test opens the dialog against a real, running "Vardel Service" and a host profile that
// names one local account.
class frmServiceAccountTest : public admin_testing::AdminFixture {
 protected:
  // The settings and profile are written before any dialog is built, and the service is running
  // (state 1) before a test body starts. A test that still sees state 1 afterwards therefore knows
  // the dialog left the service running. Any failed ASSERT ends SetUp and skips the test.
  void SetUp() override {
    // A computer that manages no domain: the dialog opens on its own accounts.
    Settings(RegistryAccess).Write("ManagingADomain", RegValue(0));
    // One entry in the host's profile file maps a SID key to "svc"; the local-account test expects
    // the dialog to list it as VARDELHOST\svc and choose it first.
    ASSERT_TRUE(platform::WritePrivateProfileString("Accounts", "S-1-5-21-71-72-73-1001", "svc",
                                                    platform::ComputerPath("VARDELHOST") / "host.ini"));
    const fs::path marker = site_.root() / "service-started";
    // An empty machine name; a handle of 0 means failure, which is why each handle is asserted
    // non-zero.
    platform::SC_HANDLE manager = platform::OpenSCManager("", platform::SC_MANAGER_CREATE_SERVICE);
    ASSERT_NE(manager, 0u);
    // Each argument (binary, marker path, service name) is quoted so a path with spaces stays one
    // argument. Demand start means the service runs only because StartService is called below; the
    // local-account test checks that OK switches it to SERVICE_AUTO_START.
    platform::SC_HANDLE service = platform::CreateService(
        manager, "Vardel Service", "Vardel Service", platform::SERVICE_ALL_ACCESS, platform::SERVICE_WIN32_OWN_PROCESS,
        platform::SERVICE_DEMAND_START, platform::SERVICE_ERROR_NORMAL,
        "\"" + admin_testing::kBin + "/vardel-test-service\" \"" + marker.string() + "\" \"Vardel Service\"");
    ASSERT_NE(service, 0u);
    ASSERT_TRUE(platform::StartService(service));
    // Both handles are closed right after the start; readiness is then judged by polling the
    // marker file, not through a handle.
    platform::CloseServiceHandle(service);
    platform::CloseServiceHandle(manager);
    ASSERT_TRUE(admin_testing::RunUntil([&] { return fs::exists(marker); }));
    // 1 means running as ScmServiceState reports it; the other file uses 0 for stopped and -1 for
    // not installed.
    ASSERT_EQ(ScmServiceState(), 1);
  }
  // Stops the service this fixture started, whatever the test did to its account or start type.
  void TearDown() override { admin_testing::StopService(std::string(kVardelServiceName)); }

  // Looks up a child widget by objectName. EXPECT rather than ASSERT lets the test go on and
  // report the missing name; the result is then null.
  template <typename T>
  T* Find(QWidget& dialog, const char* name) {
    T* control = dialog.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // Sets the account as the combo's edit text and gives both password fields the same value, so a
  // mismatch between the two fields never arises here.
  void Type(frmServiceAccount& dialog, const QString& account, const QString& password) {
    Find<QComboBox>(dialog, "lstAccountName")->setEditText(account);
    Find<QLineEdit>(dialog, "txtPassword")->setText(password);
    Find<QLineEdit>(dialog, "txtPassword2")->setText(password);
  }
};

// An account the system does not know must fail with one message, leave the dialog and its entry
// in place, and change neither the service nor the stored settings.
TEST_F(frmServiceAccountTest, AnUnknownAccountLeavesTheServiceRunningAndSaysSo) {
  frmServiceAccount dialog;
  dialog.show();
  Type(dialog, "VARDELHOST\\nobody", kPassword);
  Find<QPushButton>(dialog, "cmdOK")->click();
  // boxes collects the text of each message box shown. Exactly one box means no success notice
  // followed the error.
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes.front().startsWith(
      "There was an error configuring the Vardel Service to run under account VARDELHOST\\nobody.  Are you sure"));
  EXPECT_TRUE(dialog.isVisible());  // the dialog stays with its entries
  EXPECT_EQ(Find<QComboBox>(dialog, "lstAccountName")->currentText(), "VARDELHOST\\nobody");
  EXPECT_EQ(ScmServiceState(), 1);
  // ObjectName still reads LocalSystem, so the failed attempt did not rewrite the service's
  // registration.
  EXPECT_EQ(platform::RegGetText("", platform::HKEY_LOCAL_MACHINE, kServiceKey, "ObjectName"), "LocalSystem");
  EXPECT_EQ(Settings(RegistryAccess).Text("ServiceAccount"), "");
  // NE rather than EQ "" because Created may be absent or hold anything else; only "1" marks the
  // first run as done, and the Cancel test relies on that value.
  EXPECT_NE(Settings(RegistryAccess).Text("Created"), "1");
}

TEST_F(frmServiceAccountTest, AKnownLocalAccountRunsTheServiceUnderIt) {
  frmServiceAccount dialog;
  dialog.show();
  // This computer manages no domain: its own accounts are listed and the first chosen.
  EXPECT_TRUE(Find<QRadioButton>(dialog, "optAccountSource_1")->isChecked());
  EXPECT_EQ(Find<QRadioButton>(dialog, "optAccountSource_1")->text(),
            "I &want to choose a local account from computer VARDELHOST");
  // The single entry from host.ini, shown as computer name, backslash, account.
  EXPECT_EQ(Find<QComboBox>(dialog, "lstAccountName")->currentText(), "VARDELHOST\\svc");
  // The wait label is hidden once the account list has been filled.
  EXPECT_FALSE(Find<QLabel>(dialog, "lblWait")->isVisible());
  Find<QLineEdit>(dialog, "txtPassword")->setText(kPassword);
  Find<QLineEdit>(dialog, "txtPassword2")->setText(kPassword);
  // The screenshot goes under the build directory; save returns false when it cannot write, which
  // fails the test.
  const fs::path shots = fs::path(VARDEL_BINARY_DIR) / "screenshots";
  fs::create_directories(shots);
  EXPECT_TRUE(dialog.grab().save(QString::fromStdString((shots / "frmServiceAccount.png").string())));

  Find<QPushButton>(dialog, "cmdOK")->click();
  // On failure, every collected message is printed so an unexpected extra box can be seen.
  ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
  // The message uses \r\n line breaks and names the computer in \\VARDELHOST form.
  EXPECT_EQ(boxes.front(),
            "The VARDELHOST\\svc account has been granted two user rights on \\\\VARDELHOST so that the Vardel Service "
            "can work correctly:\r\n1.) Log on as a service\r\n2.) Act as part of the operating system");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(platform::RegGetText("", platform::HKEY_LOCAL_MACHINE, kServiceKey, "ObjectName"), "VARDELHOST\\svc");
  // Start changed from the demand start set in SetUp to automatic start.
  EXPECT_EQ(platform::RegGetDword("", platform::HKEY_LOCAL_MACHINE, kServiceKey, "Start"),
            platform::SERVICE_AUTO_START);
  EXPECT_EQ(Settings(RegistryAccess).Text("ServiceAccount"), "VARDELHOST\\svc");
  // Created "1" marks the first run complete, which makes Cancel close without a prompt later.
  EXPECT_EQ(Settings(RegistryAccess).Text("Created"), "1");
  // The service is still running after it was reconfigured.
  EXPECT_EQ(ScmServiceState(), 1);
  // The password must not have been written to any file under the site root.
  EXPECT_FALSE(AnyFileHolds(site_.root(), kPassword));
}

TEST_F(frmServiceAccountTest, CancelOfTheFirstRunOffersTheHelpTopic) {
  QMessageBox::StandardButton reply = QMessageBox::Cancel;
  // Replaces the fixture's handler: texts are still collected in boxes, but the answer is chosen
  // here.
  SetMessageBoxHandler([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
    boxes << text;
    return reply;
  });
  frmServiceAccount dialog;
  dialog.show();
  Find<QPushButton>(dialog, "cmdCancel")->click();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes.front().startsWith("You must give the Vardel Service a valid service account"));
  EXPECT_TRUE(dialog.isVisible());  // Cancel: try again
  // started records the external programs launched; it stays empty, so Cancel launched nothing.
  EXPECT_TRUE(started.empty());

  reply = QMessageBox::Ok;
  Find<QPushButton>(dialog, "cmdCancel")->click();
  EXPECT_FALSE(dialog.isVisible());
  // The page on setting the account by hand opens in the help viewer, which outlives the dialog.
  QWidget* viewer = nullptr;
  // The viewer is a top-level window, not a child of the dialog, so it is found among the
  // top-level widgets; the last visible one named frmHelpViewer is kept.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == "frmHelpViewer" && window->isVisible()) viewer = window;
  ASSERT_NE(viewer, nullptr);
  // Topic 280 is a page inside a folder named after the help file, under the program folder.
  EXPECT_EQ(viewer->findChild<QTextBrowser*>("txtPage")->source().toLocalFile().toStdString(),
            (programFolder_ / "help" / "VardelAdmin.CHM" / "280.html").string());
  EXPECT_TRUE(started.empty()) << "no browser is needed";
  viewer->close();
  // Answering Ok closes the dialog but does not mark the first run as done.
  EXPECT_NE(Settings(RegistryAccess).Text("Created"), "1");

  // Once the first run is done Cancel just closes.
  Settings(RegistryAccess).Write("Created", RegValue("1"));
  boxes.clear();
  frmServiceAccount later;
  later.show();
  Find<QPushButton>(later, "cmdCancel")->click();
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_FALSE(later.isVisible());
}

}  // namespace
}  // namespace vardel
