// The service log view over records that vardel-site wrote under "Vardel Service",
// driven by its controls' names.
#include "admin/frmLogView.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "admin/tests/AdminTestSupport.h"

namespace fs = std::filesystem;

namespace vardel {
namespace {

class frmLogViewTest : public admin_testing::AdminFixture {
 protected:
  // Runs the vardel-site tool to add one record to the Application log of host VARDELHOST with the
  // given source and type, and requires exit code 0, so every record is in place before the view
  // reads the log.
  void Write(const char* source, const char* type, const std::string& text) {
    ASSERT_EQ(admin_testing::RunAndWait({admin_testing::kBin + "/vardel-site", "log", "write", "VARDELHOST",
                                         "Application", "--source", source, "--type", type, text}),
              0);
  }

  template <typename T>
  T* Find(QWidget& window, const char* name) {
    // Looks the control up by object name among all descendants of the window. The name goes into
    // the failure message, so a renamed control is reported by name.
    T* control = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
};

TEST_F(frmLogViewTest, ListsFiltersCopiesAndExportsTheServicesRecords) {
  // Five records, four of them under the service's source. The type decides both whether a record
  // is listed and its "Type Of Event" text; type 2 is copied as "Warning" below.
  Write("Vardel Service", "1", "Cannot scan <script>alert('x')</script> & stop");
  Write("Vardel Service", "2", "Slow scan\r\nof SERVER1");
  Write("Another Program", "1", "not the service's");
  Write("Vardel Service", "4", "The Vardel Service has started.");
  Write("Vardel Service", "8", "An audit that is never listed");

  frmLogView view;
  view.show();
  auto* list = Find<QTreeWidget>(view, "lvEvents");
  // The view reads the log after it is shown, so the test spins the event loop until three rows
  // appear. Five were written; the other program's record and the audit are left out.
  ASSERT_TRUE(admin_testing::RunUntil([&] { return list->topLevelItemCount() == 3; }));
  EXPECT_EQ(view.ServiceLogEntries().size(), 4u);  // the audit is read but never listed
  EXPECT_TRUE(Find<QGroupBox>(view, "fraEvents")->title().startsWith(
      "&Event Log Entries Logged By the Vardel Service Since "));
  // Newest first; line breaks show as "<>" on the row and in full below.
  EXPECT_EQ(list->topLevelItem(0)->text(1), "The Vardel Service has started.");
  EXPECT_EQ(list->topLevelItem(1)->text(1), "Slow scan<>of SERVER1");
  // The markup stays as literal text in the row, neither rendered nor stripped.
  EXPECT_EQ(list->topLevelItem(2)->text(1), "Cannot scan <script>alert('x')</script> & stop");
  auto* description = Find<QPlainTextEdit>(view, "txtDescription");
  EXPECT_EQ(description->toPlainText(), "The Vardel Service has started.");
  // Selecting a row refreshes the description box, which shows the record's CRLF as a single line
  // break.
  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_EQ(description->toPlainText(), "Slow scan\nof SERVER1");

  const fs::path shots = fs::path(VARDEL_BINARY_DIR) / "screenshots";
  fs::create_directories(shots);
  // The view is captured to a file under the build tree; only the save's success is checked.
  EXPECT_TRUE(view.grab().save(QString::fromStdString((shots / "frmLogView.png").string())));

  Find<QPushButton>(view, "cmdClipboard")->click();
  // The text is built from the selected row, the warning at index 1, as three CRLF-ended lines.
  // The date is taken from the row's first column, so the check does not depend on when the record
  // was written. The description keeps its own CRLF.
  EXPECT_EQ(QApplication::clipboard()->text(),
            "Type Of Event: Warning\r\nDate and Time: " + list->topLevelItem(1)->text(0) +
                "\r\nDescription: Slow scan\r\nof SERVER1\r\n");

  // Without the warnings, from what was read already.
  Find<QCheckBox>(view, "chkEventsToShow_1")->click();
  // Unticking the warnings box refilters the entries already held, leaving the two other rows in
  // newest-first order.
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(1)->text(1), "Cannot scan <script>alert('x')</script> & stop");

  // The proposed name, saved in the site's folder.
  const fs::path report = site_.root() / "Vardel_Service_Log_Entries.htm";
  // The handler runs when the export opens its modal save dialog and steers it, because the click
  // does not return until that dialog closes.
  admin_testing::OnNextDialog([&](QWidget* dialog) {
    auto* save = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->objectName(), "cdSaveLog");
    EXPECT_EQ(save->windowTitle(), "Save Vardel Service Log Records To...");
    save->setDirectory(QString::fromStdString(site_.root().string()));
    // The dialog reads the folder in the background and then proposes the name again.
    EXPECT_TRUE(admin_testing::RunUntil(
        [&] { return save->selectedFiles().value(0) == QString::fromStdString(report.string()); }));
    // Because it is queued, the accept runs after the handler returns, from the dialog's own event
    // loop.
    QMetaObject::invokeMethod(save, "accept", Qt::QueuedConnection);
  });
  Find<QPushButton>(view, "cmdExport")->click();
  ASSERT_TRUE(fs::exists(report));
  std::ifstream in(report, std::ios::binary);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The saved HTML escapes markup taken from the records. It also holds only the rows currently
  // listed, so the hidden warning is absent.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("Slow scan"), std::string::npos);
  QTextDocument page;
  // Parsing the page back turns the escaped entities into characters again, so the record text
  // reappears verbatim in the plain text.
  page.setHtml(QString::fromStdString(html));
  EXPECT_TRUE(page.toPlainText().contains("Cannot scan <script>alert('x')</script> & stop"));
  EXPECT_TRUE(page.toPlainText().contains("The Vardel Service has started."));
  // started records each program the view launches; the export opens the saved report exactly
  // once, through xdg-open.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started.front(), (std::vector<std::string>{"xdg-open", report.string()}));

  // Nothing listed, nothing to report.
  Find<QCheckBox>(view, "chkEventsToShow_0")->click();
  // With warnings already off, unticking boxes 0 and 2 empties the list.
  Find<QCheckBox>(view, "chkEventsToShow_2")->click();
  EXPECT_EQ(list->topLevelItemCount(), 0);
  Find<QPushButton>(view, "cmdExport")->click();
  // boxes collects the text of each message box; exporting an empty list shows only this one.
  EXPECT_EQ(boxes, QStringList{"Events must be present in order to prepare an HTML report."});
}

}  // namespace
}  // namespace vardel
