// The main window's four catalogue commands open their dialogs.
#include "admin/frmVDMain.h"

#include "admin/alarms/tests/AlarmWindowSupport.h"

namespace vardel {
namespace {

using admin_testing::OnNextDialog;
using alarm_testing::AlarmWindowFixture;

class MainWindowCommandsTest : public AlarmWindowFixture {};

TEST_F(MainWindowCommandsTest, EachCommandOpensItsDialog) {
  frmVDMain window;
  // Each pair is a menu action's object name and the object name the dialog it opens must carry.
  const std::pair<const char*, const char*> commands[] = {{"mnuEditDefineAlarms", "frmAlarms"},
                                                          {"mnuEditDefineAlarmGroups", "frmAlarmGroups"},
                                                          {"mnuEditExport", "frmAlarmExport"},
                                                          {"mnuEditImport", "frmAlarmImport"}};
  for (auto [command, dialogName] : commands) {
    QAction* item = window.MenuItem(command);
    ASSERT_NE(item, nullptr) << command;
    EXPECT_TRUE(item->isEnabled()) << command;
    QString opened;
    // The hook is registered before each trigger. It records the next dialog's name and rejects
    // it, so trigger returns instead of blocking on a modal dialog.
    OnNextDialog([&](QWidget* dialog) {
      opened = dialog->objectName();
      static_cast<QDialog*>(dialog)->reject();
    });
    item->trigger();
    // If no dialog opened, opened stays empty and the failure names the command.
    EXPECT_EQ(opened, dialogName) << command;
  }
}

}  // namespace
}  // namespace vardel
