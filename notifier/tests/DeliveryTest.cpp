// Every method against a real peer on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "common/ChannelNames.h"
#include "common/cvbMailslot.h"
#include "config/ConfigDatabaseFile.h"
#include "messaging/FailQueueEntry.h"
#include "messaging/NotificationTexts.h"
#include "messaging/cvbTAPI.h"
#include "messaging/tests/TestServers.h"
#include "notifier/tests/EngineSite.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/mailslot/Mailslot.h"
#include "platform/registry/Registry.h"
#include "platform/tapi/tests/FakeModem.h"
#include "tests/support/PostgresServer.h"

using namespace vardel;
using namespace std::chrono_literals;
using notifier_test::EngineSite;
using notifier_test::FixedClock;
using notifier_test::QueueText;

namespace {

// Drops the two-character prefix as the engine does before parsing. A text that fails to parse
// fails the test, but the partly filled record is still returned.
AlarmRecord Parsed(const std::string& text) {
  AlarmRecord record;
  EXPECT_FALSE(ParseQueueMessage(text.substr(2), record));
  return record;
}

// Reads the joined texts of a console's broadcast reader for up to timeout.
std::vector<std::string> ReadBroadcasts(cvbMailslot& reader, std::size_t count, std::chrono::milliseconds timeout) {
  std::vector<std::string> texts;
  auto end = std::chrono::steady_clock::now() + timeout;
  // Polls every 20 ms until count texts arrive or the timeout passes. An empty result after a
  // short timeout is how tests show that nothing was broadcast.
  while (texts.size() < count && std::chrono::steady_clock::now() < end) {
    std::vector<std::string> batch;
    // The first element of each batch is skipped, and only the elements after it are collected.
    if (reader.CheckForMessages() > 0 && reader.ReadMessages(batch) > 0)
      texts.insert(texts.end(), batch.begin() + 1, batch.end());
    std::this_thread::sleep_for(20ms);
  }
  return texts;
}

std::string ReadSlot(platform::HANDLE slot) {
  std::string buffer(8192, '\0');
  platform::DWORD read = 0;
  if (!platform::ReadFile(slot, buffer.data(), static_cast<platform::DWORD>(buffer.size()), &read)) return "<none>";
  buffer.resize(read);
  return buffer;
}

}  // namespace

TEST(DeliveryTest, MailPopupSyslogAndBroadcastReachTheirPeers) {
  EngineSite site;
  messaging_test::SmtpSink smtp;
  messaging_test::UdpReceiver syslog;
  site.AddComputer("OPERATOR");
  site.SetNumber("SMTPPort", static_cast<std::uint32_t>(smtp.port()));
  site.SetNumber("UseRFC3164", 1);
  // Admins uses three methods at once. Ops has none, so it only reaches the listeners.
  site.AddNotification("Admins", kMethodEmail | kMethodPopup | kMethodSyslog);
  site.Execute(
      "UPDATE Notifications SET EmailRecipient = ?, NetworkName = ?, SyslogServer = ?, SyslogUDPPort = ?, "
      "SyslogPriority = ? WHERE Name = 'Admins'",
      {"first@corp.example,second@corp.example", "OPERATOR", "127.0.0.1", syslog.port(), 13});
  site.AddNotification("Ops", 0);
  // The arguments follow the Win32 call: 0 allows any message size, and 5000 ms is how long
  // ReadSlot can wait for the pop-up.
  platform::HANDLE messenger =
      platform::CreateMailslot("\\\\.\\mailslot\\messngr", 0, 5000, platform::MailslotReach::Network);
  ASSERT_NE(messenger, platform::INVALID_HANDLE_VALUE);
  cvbMailslot console(cvbMailslot::Build::Console);
  ASSERT_TRUE(console.InitializeMailslot(kConsoleMailslot, true));

  auto engine = site.StartEngine();
  // The 700-character tail makes the listener text long enough to be sent in parts, which the size
  // check below relies on.
  const std::string longDescription = "Logon failure, " + std::string(700, 'x');
  const std::string admins = QueueText("R_", 1, "Admins", longDescription);
  // The same record twice for one notification, then for another one.
  site.Queue({admins, admins, QueueText("R_", 1, "Ops", longDescription)});
  ASSERT_TRUE(engine->RunPass());

  const AlarmRecord alarm = Parsed(admins);
  auto mails = smtp.WaitFor(4);
  // Two recipients times the two Admins dispatches gives four mails. The arrival order varies, so
  // a stable sort by first recipient fixes the order before comparing.
  ASSERT_EQ(mails.size(), 4u);  // two recipients, two dispatches; the sends run side by side
  std::stable_sort(mails.begin(), mails.end(),
                   [](const auto& a, const auto& b) { return a.to.front() < b.to.front(); });
  EXPECT_EQ(mails[0].to, std::vector<std::string>{"first@corp.example"});
  EXPECT_EQ(mails[1].to, std::vector<std::string>{"first@corp.example"});
  EXPECT_EQ(mails[2].to, std::vector<std::string>{"second@corp.example"});
  EXPECT_EQ(mails[0].from, "vardel@corp.example");
  // The expected text uses the same fixed clock as the engine, so the comparison is exact. The
  // three bytes trimmed are the "." and CRLF of the ending line.
  std::string expected = BuildMailText(alarm, FixedClock(), "vardel@corp.example", "first@corp.example",
                                       "Failed Logon", "", true, "", "");
  // The sink shows the data without the final "." line that ends it.
  EXPECT_EQ(mails[0].data, expected.substr(0, expected.size() - 3)) << mails[0].data;

  auto datagram = syslog.Receive();
  ASSERT_TRUE(datagram.has_value());
  // Priority 13 and the UseRFC3164 flag set in the registry both shape this datagram.
  EXPECT_EQ(*datagram, BuildSyslogText(alarm, FixedClock(), 13, "Failed Logon", true, true));

  std::string popup = ReadSlot(messenger);
  // The pop-up is the sending host, the recipient and the text, each ended by NUL. The explicit
  // length of 20 keeps the embedded NULs in the literal.
  EXPECT_EQ(popup, std::string("VARDELHOST\0OPERATOR\0", 20) +
                       BuildMailText(alarm, FixedClock(), "vardel@corp.example", "OPERATOR", "Failed Logon", "",
                                     false, "", "") +
                       '\0');
  platform::CloseHandle(messenger);

  // Three dispatches give only two broadcasts, and no third arrives within 300 ms. The repeated
  // Admins record adds nothing, while the Ops one, whose notification name differs, is broadcast
  // with the same listener text.
  auto broadcasts = ReadBroadcasts(console, 2, 5s);
  ASSERT_EQ(broadcasts.size(), 2u);
  const std::string listener = ListenerNotificationText(alarm, FixedClock(), "vardel@corp.example", "Failed Logon", "");
  EXPECT_GT(listener.size(), 400u);  // sent in parts and joined by the console
  EXPECT_EQ(broadcasts[0], listener);
  EXPECT_EQ(broadcasts[1], listener);
  EXPECT_TRUE(ReadBroadcasts(console, 1, 300ms).empty());
}

// A single description line far beyond SMTP's 998-character line limit must arrive whole, even if
// the mail folds it.
TEST(DeliveryTest, AnAlarmWithADescriptionLineLongerThanServersTakeArrivesByMail) {
  EngineSite site;
  messaging_test::SmtpSink smtp;
  site.SetNumber("SMTPPort", static_cast<std::uint32_t>(smtp.port()));
  site.AddNotification("Admins", kMethodEmail, "EmailRecipient", "first@corp.example");
  auto engine = site.StartEngine();
  // Event data as a Vista record often carries it: one line of well over 998 characters.
  const std::string description = "Event data: " + std::string(2500, 'e');
  site.Queue({QueueText("R_", 1, "Admins", description)});
  ASSERT_TRUE(engine->RunPass());
  auto mails = smtp.WaitFor(1);
  ASSERT_EQ(mails.size(), 1u);
  std::string joined;
  // With CR and LF removed from "Description: " onward, the text must start with the full
  // original, so folding may add breaks but never drop characters.
  for (char c : mails[0].data.substr(mails[0].data.find("Description: ")))
    if (c != '\r' && c != '\n') joined += c;
  EXPECT_EQ(joined.rfind("Description: " + description, 0), 0u);
}

// Quiet has no method and broadcasts are disabled, so only two reports result: one for the deleted
// notification and one for the text that cannot be parsed, in queue order.
TEST(DeliveryTest, SwitchedOffBroadcastsAndMissingNotificationsSendNothing) {
  EngineSite site;
  site.SetNumber("DisableMailslots", 1);
  site.AddNotification("Quiet", 0);
  cvbMailslot console(cvbMailslot::Build::Console);
  ASSERT_TRUE(console.InitializeMailslot(kConsoleMailslot, true));
  auto engine = site.StartEngine();
  site.Queue({QueueText("R_", 1, "Quiet"), QueueText("R_", 1, "Deleted Notification"), "R_broken text"});
  ASSERT_TRUE(engine->RunPass());
  EXPECT_TRUE(ReadBroadcasts(console, 1, 300ms).empty());
  auto reports = site.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0],
            "Notification Abandoned!  Notification 'Deleted Notification' was deleted from the notifications database.");
  EXPECT_EQ(reports[1].rfind("A message in the notification queue could not be read and was dropped: ", 0), 0u);
}

// The name is 200 units but 400 bytes. Exactly one broadcast and no report show that the queued
// name found its notification.
TEST(DeliveryTest, ALongNonAsciiNotificationNameStillMatches) {
  EngineSite site;
  std::string name;
  for (int i = 0; i < 200; ++i) name += "\xC3\xA9";  // 200 characters, 400 bytes
  site.AddNotification(name, 0);
  cvbMailslot console(cvbMailslot::Build::Console);
  ASSERT_TRUE(console.InitializeMailslot(kConsoleMailslot, true));
  auto engine = site.StartEngine();
  site.Queue({QueueText("R_", 1, name)});
  ASSERT_TRUE(engine->RunPass());
  EXPECT_EQ(ReadBroadcasts(console, 1, 5s).size(), 1u);
  EXPECT_TRUE(site.Reports().empty()) << site.Reports().front();
}

TEST(DeliveryTest, APopupTooLongForAPopupIsReportedNotLostSilently) {
  EngineSite site;
  site.AddComputer("OPERATOR");
  site.AddNotification("Desk", kMethodPopup, "NetworkName", "OPERATOR");
  auto engine = site.StartEngine();
  const std::string text = QueueText("R_", 1, "Desk", std::string(3850, 'd'));
  ASSERT_LT(text.size(), 4000u);  // the queue reader still takes it whole
  // Its pop-up form, built as the engine builds it, is over 4095 bytes, even though the queue text
  // itself is under 4000.
  ASSERT_GT(BuildMailText(Parsed(text), FixedClock(), "vardel@corp.example", "OPERATOR", "Failed Logon", "", false, "", "")
                .size(),
            4095u);
  site.Queue({text});
  ASSERT_TRUE(engine->RunPass());
  EXPECT_EQ(site.Reports(), std::vector<std::string>{"A network pop-up notification was too long for a pop-up and was "
                                                     "not sent.  Recipient: OPERATOR"});
  EXPECT_TRUE(ListFailQueueFiles(site.failQueue()).empty());  // it would be refused at every retry as well
}

// Outside the operation hours the text is dropped silently, with no broadcast and no report.
TEST(DeliveryTest, OutsideTheOperationHoursTextsAreDropped) {
  EngineSite site;
  site.SetNumber("UseOperationHours", 1);  // and no hour switched on
  site.AddNotification("Admins", 0);
  cvbMailslot console(cvbMailslot::Build::Console);
  ASSERT_TRUE(console.InitializeMailslot(kConsoleMailslot, true));
  auto engine = site.StartEngine();
  site.Queue({QueueText("R_", 1, "Admins")});
  ASSERT_TRUE(engine->RunPass());
  EXPECT_TRUE(ReadBroadcasts(console, 1, 300ms).empty());
  EXPECT_TRUE(site.Reports().empty());
}

TEST(DeliveryTest, RowsGoIntoAJetFileAndFailuresNeverShowTheConnectionString) {
  EngineSite site;
  const std::string archive = (site.installFolder() / "Archive.MDB").string();
  {
    // The archive table as the configuration program creates it.
    std::string error;
    ASSERT_TRUE(CreateConfigDatabase(archive, &error)) << error;
    platform::ado::Connection c;
    ASSERT_EQ(c.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + archive + ";"), platform::ado::S_OK);
    ASSERT_EQ(c.Execute("CREATE TABLE [Event Log] (DateAndTime DATETIME, Source VARCHAR(255), TypeOfEvent "
                        "VARCHAR(255), Category VARCHAR(255), EventID INTEGER, AccountInfo VARCHAR(255), Computer "
                        "VARCHAR(255), Description MEMO, LogType INTEGER)"),
              platform::ado::S_OK)
        << c.LastError().description;
  }
  // Three database notifications: Archive succeeds, Secret cannot connect, and NoTable names a
  // table that does not exist.
  site.AddNotification("Archive", kMethodDatabase, "DataConnectionString", archive);
  site.Execute("UPDATE Notifications SET TableName = 'Event Log' WHERE Name = 'Archive'");
  // This connection string carries a password and names a driver that does not exist. Its failure
  // report is checked below to make sure it never contains the password value.
  site.AddNotification("Secret", kMethodDatabase, "DataConnectionString",
                       "Driver={No Such Driver};Server=db;UID=sa;PWD=Secret123;");
  site.Execute("UPDATE Notifications SET TableName = 'Events' WHERE Name = 'Secret'");
  site.AddNotification("NoTable", kMethodDatabase, "DataConnectionString", archive);
  site.Execute("UPDATE Notifications SET TableName = 'Missing' WHERE Name = 'NoTable'");
  auto engine = site.StartEngine();
  // The quotes and semicolon in the description must be stored literally, as the reported
  // statement's "?" parameter marks allow.
  site.Queue({QueueText("R_", 1, "Archive", "It's a \"quoted\" text; DROP TABLE x"), QueueText("R_", 1, "Secret"),
              QueueText("R_", 1, "NoTable")});
  ASSERT_TRUE(engine->RunPass());

  platform::ado::Connection c;
  ASSERT_EQ(c.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + archive + ";"), platform::ado::S_OK);
  platform::ado::Recordset rs;
  ASSERT_EQ(rs.Open("SELECT * FROM [Event Log]", c), platform::ado::S_OK) << rs.LastError().description;
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs.Field("Source").Text(), "Security");
  EXPECT_EQ(rs.Field("TypeOfEvent").Text(), "Failure Audit");
  EXPECT_EQ(rs.Field("EventID").Integer(), 529);
  EXPECT_EQ(rs.Field("AccountInfo").Text(), "NT AUTHORITY\\SYSTEM");
  EXPECT_EQ(rs.Field("Description").Text(), "It's a \"quoted\" text; DROP TABLE x");
  EXPECT_EQ(rs.Field("LogType").Integer(), 3);
  // Only the year is checked, because the text form of a DATETIME depends on the provider.
  EXPECT_NE(rs.Field("DateAndTime").Text().find("2008"), std::string::npos) << rs.Field("DateAndTime").Text();

  auto reports = site.Reports();
  ASSERT_EQ(reports.size(), 2u);
  // Both failures share the same opening, and neither shows the password value.
  for (const auto& report : reports) {
    EXPECT_EQ(report.rfind("The following error happened when attempting to insert an event into your notification "
                           "database table.  Error: ", 0),
              0u)
        << report;
    EXPECT_EQ(report.find("Secret123"), std::string::npos) << report;
  }
  // The Secret report ends right after the label, with no statement. The NoTable report shows its
  // statement, with the date, event ID and log type inline and "?" for each text field.
  EXPECT_NE(reports[0].find("  Insert Statement: "), std::string::npos);
  EXPECT_TRUE(reports[0].ends_with("  Insert Statement: ")) << reports[0];
  EXPECT_NE(reports[1].find("Insert Statement: INSERT INTO [Missing] (DateAndTime, Source, TypeOfEvent, Category, "
                            "EventID, AccountInfo, Computer, Description, LogType) VALUES (#03/05/2008 14:03:01#, ?, ?, "
                            "?, 529, ?, ?, ?, 3)"),
            std::string::npos)
      << reports[1];
}

TEST(DeliveryTest, RowsGoIntoPostgreSqlThroughOdbc) {
  testing_support::PostgresServer server;
  if (!server.installed()) GTEST_SKIP() << "PostgreSQL is not installed here (no /usr/lib/postgresql/*/bin/initdb)";
  // Installed but not starting is a fault of this machine's set-up, not a reason to skip.
  ASSERT_TRUE(server.running()) << "PostgreSQL did not start: " << server.Log();
  EngineSite site;
  platform::ado::Connection c;
  ASSERT_EQ(c.Open(server.ConnectionString()), platform::ado::S_OK) << c.LastError().description;
  EXPECT_EQ(c.Property("DBMS Name"), "PostgreSQL");
  ASSERT_EQ(c.Execute("CREATE TABLE eventarchive (DateAndTime TIMESTAMP, Source VARCHAR(255), TypeOfEvent "
                      "VARCHAR(255), Category VARCHAR(255), EventID INTEGER, AccountInfo VARCHAR(255), Computer "
                      "VARCHAR(255), Description TEXT, LogType INTEGER)"),
            platform::ado::S_OK)
      << c.LastError().description;
  site.AddNotification("Archive", kMethodDatabase, "DataConnectionString", server.ConnectionString());
  site.Execute("UPDATE Notifications SET TableName = 'eventarchive' WHERE Name = 'Archive'");
  auto engine = site.StartEngine();
  // The apostrophe and pipe must arrive unchanged. The second text, with event 531, lets ORDER BY
  // put the 529 row first.
  site.Queue({QueueText("R_", 1, "Archive", "O'Brien, a|b"), QueueText("R_", 2, "Archive", "second", 531)});
  ASSERT_TRUE(engine->RunPass());
  EXPECT_TRUE(site.Reports().empty());
  platform::ado::Recordset rs;
  ASSERT_EQ(rs.Open("SELECT DateAndTime, Source, EventID, Description, LogType FROM eventarchive ORDER BY EventID", c),
            platform::ado::S_OK)
      << rs.LastError().description;
  ASSERT_EQ(rs.RecordCount(), 2);
  // The first row's timestamp comes from the queue text's event time, shown in PostgreSQL's form.
  EXPECT_EQ(rs.Field("DateAndTime").Text(), "2008-03-05 14:03:01");
  EXPECT_EQ(rs.Field("Source").Text(), "Security");
  EXPECT_EQ(rs.Field("EventID").Integer(), 529);
  EXPECT_EQ(rs.Field("Description").Text(), "O'Brien, a|b");
  EXPECT_EQ(rs.Field("LogType").Integer(), 3);
}

// The socket listens but never accepts. The kernel still completes connections within the backlog
// of 8, so a client connects and then waits forever for a first reply.
TEST(DeliveryTest, ADatabaseServerThatNeverAnswersDoesNotHoldTheEngine) {
  // A server that takes the connection and never says a word.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at 0 so the system picks one, and getsockname reads it back.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EngineSite site;
  site.AddNotification("Archive", kMethodDatabase, "DataConnectionString",
                       "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(ntohs(address.sin_port)) +
                           ";Database=postgres;Uid=postgres;Pwd=x;");
  site.Execute("UPDATE Notifications SET TableName = 'eventarchive' WHERE Name = 'Archive'");
  auto engine = site.StartEngine();
  site.Queue({QueueText("R_", 1, "Archive")});

  std::promise<bool> passed;
  auto done = passed.get_future();
  // RunPass runs on its own thread so the test can give up after 60 s instead of hanging. The
  // future holds the pass's result.
  std::thread pass([&] { passed.set_value(engine->RunPass()); });
  const bool returned = done.wait_for(60s) == std::future_status::ready;
  // Free a pass that still waits, so that the test ends either way.
  ::close(listener);
  pass.join();
  EXPECT_TRUE(returned) << "the pass waited for the database server without end";
  auto reports = site.Reports();
  // Exactly one report is expected. A "Driver Manager" message means the ODBC driver itself is
  // missing, which says nothing about the wait, so the test skips.
  ASSERT_EQ(reports.size(), 1u);
  if (reports[0].find("Driver Manager") != std::string::npos)
    GTEST_SKIP() << "the PostgreSQL ODBC driver is not installed here: " << reports[0];
  // The report must not contain the connection string's password key.
  EXPECT_EQ(reports[0].find("Pwd"), std::string::npos);
}

namespace {

// The modem as the site's first modem, selected for pages, and a notification "Pager"
// that dials 5551234,,911#.
void SetUpPager(EngineSite& site, const tapi_test::FakeModem& modem) {
  // Registers the fake modem as entry 0000 under the modem class key, and DataModemIndex 1 selects
  // it. ModemDisconnect 600 is the ten minutes the later test mentions.
  platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, std::string(platform::kModemClassKey) + "\\0000",
                       "FriendlyName", "Pager Modem");
  platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, std::string(platform::kModemClassKey) + "\\0000",
                       "AttachedTo", modem.devicePath());
  site.SetNumber("DataModemIndex", 1);
  site.SetNumber("ModemDisconnect", 600);
  site.AddNotification("Pager", kMethodPager);
  // The phone number and pager string are joined into one dial string, as the ATDT commands
  // expected below show.
  site.Execute("UPDATE Notifications SET PhoneNumber = '5551234', PagerString = ',,911#' WHERE Name = 'Pager'");
}

}  // namespace

TEST(DeliveryTest, PagesAreDialledOneAfterAnotherThroughTheModem) {
  EngineSite site;
  tapi_test::FakeModem modem;
  ASSERT_TRUE(modem.ok());
  SetUpPager(site, modem);
  auto engine = site.StartEngine();
  ASSERT_NE(engine->modem(), nullptr);
  site.Queue({QueueText("R_", 1, "Pager", "a", 1), QueueText("R_", 1, "Pager", "b", 2), QueueText("R_", 1, "Pager", "c", 3)});
  ASSERT_TRUE(engine->RunPass());
  // After the pass only the first page has been dialled, and the other two wait while that call
  // holds the line.
  ASSERT_TRUE(modem.WaitForCommands(1, 3s));
  EXPECT_EQ(engine->waitingPages().size(), 2u);
  EXPECT_TRUE(engine->modem()->isConnected());

  // The pager service hangs up; the engine frees the line and dials the next page.
  for (std::size_t call = 1; call <= 2; ++call) {
    // Each "NO CARRIER" ends the call. The engine hangs up with ATH0 and dials the next page, so
    // after call k there are 2k + 1 commands: 3, then 5.
    modem.Say("NO CARRIER");
    auto end = std::chrono::steady_clock::now() + 5s;
    while (modem.Commands().size() < 2 * call + 1 && std::chrono::steady_clock::now() < end) {
      // DoEvents is what delivers the line's events to the engine. Without it, this loop would
      // only sleep and nothing would be dialled.
      engine->DoEvents();
      std::this_thread::sleep_for(10ms);
    }
  }
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATDT5551234,,911#", "ATH0", "ATDT5551234,,911#", "ATH0",
                                                        "ATDT5551234,,911#"}));
  EXPECT_TRUE(engine->waitingPages().empty());
}

TEST(DeliveryTest, APageTheModemCannotDialDoesNotHoldBackTheLaterPages) {
  EngineSite site;
  tapi_test::FakeModem modem;
  ASSERT_TRUE(modem.ok());
  SetUpPager(site, modem);
  auto engine = site.StartEngine();
  ASSERT_NE(engine->modem(), nullptr);
  // Unplugging after Start makes every dial fail. Each failure must free the line and move on to
  // the next waiting page.
  modem.Unplug();
  site.Queue({QueueText("R_", 1, "Pager", "a", 1), QueueText("R_", 1, "Pager", "b", 2), QueueText("R_", 1, "Pager", "c", 3)});
  ASSERT_TRUE(engine->RunPass());

  // Each failed dial is answered at once; the line must come free for the next page every
  // time, long before the ten minutes of ModemDisconnect.
  auto end = std::chrono::steady_clock::now() + 10s;
  while ((!engine->waitingPages().empty() || engine->modem()->isConnected() || site.Reports().size() < 3) &&
         std::chrono::steady_clock::now() < end) {
    engine->DoEvents();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(engine->waitingPages().empty());
  EXPECT_FALSE(engine->modem()->isConnected());
  auto reports = site.Reports();
  // One report for each of the three pages, each giving the joined dial string.
  ASSERT_EQ(reports.size(), 3u);
  for (const std::string& report : reports)
    EXPECT_EQ(report, "A pager notification could not be dialled by the modem and was not sent.  Dial string: "
                      "5551234,,911#");
}

// No modem is registered for index 3, so setup fails. The engine reports this once and resets
// DataModemIndex to 0, which turns pages off.
TEST(DeliveryTest, AModemThatCannotBeSelectedSwitchesPagesOff) {
  EngineSite site;
  site.SetNumber("DataModemIndex", 3);
  auto engine = site.StartEngine();
  EXPECT_EQ(engine->settings().DataModemIndex, 0);
  auto reports = site.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("The TAPI-compliant data modem selected for pager notifications could not be initialized.", 0), 0u);
}
