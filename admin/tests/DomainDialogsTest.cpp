// The domain dialogs and domain boxes under the offscreen platform, over a site with a
// two-domain directory (CORP trusting LAB), the real directory object and the real
// network-administration control.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "admin/DomainLists.h"
#include "admin/core/CustomDomains.h"
#include "admin/frmComputerEnum.h"
#include "admin/frmCustomDomainManager.h"
#include "admin/frmDomainChooser.h"
#include "admin/tests/AdminTestSupport.h"
#include "config/Settings.h"
#include "platform/core/Site.h"

namespace vardel {
namespace {

using admin_testing::AdminFixture;
using admin_testing::kBin;
using admin_testing::OnNextDialog;
using admin_testing::RunAndWait;
using admin_testing::RunUntil;

// Reads a file's whole content as bytes. The custom-domain tests compare the file before and after
// a dialog with it.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Finds a child widget by object name and type. A missing or differently typed widget records a
// non-fatal failure naming it and returns null.
template <typename T>
T* Find(QWidget* form, const char* name) {
  T* widget = form->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// The item texts of a combo box in index order, so whole lists can be compared in one expectation.
QStringList Entries(const QComboBox* box) {
  QStringList entries;
  for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
  return entries;
}

// Only top-level rows are read, in their order, from the given column; children of a row are not
// included.
QStringList Rows(const QTreeWidget* list, int column = 0) {
  QStringList rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) rows << list->topLevelItem(i)->text(column);
  return rows;
}

// adjustSize runs first so the grab has the laid-out size rather than whatever size the form had.
// A failed save counts as a test failure.
void SaveGrab(QWidget* form, const QString& name) {
  const QString folder = QStringLiteral(VARDEL_BINARY_DIR) + QStringLiteral("/screenshots");
  QDir().mkpath(folder);
  form->adjustSize();
  EXPECT_TRUE(form->grab().save(folder + "/" + name + ".png"));
}

class DomainDialogsTest : public AdminFixture {
 protected:
  DomainDialogsTest() {
    // Each command runs through vardel-site. CORP gets controller DC1 and workstations WS1 and
    // WS2, plus a trust to LAB. LAB gets controller LABDC. The last four lines register computers
    // with versions and domains. WS2's flags 69632 are 0x11000, which include the 0x10000 bit, so
    // WS2 is left out of the all-accounts listing tested below.
    const std::vector<std::vector<std::string>> commands = {
        {"directory", "add-domain", "CORP", "corp.example.com"},
        {"directory", "add-computer", "CORP", "DC1", "--controller"},
        {"directory", "add-computer", "CORP", "WS1"},
        {"directory", "add-computer", "CORP", "WS2", "--flags", "69632"},
        {"directory", "add-trust", "CORP", "lab.example.com", "LAB"},
        {"directory", "add-domain", "LAB", "lab.example.com"},
        {"directory", "add-computer", "LAB", "LABDC", "--controller"},
        {"computer", "add", "DC1", "--version", "5.2", "--domain", "CORP"},
        {"computer", "add", "WS1", "--version", "5.0", "--domain", "CORP"},
        {"computer", "add", "LABDC", "--version", "5.2", "--domain", "LAB"},
        {"computer", "add", "LABWS", "--version", "5.1", "--domain", "LAB"},
    };
    for (const auto& command : commands) {
      std::vector<std::string> argv = {kBin + "/vardel-site"};
      argv.insert(argv.end(), command.begin(), command.end());
      // Every command has at least three words, so command[2] is always present to name the
      // failing one.
      EXPECT_EQ(RunAndWait(argv), 0) << command[0] << " " << command[1] << " " << command[2];
    }
    // Appends to CORP's LDIF an organizational unit Lab, a Servers unit nested in it, and computer
    // LABSRV1 inside Servers. This gives the unit browser a three-level tree and the unit-based
    // listing exactly one computer.
    std::ofstream(site_.root() / "directory" / "CORP.ldif", std::ios::app)
        << "\ndn: OU=Lab,DC=corp,DC=example,DC=com\nobjectClass: organizationalUnit\nou: Lab\n\n"
           "dn: OU=Servers,OU=Lab,DC=corp,DC=example,DC=com\nobjectClass: organizationalUnit\nou: Servers\n\n"
           "dn: CN=LABSRV1,OU=Servers,OU=Lab,DC=corp,DC=example,DC=com\nobjectClass: computer\ncn: LABSRV1\n";
    // Both globals are released in the destructor before the fixture's own teardown.
    EXPECT_TRUE(platform::SUCCEEDED(platform::CreateObject("QUILLNET.Quillnet", &DomainApi)));
    EXPECT_TRUE(platform::SUCCEEDED(platform::CreateObject("VBNETAPILib.VBNetAPI", &NetApiControl)));
    // With this set to true, the dialogs take their DNS and organizational-unit paths; tests of
    // the older path set it to false themselves.
    IsWin2000Host = true;
  }
  ~DomainDialogsTest() override {
    DomainApi.Reset();
    NetApiControl.Reset();
  }

  // Reads and writes through the same RegistryAccess the dialogs use, so a test sees exactly what
  // OK stored.
  Settings settings_{RegistryAccess};
};

TEST_F(DomainDialogsTest, DomainChooserLoadsTheStoredDomainAndConvertsADnsName) {
  frmDomainChooser dialog;
  EXPECT_EQ(dialog.windowTitle(), "Select the Primary Domain or Workgroup");
  EXPECT_TRUE(Find<QRadioButton>(&dialog, "optDomain_0")->isChecked());
  EXPECT_EQ(Find<QLabel>(&dialog, "lblStartupDomain")->text(), "&Default Domain:");
  EXPECT_TRUE(Find<QLabel>(&dialog, "lblInstructions")->text().startsWith("Enter the DNS (e.g. mydomain.com)"));
  auto* box = Find<QLineEdit>(&dialog, "txtStartupDomain");
  // The box starts with the stored DefaultDomain, CORP, which the install was given with --domain.
  EXPECT_EQ(box->text(), "CORP");
  dialog.show();
  SaveGrab(&dialog, "frmDomainChooser");

  // A DNS name whose controller is found becomes the NetBIOS name of its domain.
  box->setText("lab.example.com");
  // lab.example.com has a controller, LABDC, in domain LAB. So OK replaces the DNS name with LAB
  // in the box and in the settings, and marks a domain as managed with ManagingADomain 1.
  Find<QPushButton>(&dialog, "cmdOK")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(box->text(), "LAB");
  EXPECT_EQ(settings_.Text("DefaultDomain"), "LAB");
  EXPECT_EQ(settings_.Number("ManagingADomain"), 1);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
}

// A setting that cannot be written (the settings key is gone) is named, and the dialog
// stays open with its choice so that OK can be pressed again.
TEST_F(DomainDialogsTest, ASettingsWriteThatFailsIsShownAndTheDialogStays) {
  // Each case names the dialog, opens it, and gives the one message expected when its OK finds the
  // settings key gone.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> open;
    QString message;
  };
  const Case cases[] = {
      {"default domain", [] { return std::make_unique<frmDomainChooser>(); },
       "These settings could not be saved: ManagingADomain, DefaultDomain."},
      {"computer source", [] { return std::make_unique<frmComputerEnum>(); },
       "These settings could not be saved: ComputerEnum."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QDialog> dialog = c.open();
    dialog->show();
    platform::HKEY root = 0;
    ASSERT_EQ(platform::RegConnectRegistry("", platform::HKEY_LOCAL_MACHINE, &root), 0);
    // RegDeleteKey refuses a key that still has a subkey, so the statistics key goes first. Its
    // result is ignored, while deleting the settings key must succeed.
    platform::RegDeleteKey(root, kStatisticsKey);  // a key with a subkey is not deleted
    ASSERT_EQ(platform::RegDeleteKey(root, kSettingsKey), 0);
    platform::RegCloseKey(root);
    boxes.clear();
    Find<QPushButton>(dialog.get(), "cmdOK")->click();
    // The message lists the settings that failed. The domain chooser writes two, ManagingADomain
    // and DefaultDomain, and the computer source dialog writes only ComputerEnum.
    EXPECT_EQ(boxes, QStringList{c.message});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    // Recreates the settings key with CORP, so the next case starts from a key that exists.
    ASSERT_EQ(platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "DefaultDomain", "CORP"), 0);
  }
}

TEST_F(DomainDialogsTest, DomainChooserRefusesWhatItCannotCheck) {
  struct Case {
    bool win2000;
    QString name;
    QMessageBox::StandardButton answer;
    bool accepted;
    QString message;  // the start of the one message shown
    std::string stored;
  };
  // Each row holds the host flag, the name typed, the answer to any question, whether the dialog
  // closes, the start of its one message (empty for none) and DefaultDomain afterwards. An empty
  // name and a DNS name without a controller are refused. Before Windows 2000, a dotted name
  // raises a question: No keeps CORP, while Yes stores it upper-cased. A plain workgroup name is
  // accepted and upper-cased without a message.
  const Case cases[] = {
      {true, "", QMessageBox::Yes, false, "You must enter a default domain/workgroup name", "CORP"},
      {true, "nowhere.example.com", QMessageBox::Yes, false,
       "Vardel could not locate the domain controller for the domain you have entered.", "CORP"},
      {false, "my.domain", QMessageBox::No, false, "You must enter the NetBIOS name of the domain", "CORP"},
      {false, "my.domain", QMessageBox::Yes, true, "You must enter the NetBIOS name of the domain", "MY.DOMAIN"},
      {true, "wg1", QMessageBox::Yes, true, "", "WG1"},
  };
  for (const auto& c : cases) {
    // Each pass restores CORP first, so a refused case must leave exactly that value behind.
    settings_.Write("DefaultDomain", "CORP");
    IsWin2000Host = c.win2000;
    answer = c.answer;
    boxes.clear();
    frmDomainChooser dialog;
    dialog.show();
    // Choosing the workgroup option also switches the label's text, which the next line checks.
    Find<QRadioButton>(&dialog, "optDomain_1")->click();
    EXPECT_EQ(Find<QLabel>(&dialog, "lblStartupDomain")->text(), "&Default Workgroup:");
    Find<QLineEdit>(&dialog, "txtStartupDomain")->setText(c.name);
    Find<QPushButton>(&dialog, "cmdOK")->click();
    // Labels failure output with the name and host flag, since several rows share a name.
    const QString shown = c.name + " (Windows 2000: " + (c.win2000 ? "yes" : "no") + ")";
    EXPECT_EQ(dialog.isVisible(), !c.accepted) << shown.toStdString();
    EXPECT_EQ(boxes.size(), c.message.isEmpty() ? 0 : 1) << shown.toStdString();
    if (!c.message.isEmpty() && !boxes.isEmpty()) {
      EXPECT_TRUE(boxes[0].startsWith(c.message)) << boxes[0].toStdString();
    }
    EXPECT_EQ(settings_.Text("DefaultDomain"), c.stored) << shown.toStdString();
    if (c.accepted) {
      // Accepting on the workgroup option stores ManagingADomain as 0.
      EXPECT_EQ(settings_.Number("ManagingADomain"), 0) << "a workgroup";
    }
  }
}

TEST_F(DomainDialogsTest, FirstRunChooserStartsBlankAndItsCancelOffersToEndTheProgram) {
  // Without ManagingADomain stored, the chooser behaves as on the program's first start, with no
  // option chosen.
  RegistryAccess.DeleteKeyValue(kSettingsKey, "ManagingADomain");
  // Cancel: No keeps the dialog, Yes ends the program.
  bool sawBlankForm = false;
  // The handler runs once the modal dialog is open. It checks that the form is blank, then cancels
  // twice. The first Cancel is answered No and the dialog stays open; Escape is answered Yes.
  OnNextDialog([&](QWidget* form) {
    sawBlankForm = !Find<QRadioButton>(form, "optDomain_0")->isChecked() &&
                   !Find<QRadioButton>(form, "optDomain_1")->isChecked() &&
                   Find<QLabel>(form, "lblStartupDomain")->text() == "&Startup Domain:" &&
                   Find<QLabel>(form, "lblInstructions")->text() == "Instructions" &&
                   Find<QLineEdit>(form, "txtStartupDomain")->text().isEmpty();
    answer = QMessageBox::No;
    Find<QPushButton>(form, "cmdCancel")->click();
    EXPECT_TRUE(form->isVisible());
    answer = QMessageBox::Yes;
    // Escape counts as a second Cancel and asks the same question, which gives the second box, now
    // answered Yes.
    QTest::keyClick(form, Qt::Key_Escape);
  });
  // A false result means the user chose to end the program. Nothing is stored, as the check below
  // confirms.
  EXPECT_FALSE(ShowFirstRunDomainChooser(nullptr));
  EXPECT_TRUE(sawBlankForm);
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[0], "You must select a domain or workgroup to continue.  Would you like to end this application now?");
  EXPECT_FALSE(settings_.Number("ManagingADomain"));

  // OK with a name and no option chosen: a workgroup, in upper case.
  OnNextDialog([](QWidget* form) {
    // Pressing OK with a name while neither option is chosen treats the name as a workgroup and
    // stores it upper-cased.
    Find<QLineEdit>(form, "txtStartupDomain")->setText("homenet");
    Find<QPushButton>(form, "cmdOK")->click();
  });
  EXPECT_TRUE(ShowFirstRunDomainChooser(nullptr));
  EXPECT_EQ(settings_.Number("ManagingADomain"), 0);
  EXPECT_EQ(settings_.Text("DefaultDomain"), "HOMENET");

  // Later, from the menu, Cancel closes without a question.
  boxes.clear();
  // Opened from the menu through ShowDefaultDomain, Cancel closes without the first-run question.
  OnNextDialog([](QWidget* form) { Find<QPushButton>(form, "cmdCancel")->click(); });
  ShowDefaultDomain(nullptr);
  EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(DomainDialogsTest, DomainChooserFillsAnEmptyDefaultDomainWithThePrimaryDomain) {
  // An empty stored domain is replaced in the box by the primary domain, which is CORP on this
  // site.
  settings_.Write("DefaultDomain", "");
  frmDomainChooser dialog;
  EXPECT_EQ(Find<QLineEdit>(&dialog, "txtStartupDomain")->text(), "CORP");
}

TEST_F(DomainDialogsTest, ComputerSourceChoosesAnOrganisationalUnitThroughTheBrowser) {
  // With no ComputerEnum stored, option 0 is chosen and Browse starts disabled.
  RegistryAccess.DeleteKeyValue(kSettingsKey, "ComputerEnum");
  frmComputerEnum dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Computer Name Retrieval");
  EXPECT_TRUE(Find<QRadioButton>(&dialog, "optRetrieve_0")->isChecked());
  auto* cmdBrowse = Find<QPushButton>(&dialog, "cmdBrowse");
  EXPECT_FALSE(cmdBrowse->isEnabled());
  SaveGrab(&dialog, "frmComputerEnum");

  // The organizational-unit option enables Browse. OK with no unit chosen shows a message and
  // writes nothing.
  Find<QRadioButton>(&dialog, "optRetrieve_2")->click();
  EXPECT_TRUE(cmdBrowse->isEnabled());
  Find<QPushButton>(&dialog, "cmdOK")->click();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], "You must select an organizational unit with the current computer retrieval option selected!");
  EXPECT_FALSE(settings_.Number("ComputerEnum")) << "nothing written";

  QStringList units;
  // The handler collects the tree's texts in display order, chooses Servers and confirms. An
  // ASSERT failure here returns only from the lambda.
  OnNextDialog([&units](QWidget* browser) {
    auto* tree = Find<QTreeWidget>(browser, "tvwOUs");
    auto items = tree->findItems("Servers", Qt::MatchExactly | Qt::MatchRecursive);
    for (auto* item = tree->topLevelItem(0); item; item = tree->itemBelow(item)) units << item->text(0);
    ASSERT_EQ(items.size(), 1);
    tree->setCurrentItem(items[0]);
    Find<QPushButton>(browser, "cmdOK")->click();
  });
  cmdBrowse->click();
  EXPECT_EQ(units, (QStringList{"corp.example.com", "Lab", "Servers"}));
  // The chosen unit is shown as a slash path from the DNS domain down.
  EXPECT_EQ(Find<QLineEdit>(&dialog, "txtOU")->text(), "corp.example.com/Lab/Servers");
  Find<QPushButton>(&dialog, "cmdOK")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(settings_.Number("ComputerEnum"), 2);
  EXPECT_EQ(settings_.Text("OUName"), "corp.example.com/Lab/Servers");
  // The stored path is built from the controller DC1 and the unit's distinguished name.
  EXPECT_EQ(settings_.Text("OUPath"), "LDAP://DC1/OU=Servers,OU=Lab,DC=corp,DC=example,DC=com");

  // The computer lists now come from that unit.
  QTreeWidget list;
  // With the unit as source, listing CORP gives only LABSRV1, the one computer inside Servers; its
  // row is checked and current.
  EnumerateComputers(&list, "CORP", false, true);
  EXPECT_EQ(Rows(&list), QStringList{"LABSRV1"});
  EXPECT_EQ(list.topLevelItem(0)->checkState(0), Qt::Checked);
  EXPECT_EQ(list.currentItem(), list.topLevelItem(0));

  // Reopened, it shows the unit; a browse left without a choice empties the box.
  frmComputerEnum again;
  EXPECT_TRUE(Find<QRadioButton>(&again, "optRetrieve_2")->isChecked());
  // A new dialog reads back the stored option and unit.
  EXPECT_EQ(Find<QLineEdit>(&again, "txtOU")->text(), "corp.example.com/Lab/Servers");
  boxes.clear();
  // Leaving the browser without a choice shows a message and empties txtOU.
  OnNextDialog([](QWidget* browser) { Find<QPushButton>(browser, "cmdCancel")->click(); });
  Find<QPushButton>(&again, "cmdBrowse")->click();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("You did not select an organizational unit or container."));
  EXPECT_TRUE(Find<QLineEdit>(&again, "txtOU")->text().isEmpty());
}

TEST_F(DomainDialogsTest, ComputerSourceBeforeWindows2000FallsBackToTheBrowseList) {
  // A stored unit source on a host older than Windows 2000 falls back to option 0, with every unit
  // control disabled.
  settings_.Write("ComputerEnum", 2);
  settings_.Write("OUName", "corp.example.com/Lab");
  IsWin2000Host = false;
  frmComputerEnum dialog;
  EXPECT_TRUE(Find<QRadioButton>(&dialog, "optRetrieve_0")->isChecked());
  EXPECT_FALSE(Find<QRadioButton>(&dialog, "optRetrieve_2")->isEnabled());
  EXPECT_FALSE(Find<QLineEdit>(&dialog, "txtOU")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(&dialog, "cmdBrowse")->isEnabled());
  dialog.show();
  Find<QPushButton>(&dialog, "cmdOK")->click();
  // OK stores option 0 but leaves OUName in place.
  EXPECT_EQ(settings_.Number("ComputerEnum"), 0);
  EXPECT_EQ(settings_.Text("OUName"), "corp.example.com/Lab") << "kept";

  // The browse list of each domain of the list.
  QTreeWidget list;
  // The same list is reused, and each call replaces its rows. VARDELHOST is not among the
  // computers added above, yet it appears in CORP's list.
  EnumerateComputers(&list, "LAB", true, false);
  EXPECT_EQ(Rows(&list), (QStringList{"LABDC", "LABWS"}));
  EnumerateComputers(&list, "CORP", true, false);
  EXPECT_EQ(Rows(&list), (QStringList{"DC1", "VARDELHOST", "WS1"}));
}

TEST_F(DomainDialogsTest, ComputerSourceBrowseNeedsADefaultDomain) {
  // An empty default domain makes Browse refuse with a message before any browser opens.
  settings_.Write("DefaultDomain", "");
  settings_.Write("ComputerEnum", 1);
  frmComputerEnum dialog;
  EXPECT_TRUE(Find<QRadioButton>(&dialog, "optRetrieve_1")->isChecked());
  Find<QRadioButton>(&dialog, "optRetrieve_2")->click();
  Find<QPushButton>(&dialog, "cmdBrowse")->click();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], "You must enter a default domain before attempting to choose an organizational unit!");
  // All computer accounts: the controller (0x2000) and 0x10000 stay out.
  QTreeWidget list;
  // All computer accounts excludes DC1, a controller, and WS2, whose 0x11000 flags include
  // 0x10000. That leaves WS1 and LABSRV1 in directory order.
  EnumerateComputers(&list, "CORP", false, false);
  EXPECT_EQ(Rows(&list), (QStringList{"WS1", "LABSRV1"}));
}

TEST_F(DomainDialogsTest, MainDomainListHoldsTrustsCustomAndDatabaseDomainsSorted) {
  // Two custom mappings with domains zoo and Alpha, which appear upper-cased with a "CUSTOM: "
  // prefix.
  std::ofstream(CustomDomainsPath()) << "[General]\nNumComputers=2\n[Computers]\nComputer1=PC1|zoo\nComputer2=PC2|Alpha\n";
  const platform::ado::Value params[] = {"SRV11", "Branch"};
  // The registered server row's domain Branch becomes the BRANCH entry.
  ASSERT_EQ(ConfigConnection->Execute("INSERT INTO RegisteredServers VALUES (?, ?, 'SRV1', 1, 0, 0, 0, 0)", params),
            platform::S_OK);
  QComboBox lstDomain;
  MakeSortedDomainList(&lstDomain);
  QSignalSpy clicks(&lstDomain, &QComboBox::activated);
  // The trusts give CORP and LAB and select CORP, which fires one activation.
  FillTrustingDomains(&lstDomain);
  EXPECT_EQ(Entries(&lstDomain), (QStringList{"CORP", "LAB"}));
  EXPECT_EQ(lstDomain.currentText(), "CORP");
  EXPECT_EQ(clicks.count(), 1);
  AddCustomDomains(&lstDomain);
  FillDatabaseDomains(&lstDomain);
  EXPECT_EQ(Entries(&lstDomain), (QStringList{"_TEMPLATE", "BRANCH", "CORP", "CUSTOM: ALPHA", "CUSTOM: ZOO", "LAB"}));
  EXPECT_EQ(lstDomain.currentText(), "CORP");
  // Adding custom and database domains keeps the list sorted and CORP selected without another
  // activation.
  EXPECT_EQ(clicks.count(), 1) << "rebuilding runs no Click";

  // Before Windows 2000 the same list comes from the network control.
  IsWin2000Host = false;
  QComboBox wizardBox;
  // Before Windows 2000, the network control supplies the domains, with the same result.
  FillDomainList(&wizardBox);
  EXPECT_EQ(Entries(&wizardBox), (QStringList{"CORP", "LAB"}));
  // "CUSTOM: ZOO" matches the file's lowercase zoo. Its computer PC1 is appended to the box, and
  // the index stays on the first entry.
  FillCustomDomainComputers("CUSTOM: ZOO", nullptr, &wizardBox);
  EXPECT_EQ(Entries(&wizardBox), (QStringList{"CORP", "LAB", "PC1"}));
  EXPECT_EQ(wizardBox.currentIndex(), 0);
}

TEST_F(DomainDialogsTest, CustomDomainDialogRoundTripsThroughTheFileAndRebuildsTheDomainList) {
  // PC1 is mapped twice with differing case, and HANDMADE has no "|" and so no domain.
  std::ofstream(CustomDomainsPath()) << "[General]\nNumComputers=3\n[Computers]\nComputer1=PC1|LAB\n"
                                        "Computer2=pc1|OTHER\nComputer3=HANDMADE\n";
  QComboBox lstDomain;
  MakeSortedDomainList(&lstDomain);
  FillTrustingDomains(&lstDomain);
  AddCustomDomains(&lstDomain);
  SelectDomainEntry(&lstDomain, lstDomain.findText("CUSTOM: LAB"));
  // The spy is made after the selection, so only the rebuild after OK is counted.
  QSignalSpy clicks(&lstDomain, &QComboBox::activated);

  OnNextDialog([this](QWidget* form) {
    EXPECT_EQ(form->windowTitle(), "Manage Custom Domains");
    auto* list = Find<QTreeWidget>(form, "lvwComputers");
    EXPECT_EQ(Rows(list), (QStringList{"PC1", "HANDMADE"})) << "the first mapping of a computer wins";
    EXPECT_EQ(Rows(list, 1), (QStringList{"LAB", ""}));
    auto* txtComputer = Find<QLineEdit>(form, "txtComputer");
    auto* txtDomain = Find<QLineEdit>(form, "txtDomain");
    auto* cmdAdd = Find<QPushButton>(form, "cmdAdd");
    // Refused characters are dropped as they are typed; "|" is typed but refused on Create.
    QTest::keyClicks(txtComputer, "ws 9,/x");
    EXPECT_EQ(txtComputer->text(), "ws9x");
    QTest::keyClicks(txtDomain, "te|st");
    EXPECT_EQ(txtDomain->text(), "te|st");
    // These three Adds give, in order: the "|" message, the empty-domain message, and PC1 already
    // mapped, which is matched against the upper-cased names.
    cmdAdd->click();
    txtDomain->setText("");
    cmdAdd->click();
    txtComputer->setText("pc1");
    txtDomain->setText("Lab");
    cmdAdd->click();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0], "Computer and custom domain names cannot contain the character \"|\".");
    EXPECT_TRUE(boxes[1].startsWith("Enter both a computer name"));
    EXPECT_EQ(boxes[2], "Computer PC1 has already been mapped to a custom domain.  To remap it, remove it before "
                        "adding it again.");
    // An address is accepted as a computer name, and names and domains are stored upper-cased.
    txtComputer->setText("10.0.0.7");
    txtDomain->setText("Lab");
    cmdAdd->click();
    txtComputer->setText("ws9");
    txtDomain->setText("Zoo");
    cmdAdd->click();
    EXPECT_EQ(Rows(list), (QStringList{"PC1", "HANDMADE", "10.0.0.7", "WS9"}));
    SaveGrab(form, "frmCustomDomainManager");
    // Remove the first mapping, after the question.
    list->setCurrentItem(list->topLevelItem(0));
    // Remove asks first, giving the fourth box, which the fixture answers Yes.
    Find<QPushButton>(form, "cmdRemove")->click();
    EXPECT_EQ(boxes.size(), 4);
    EXPECT_EQ(Rows(list), (QStringList{"HANDMADE", "10.0.0.7", "WS9"}));
    Find<QPushButton>(form, "cmdOK")->click();
  });
  // OK writes the mappings numbered from 1 in list order with their count. HANDMADE is written
  // with an empty domain after "|".
  ShowCustomDomains(nullptr, &lstDomain);

  const std::string file = ReadAll(CustomDomainsPath());
  EXPECT_NE(file.find("Computer1=HANDMADE|"), std::string::npos) << file;
  EXPECT_NE(file.find("Computer2=10.0.0.7|LAB"), std::string::npos) << file;
  EXPECT_NE(file.find("Computer3=WS9|ZOO"), std::string::npos) << file;
  EXPECT_NE(file.find("NumComputers=3"), std::string::npos) << file;
  EXPECT_EQ(Entries(&lstDomain), (QStringList{"_TEMPLATE", "CORP", "CUSTOM: ", "CUSTOM: LAB", "CUSTOM: ZOO", "LAB"}));
  EXPECT_EQ(lstDomain.currentText(), "CUSTOM: LAB") << "the domain shown stays selected";
  EXPECT_EQ(clicks.count(), 1) << "and the watched-log list is refilled";

  // Reopened, the dialog reads back what was saved; Cancel writes nothing.
  OnNextDialog([](QWidget* form) {
    EXPECT_EQ(Rows(Find<QTreeWidget>(form, "lvwComputers")), (QStringList{"HANDMADE", "10.0.0.7", "WS9"}));
    Find<QLineEdit>(form, "txtComputer")->setText("LATE");
    Find<QLineEdit>(form, "txtDomain")->setText("X");
    Find<QPushButton>(form, "cmdAdd")->click();
    // Cancel after an Add must leave the file byte-for-byte as OK wrote it.
    Find<QPushButton>(form, "cmdCancel")->click();
  });
  ShowCustomDomains(nullptr, &lstDomain);
  EXPECT_EQ(ReadAll(CustomDomainsPath()), file);
}

// The keys of characters a name cannot hold are dropped as they are typed, but a pasted
// name keeps them: a computer name that no computer can have is refused by its name when
// the mapping is made, and nothing of it reaches the file or the site.
TEST_F(DomainDialogsTest, CustomDomainDialogRefusesAPastedNameNoComputerCanHave) {
  // A snapshot of every path a hostile name could reach, compared at the end.
  const auto before = admin_testing::ComputerPaths(site_.root());
  QComboBox lstDomain;
  OnNextDialog([this](QWidget* form) {
    auto* txtComputer = Find<QLineEdit>(form, "txtComputer");
    auto* txtDomain = Find<QLineEdit>(form, "txtDomain");
    // Each name is pasted rather than typed, since typing would drop characters such as "/".
    QTest::keyClicks(txtDomain, "BRANCH");
    for (const std::string& name : admin_testing::kHostileComputerNames) {
      SCOPED_TRACE(name);
      boxes.clear();
      txtComputer->setFocus();
      // Select-all then Delete empties the box before each paste.
      QTest::keyClick(txtComputer, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(txtComputer, Qt::Key_Delete);
      QApplication::clipboard()->setText(QString::fromStdString(name));
      QTest::keyClick(txtComputer, Qt::Key_V, Qt::ControlModifier);
      EXPECT_EQ(txtComputer->text().toStdString(), name);
      QTest::mouseClick(Find<QPushButton>(form, "cmdAdd"), Qt::LeftButton);
      ASSERT_EQ(boxes.size(), 1);
      // An empty name gets the general message; every other name gets the text
      // InvalidComputerNameText gives for it.
      if (name.empty())
        EXPECT_TRUE(boxes[0].startsWith("Enter both a computer name")) << boxes[0].toStdString();
      else
        EXPECT_EQ(boxes[0].toStdString(), platform::InvalidComputerNameText(name));
    }
    EXPECT_EQ(Find<QTreeWidget>(form, "lvwComputers")->topLevelItemCount(), 0);
    QTest::mouseClick(Find<QPushButton>(form, "cmdOK"), Qt::LeftButton);
  });
  ShowCustomDomains(nullptr, &lstDomain);
  // With no BRANCH in the file, no mapping was written, and the unchanged paths show nothing was
  // made on the site.
  EXPECT_EQ(ReadAll(CustomDomainsPath()).find("BRANCH"), std::string::npos);
  EXPECT_EQ(admin_testing::ComputerPaths(site_.root()), before);
}

}  // namespace
}  // namespace vardel
