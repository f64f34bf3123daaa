// From the editor to the engine: an alarm saved in the alarm editor makes a running
// scanning engine reload its copies on the change stamp and queue the alarm for a record
// written afterwards.
#include <spawn.h>
#include <sys/wait.h>

#include <QComboBox>
#include <QLineEdit>

#include <chrono>
#include <thread>

#include "admin/alarms/frmAlarms.h"
#include "admin/alarms/tests/AlarmWindowSupport.h"
#include "admin/core/modMain.h"
#include "common/ChannelNames.h"
#include "tests/support/ScanSite.h"

namespace vardel {
namespace {

using namespace std::chrono_literals;
using scan_test::ServiceEnds;

const std::string kSweep = std::string(VARDEL_BINARY_DIR) + "/bin/VardelSweep";

class Engine {
 public:
  Engine() {
    std::string program = kSweep;
    std::string name = vardel::ScanQueueName(1);
    char* argv[] = {program.data(), name.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ), 0);
  }
  ~Engine() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void Send(std::string_view job) {
    cvbMailslot client(cvbMailslot::Build::Service);
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!client.InitializeMailslot(ScanQueueName(1), false)) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the engine's mailslot did not appear";
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(client.SendMessage(job));
  }

 private:
  pid_t pid_ = 0;
};

/// The texts that arrive on a channel within 10 s, once count have come.
std::vector<std::string> Await(cvbMailslot& channel, std::size_t count) {
  std::vector<std::string> texts;
  auto until = std::chrono::steady_clock::now() + 10s;
  while (texts.size() < count && std::chrono::steady_clock::now() < until) {
    for (std::string& t : ServiceEnds::Take(channel)) texts.push_back(std::move(t));
    std::this_thread::sleep_for(20ms);
  }
  return texts;
}

TEST(AlarmTripsTest, AnAlarmSavedInTheEditorTripsInTheRunningEngine) {
  admin_testing::App();
  scan_test::ScanSite site;
  ServiceEnds ends;
  site.RegisterClassicReader();
  QStringList boxes;
  SetMessageBoxHandler([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
    boxes << text;
    return QMessageBox::Ok;
  });
  InitGlobals();
  LoadConfigMDBPath(RegistryAccess);
  ASSERT_TRUE(OpenConfigDatabase());

  // The log is watched for the alarm about to be made (its number is the next one) and
  // tells Mail; the engine loads the catalogue as it stands and scans two records.
  const std::string next = alarm_testing::QueryValue("SELECT MAX(AlarmID) + 1 FROM Alarms");
  site.Sql("INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID) VALUES ('SRV11', 'CORP', " + next + ")");
  site.Sql("INSERT INTO Notifications (Name) VALUES ('Mail')");
  site.Sql("INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName) VALUES ('SRV11', 'CORP', 'Mail')");
  site.Record("SRV1", "Application", "Backup", 1, 0xC0000007, {"Backup failed"}, 1219611909);
  site.Record("SRV1", "Application", "Disk", 1, 0xC0000007, {"Disk full"}, 1219611910);
  Engine engine;
  engine.Send("SRV11|CORP|SRV1|1|1|1");
  ASSERT_EQ(Await(ends.jobDone, 1).size(), 1u);
  EXPECT_TRUE(ServiceEnds::Take(ends.queue).empty());

  {
    frmAlarms editor;
    editor.show();
    QTreeWidgetItem* node = nullptr;
    for (const char* text : {"Windows NT 4.0", "Application"}) {
      QTreeWidgetItem* parent = node;
      node = nullptr;
      const int count = parent ? parent->childCount() : editor.tvAlarms()->topLevelItemCount();
      for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* child = parent ? parent->child(i) : editor.tvAlarms()->topLevelItem(i);
        if (child->text(0) == text) node = child;
      }
      ASSERT_NE(node, nullptr) << text;
      node->setExpanded(true);
    }
    editor.tvAlarms()->setCurrentItem(node);
    editor.findChild<QPushButton*>("cmdAdd")->click();
    editor.findChild<QLineEdit*>("txtSource")->setText("backup");
    admin_testing::OnNextDialog([](QWidget* dialog) {
      dialog->findChild<QLineEdit*>("txtName")->setText("Backup Trouble");
      dialog->findChild<QComboBox*>("lstCategory")->setEditText("Backups");
      dialog->findChild<QPushButton*>("cmdOK")->click();
    });
    editor.findChild<QPushButton*>("cmdSave")->click();
  }
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
  ASSERT_EQ(alarm_testing::QueryValue("SELECT AlarmID FROM Alarms WHERE Name = 'Backup Trouble'"), next);

  // A record written after the save trips the new alarm: the engine has reloaded.
  site.Record("SRV1", "Application", "Backup", 1, 0xC0000007, {"Backup failed again"}, 1219611911);
  engine.Send("SRV11|CORP|SRV1|1|3|1");
  // The engine tells how far it has come after the record whose alarm it queued, then ends the job.
  ASSERT_EQ(ServiceEnds::JobEnds(Await(ends.jobDone, 2)).size(), 1u);
  std::vector<std::string> queued = Await(ends.queue, 1);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].substr(0, 21 + next.size()), "R_SRV11|CORP|1|" + next + "|Mail|");
  EXPECT_NE(queued[0].find("Backup failed again"), std::string::npos) << queued[0];

  SharedRecordset.reset();
  ConfigConnection.reset();
  SetMessageBoxHandler(nullptr);
}

}  // namespace
}  // namespace vardel
