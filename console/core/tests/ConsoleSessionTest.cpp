// The console's main module on a temporary site: broadcasts and datagrams on loopback,
// the pause ring, Backup.dat across runs, deleting, the view filter, suppression and
// export.
#include "console/core/ConsoleSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <utility>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "common/ChannelNames.h"
#include "console/core/BackupFile.h"
#include "platform/mailslot/Mailslot.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

QCoreApplication& App() {
  // argc and argv are static because QCoreApplication keeps references to them for its whole
  // lifetime. The single application is shared by every test.
  static int argc = 1;
  static char name[] = "console_core_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

std::string Datagram(const std::string& alarm, const std::string& type, const std::string& computer, int n = 0) {
  // The seconds are 10 + n % 50, so they stay between 10 and 59. The event ID and the description
  // carry n, so each message differs. The computer name may be lower case, because the parser
  // upper-cases it.
  return "<13>Vardel Notification Engine - Alarm (" + alarm + ") tripped.  Event details follow: Application Log,3/5/2008 14:03:" +
         std::to_string(10 + n % 50) + ",Disk," + type + ",None," + std::to_string(1000 + n) + ",user1," + computer +
         ",Description " + std::to_string(n);
}

std::string Broadcast(const std::string& alarm, const std::string& type) {
  // The 500-character description makes the broadcast larger than a short one-line message.
  return "Date: 05 Mar 2008 14:03:09\r\nTo: Broadcast Listeners\r\nFrom: Vardel Notification Engine <v@example.com>\r\n"
         "Subject: Alarm (" + alarm + ") tripped.  Details follow.\r\n\r\nDate/Time: 3/5/2008 2:03:09 PM\r\n"
         "Log Type: System\r\nSource: Disk\r\nType Of Event: " + type + "\r\nCategory: None\r\nEventID: 7\r\n"
         "Account: user\r\nComputer: srv9\r\nDescription: " + std::string(500, 'd');
}

class ConsoleSessionTest : public ::testing::Test {
 protected:
  ConsoleSessionTest() {
    App();
    // The port is 30000 plus the process id modulo 20000. This keeps it between 30000 and 49999
    // and gives test processes running side by side different ports on the loopback broadcast
    // address.
    std::ofstream(site_.root() / "site.ini")
        << "[Network]\nBroadcastAddress=127.255.255.255\nBroadcastPort=" << 30000 + ::getpid() % 20000 << "\n";
    folder_ = testing_support::MakeTempFolder("console-session");
  }
  ~ConsoleSessionTest() override { std::filesystem::remove_all(folder_); }

  std::unique_ptr<ConsoleSession> Start() {
    // Opens the channels and files in this order, with ReadSettings before the suppression file
    // and the socket, then loads Backup.dat with no callback, as a running console does.
    auto session = std::make_unique<ConsoleSession>(folder_);
    EXPECT_TRUE(session->OpenMailslot());
    session->ReadSettings();
    EXPECT_TRUE(session->OpenSuppressionFile());
    session->LoadSuppressionFilters();
    EXPECT_TRUE(session->InitializeWinsock());
    session->LoadBackupFile({});
    return session;
  }

  static void Send(std::uint16_t port, const std::string& text) {
    // Sends one datagram to the loopback address without checking the result. The waits that
    // follow detect a lost datagram.
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(sock, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(sock);
  }

  // Lets the event loop run until done() or a generous bound (a guard against hangs).
  template <typename Done>
  static bool RunUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  testing_support::TempSite site_;
  std::filesystem::path folder_;
};

TEST_F(ConsoleSessionTest, DatagramsArrivingDuringTheLoadAreListedRightAfterIt) {
  {
    auto first = Start();
    first->OnDatagram(Datagram("A", "Error", "SRV1", 1));
    first->OnDatagram(Datagram("A", "Error", "SRV1", 2));
    std::string error;
    ASSERT_TRUE(first->SaveBackupFile(error)) << error;
  }
  ConsoleSession session(folder_);
  session.ReadSettings();
  bool sent = false;
  // The callback may run more than once during the load, and std::exchange makes sure only the
  // first call sends a datagram.
  session.LoadBackupFile([&] {
    if (!std::exchange(sent, true)) session.OnDatagram(Datagram("B", "Warning", "SRV2", 3));
  });
  ASSERT_TRUE(sent);
  // The datagram that arrived during the load is listed along with the two saved messages. It is
  // not left in the pause ring, and processing is no longer paused.
  EXPECT_EQ(session.Syslog().Count(), 3);
  EXPECT_EQ(session.SyslogList(1).Count(), 1);
  EXPECT_EQ(session.Ring().PausedCount(), 0);
  EXPECT_FALSE(session.ProcessingPaused());
}

TEST_F(ConsoleSessionTest, BroadcastAndDatagramReachTheirLists) {
  auto session = Start();
  cvbMailslot engine(cvbMailslot::Build::Notifier);
  ASSERT_TRUE(engine.InitializeMailslot(kConsoleMailslot, false));
  ASSERT_TRUE(engine.SendMessage(Broadcast("Disk full", "Warning")));
  // Besides polling, the condition also accepts a count that has already risen by other means.
  ASSERT_TRUE(RunUntil([&] { return session->PollMailslot() > 0 || session->NetBios().Count() > 0; }));
  EXPECT_EQ(session->NetBios().Count(), 1);
  ASSERT_EQ(session->NetBiosList(1).Count(), 1);
  EXPECT_EQ(session->NetBiosList(1).RowAt(0).texts[MessageListModel::Computer], "SRV9");

  Send(session->BoundPort(), Datagram("A", "Error", "srv1"));
  Send(session->BoundPort(), Datagram("A", "Error", "srv1", 1));
  // A text without the acceptance word is dropped, so the syslog count stops at 2, not 3.
  Send(session->BoundPort(), "no acceptance word");
  ASSERT_TRUE(RunUntil([&] { return session->Syslog().Count() == 2; }));
  EXPECT_EQ(session->SyslogList(0).Count(), 2);
  EXPECT_EQ(session->Tree().item(0)->text(), "A ( 2 Events )");
}

TEST_F(ConsoleSessionTest, TwoConsolesOfOneComputerEachReceiveTheBroadcast) {
  auto first = Start();
  const auto otherFolder = testing_support::MakeTempFolder("console-session-other");
  // The second console uses its own folder but the same mailslot name. Both must receive the one
  // broadcast.
  ConsoleSession second(otherFolder);
  ASSERT_TRUE(second.OpenMailslot());
  cvbMailslot engine(cvbMailslot::Build::Notifier);
  ASSERT_TRUE(engine.InitializeMailslot(kConsoleMailslot, false));
  ASSERT_TRUE(engine.SendMessage(Broadcast("Disk full", "Warning")));
  ASSERT_TRUE(RunUntil([&] {
    first->PollMailslot();
    second.PollMailslot();
    return first->NetBios().Count() > 0 && second.NetBios().Count() > 0;
  }));
  EXPECT_EQ(first->NetBios().Count(), 1);
  EXPECT_EQ(second.NetBios().Count(), 1);
  // The first console closing leaves the other receiving.
  first.reset();
  ASSERT_TRUE(engine.SendMessage(Broadcast("Disk full", "Error")));
  ASSERT_TRUE(RunUntil([&] { return second.PollMailslot() > 0 || second.NetBios().Count() > 1; }));
  EXPECT_EQ(second.NetBios().Count(), 2);
  // The channels are closed before the folder they use is removed.
  second.CloseChannels();
  std::filesystem::remove_all(otherFolder);
}

// Which channel cannot receive decides status panel 3; a pause is told as it is.
TEST_F(ConsoleSessionTest, TheStatusNeverClaimsProcessingWhileAChannelCannotReceive) {
  struct Case {
    const char* name;
    bool mailslotHeld;
    bool portTaken;
    const char* status;
  };
  const Case cases[] = {
      {"both channels", false, false, "Status: Processing Messages"},
      {"no mailslot", true, false, "Status: Not Receiving NetBIOS Messages"},
      {"no socket", false, true, "Status: Not Receiving Syslog Messages"},
      {"neither", true, true, "Status: Not Receiving Messages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A server of this computer that takes no broadcasts holds the mailslot's name; a
    // socket of another program holds the syslog port.
    platform::HANDLE holder = c.mailslotHeld ? platform::CreateMailslot("\\\\.\\mailslot\\" + std::string(kConsoleMailslot), 0, 0)
                                             : platform::INVALID_HANDLE_VALUE;
    const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    // Binding to port 0 gets a free port from the system, and getsockname reads that port back.
    // When portTaken is set, the session is told to use this occupied port. Otherwise it gets 0
    // and can bind freely.
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t length = sizeof at;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&at), &length);
    std::ofstream(folder_ / "vardelconsole.ini")
        << "[General]\nSyslogUDPPort=" << (c.portTaken ? ntohs(at.sin_port) : 0) << "\n";

    ConsoleSession session(folder_);
    EXPECT_EQ(session.OpenMailslot(), !c.mailslotHeld);
    EXPECT_EQ(session.InitializeWinsock(), !c.portTaken);
    EXPECT_EQ(session.StatusText(), c.status);
    session.TogglePause();
    EXPECT_EQ(session.StatusText(), "Status: Message Processing Paused");
    session.TogglePause();
    EXPECT_EQ(session.StatusText(), c.status);
    session.CloseChannels();
    // Once the channels are closed the status reports that nothing is received.
    EXPECT_EQ(session.StatusText(), "Status: Not Receiving Messages");
    ::close(taken);
    if (holder != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(holder);
  }
}

TEST_F(ConsoleSessionTest, PauseRingKeepsTheNewest30000) {
  auto session = Start();
  session->TogglePause();
  ASSERT_TRUE(session->ProcessingPaused());
  // The ring holds 30000 slots, and message n goes to slot (n - 1) % 30000 + 1. Messages 30001 to
  // 30005 therefore overwrite slots 1 to 5, while slot 6 still holds message 6.
  for (int n = 1; n <= 30005; ++n) session->OnDatagram(Datagram("A", "Information", "SRV" + std::to_string(n), n));
  EXPECT_EQ(session->Syslog().Count(), 0);
  // PausedCount counts every message that arrived during the pause, including those overwritten in
  // the ring.
  EXPECT_EQ(session->Ring().PausedCount(), 30005);
  EXPECT_NE(session->Ring().Slot(1).find("SRV30001,"), std::string::npos);
  EXPECT_NE(session->Ring().Slot(5).find("SRV30005,"), std::string::npos);
  EXPECT_NE(session->Ring().Slot(6).find("SRV6,"), std::string::npos);
  session->TogglePause();
  // Resuming lists only the 30000 messages still held in the ring.
  EXPECT_EQ(session->Syslog().Count(), 30000);
  EXPECT_EQ(session->Ring().PausedCount(), 0);
}

TEST_F(ConsoleSessionTest, PauseEndsByItselfOnThe121stTick) {
  auto session = Start();
  session->TogglePause();
  // The first 120 ticks leave the pause in place, and the 121st ends it.
  for (int tick = 0; tick < 120; ++tick) session->ResumeTimerTick();
  EXPECT_TRUE(session->UserPaused());
  session->ResumeTimerTick();
  EXPECT_FALSE(session->UserPaused());
  EXPECT_FALSE(session->ProcessingPaused());
}

TEST_F(ConsoleSessionTest, BurstOf30000DatagramsOverLoopback) {
  auto session = Start();
  const std::uint16_t port = session->BoundPort();
  const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // All 30000 datagrams are sent before the event loop runs, so the session must drain a full
  // socket queue.
  for (int n = 0; n < 30000; ++n) {
    const std::string text = Datagram("Burst", "Warning", "SRV1", n);
    ASSERT_EQ(::sendto(sock, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(text.size()));
  }
  ::close(sock);
  EXPECT_TRUE(RunUntil([&] { return session->Syslog().Count() == 30000; })) << session->Syslog().Count();
  // Warning messages go to list 1, so every message appears there as well.
  EXPECT_EQ(session->SyslogList(1).Count(), 30000);
  EXPECT_EQ(session->Tree().item(0)->text(), "Burst ( 30000 Events )");
}

// Backup.dat follows the syslog messages while the console runs, at most every few
// seconds, without waiting for the close: what arrived survives a crash. So does clearing.
TEST_F(ConsoleSessionTest, BackupFollowsTheMessagesWhileTheConsoleRuns) {
  auto session = Start();
  // Counts the records that Backup.dat holds right now, decoded the same way the console reads
  // them at start.
  auto saved = [&] {
    std::ifstream in(folder_ / "Backup.dat", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return DecodeBackupRecords(bytes.str()).texts.size();
  };
  Send(session->BoundPort(), Datagram("A", "Error", "srv1", 1));
  Send(session->BoundPort(), Datagram("A", "Error", "srv1", 2));
  ASSERT_TRUE(RunUntil([&] { return saved() == 2; }));
  Send(session->BoundPort(), Datagram("A", "Error", "srv1", 3));
  ASSERT_TRUE(RunUntil([&] { return saved() == 3; }));
  session->ClearSyslogMessages();
  ASSERT_TRUE(RunUntil([&] { return saved() == 0; }));
}

TEST_F(ConsoleSessionTest, BackupCarriesSyslogMessagesToTheNextRun) {
  {
    auto first = Start();
    first->OnDatagram(Datagram("A", "Error", "SRV1", 3));
    first->OnDatagram(Datagram("A", "Warning", "SRV1", 1));
    first->OnDatagram(Datagram("B", "Information", "SRV2", 2));
    // Deletes the only Warning row before saving, so three of the four messages reach the next
    // run.
    first->DeleteSyslogSlots(1, {first->SyslogList(1).RowAt(0).slot});
    first->OnDatagram(Datagram("C", "Error", "SRV3", 4));
    std::string error;
    ASSERT_TRUE(first->SaveBackupFile(error)) << error;
  }
  auto second = Start();
  EXPECT_EQ(second->Syslog().Count(), 3);
  ASSERT_EQ(second->SyslogList(0).Count(), 2);
  // Reloaded rows are listed sorted, and in record-number order within the list.
  EXPECT_TRUE(second->SyslogList(0).IsSorted());
  EXPECT_LT(second->SyslogList(0).RowAt(0).texts[MessageListModel::RecordNum],
            second->SyslogList(0).RowAt(1).texts[MessageListModel::RecordNum]);
  // The three saved messages give three alarms: A, B and C.
  EXPECT_EQ(second->Tree().rowCount(), 3);
  // A session that closes before it has read Backup.dat leaves the file alone.
  ConsoleSession early(folder_);
  std::string error;
  // Saving before Backup.dat has been read returns true and leaves the file untouched, so the next
  // load still finds three messages.
  EXPECT_TRUE(early.SaveBackupFile(error));
  ConsoleSession third(folder_);
  third.LoadBackupFile({});
  EXPECT_EQ(third.Syslog().Count(), 3);
}

TEST_F(ConsoleSessionTest, DeletingFreesSlotsAndKeepsTreeInStep) {
  auto session = Start();
  // Messages 0 and 1 are A on SRV1, message 2 is A on SRV2 and message 3 is B on SRV2.
  for (int n = 0; n < 4; ++n) session->OnDatagram(Datagram(n < 3 ? "A" : "B", "Error", n < 2 ? "SRV1" : "SRV2", n));
  QStandardItem* alarmA = session->Tree().item(0);
  QStandardItem* srv1 = alarmA->child(0)->child(0);
  ASSERT_EQ(srv1->text(), "SRV1 ( 2 Events )");
  const auto rows = session->CollectBranchRows(srv1);
  ASSERT_EQ(rows.size(), 2u);
  session->DeleteCollectedSyslogRows(rows);
  EXPECT_EQ(session->Syslog().Count(), 2);
  EXPECT_EQ(session->Tree().item(0)->text(), "A ( 1 Events )");
  // Both deleted slots go to the free list.
  EXPECT_EQ(session->Syslog().FreeSlots().size(), 2u);
  session->OnDatagram(Datagram("D", "Error", "SRV4", 9));
  // The next message takes the first freed slot back, not a new one.
  EXPECT_EQ(session->SyslogList(0).RowAt(2).slot, rows[0].slot);
  // A pause of the user outlives a deletion.
  session->TogglePause();
  session->DeleteSyslogSlots(0, {session->SyslogList(0).RowAt(0).slot});
  EXPECT_TRUE(session->ProcessingPaused());
  session->ClearSyslogMessages();
  EXPECT_TRUE(session->ProcessingPaused());
  EXPECT_EQ(session->Tree().rowCount(), 0);
  EXPECT_EQ(session->Syslog().Count(), 0);
}

TEST_F(ConsoleSessionTest, ViewFilterHidesWithoutDeleting) {
  auto session = Start();
  session->OnDatagram(Datagram("A", "Error", "SRV1", 1));
  session->OnDatagram(Datagram("B", "Error", "SRV1", 2));
  // The flags turn on the first criterion only, which matches on the alarm name "A".
  session->ApplyViewFilter(true, {true, false, false, false}, {"A", "", "", ""});
  EXPECT_EQ(session->SyslogList(0).Count(), 1);
  EXPECT_EQ(session->Tree().rowCount(), 1);
  session->OnDatagram(Datagram("b", "Error", "SRV1", 3));
  // The filter applies to new arrivals too. "b" is hidden and "a" is shown, so matching ignores
  // case.
  session->OnDatagram(Datagram("a", "Error", "SRV1", 4));
  EXPECT_EQ(session->Syslog().Count(), 4);
  EXPECT_EQ(session->SyslogList(0).Count(), 2);
  session->RemoveViewFilter();
  EXPECT_EQ(session->SyslogList(0).Count(), 4);
  EXPECT_FALSE(session->Filter().Active);
}

TEST_F(ConsoleSessionTest, SuppressedMessagesAreNeitherStoredNorCounted) {
  {
    SuppressionFile file;
    ASSERT_TRUE(file.Open(folder_ / "SavedFilters.dat"));
    SuppressionFilter filter;
    filter.FilterName = "srv2";
    filter.Computer = "srv2";
    // The filter goes into slot 1 of SavedFilters.dat before the session starts, so
    // LoadSuppressionFilters reads it.
    ASSERT_TRUE(file.WriteSlot(1, filter));
  }
  auto session = Start();
  session->OnDatagram(Datagram("A", "Error", "SRV1"));
  // "Srv2" matches the filter's "srv2", so matching ignores case. The suppressed message is not
  // stored.
  session->OnDatagram(Datagram("A", "Error", "Srv2"));
  EXPECT_EQ(session->Syslog().Count(), 1);
}

TEST_F(ConsoleSessionTest, ExportWritesEveryStoredMessage) {
  auto session = Start();
  session->OnDatagram("<13>Alarm (A) tripped.  Event details follow: Application Log,3/5/2008 14:03:09,Disk,Error,None,7,"
                      "u,srv1,two\r\nlines");
  // The filter hides every row, but the export below still writes the stored message.
  session->ApplyViewFilter(true, {true, false, false, false}, {"Z", "", "", ""});
  std::string error;
  ASSERT_TRUE(session->ExportStore(MessageKind::Syslog, folder_ / "out.txt", error));
  std::ifstream in(folder_ / "out.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Each line gives the date, alarm, log, source, type, category, ID, account and computer, then
  // the description in quotes. Account and computer are upper-cased, and the description's CR LF
  // becomes a space.
  EXPECT_EQ(text.str(), std::string(ConsoleSession::ExportHeader()) +
                            "\r\n03/05/2008 2:03:09 PM,A,Application,Disk,Error,None,7,U,SRV1,\"two lines\"\r\n");
}

TEST_F(ConsoleSessionTest, DeletingBroadcastsFreesTheirSlots) {
  auto session = Start();
  cvbMailslot engine(cvbMailslot::Build::Notifier);
  ASSERT_TRUE(engine.InitializeMailslot(kConsoleMailslot, false));
  for (const char* type : {"Error", "Error", "Warning"}) ASSERT_TRUE(engine.SendMessage(Broadcast("A", type)));
  ASSERT_TRUE(RunUntil([&] {
    session->PollMailslot();
    return session->NetBios().Count() == 3;
  }));
  // Two of the three broadcasts are Errors, so they fill list 0.
  ASSERT_EQ(session->NetBiosList(0).Count(), 2);
  const std::int32_t freed = session->NetBiosList(0).RowAt(1).slot;
  session->DeleteNetBiosSlots(0, {freed});
  EXPECT_EQ(session->NetBios().Count(), 2);
  EXPECT_TRUE(session->NetBios().Text(freed).empty());
  ASSERT_TRUE(engine.SendMessage(Broadcast("B", "Information")));
  ASSERT_TRUE(RunUntil([&] {
    session->PollMailslot();
    return session->NetBios().Count() == 3;
  }));
  // The Information broadcast goes to list 2 and takes the freed slot.
  EXPECT_EQ(session->NetBiosList(2).RowAt(0).slot, freed);
  session->ClearNetBiosMessages();
  EXPECT_EQ(session->NetBios().Count(), 0);
  EXPECT_EQ(session->NetBiosList(1).Count(), 0);
}

TEST_F(ConsoleSessionTest, DamagedBackupIsReportedAndTheRestLoaded) {
  const std::string good = "Date: 3/5/2008 2:03:09 PM\r\nAlarm Name: A\r\nLog Type: Application\r\nSource: Disk\r\n"
                           "Type Of Event: Error\r\nCategory: None\r\nEventID: 7\r\nAccount: U\r\nComputer: SRV1\r\n"
                           "Description: \r\nd";
  char length[8];
  // Each record in Backup.dat is a five-digit length followed by that many bytes of stored text.
  std::snprintf(length, sizeof length, "%05zu", good.size());
  // The file holds a good record, a three-byte record "abc", a second good record and the fragment
  // "9x". The fragment is shorter than a length field.
  std::ofstream(folder_ / "Backup.dat", std::ios::binary) << length << good << "00003abc" << length << good << "9x";
  auto session = Start();
  EXPECT_EQ(session->Syslog().Count(), 2);
  ASSERT_EQ(session->Problems().size(), 2u);
  EXPECT_NE(session->Problems()[0].find("too short"), std::string::npos);
  // Problems are listed in file order: first the record too short to be a message, then the
  // cut-off end.
  EXPECT_NE(session->Problems()[1].find("cut short"), std::string::npos);
}

TEST(ConsolePreferencesTest, APortIsAWholeNumberFrom0To65535) {
  const std::string numeric = "You must set the UDP Port to a numeric value.";
  const std::string range = "The UDP Port must be a whole number from 0 to 65535.";
  struct Case {
    const char* text;
    std::int32_t port;
    std::string refusal;
  } cases[] = {
      {"514", 514, ""},     {" 514 ", 514, ""}, {"0", 0, ""},        {"65535", 65535, ""}, {"+7", 7, ""},
      {"65536", 65536, range},  {"-1", -1, range},   {"", 0, numeric},    {"udp", 0, numeric},  {"5 14", 0, numeric},
      {"514.0", 0, numeric},
  };
  for (const Case& c : cases) {
    const PortChoice choice = ChooseSyslogPort(c.text);
    EXPECT_EQ(choice.refusal, c.refusal) << "[" << c.text << "]";
    EXPECT_EQ(choice.port, c.port) << "[" << c.text << "]";
  }
}

TEST(ConsolePreferencesTest, AViewsValueChoosingNoTabShowsAllThree) {
  struct Case {
    std::int32_t stored, shown;
  } cases[] = {{0, 7}, {8, 7}, {1, 1}, {2, 2}, {4, 4}, {5, 5}, {7, 7}, {9, 9}};
  for (const Case& c : cases) EXPECT_EQ(ShownMessageViews(c.stored), c.shown) << c.stored;
}

TEST_F(ConsoleSessionTest, PreferencesAndSizesAreWrittenForTheNextRun) {
  App();
  {
    // A new INI file: no port, no sound, every tab, month first, no separator.
    ConsoleSession fresh(folder_);
    // The fields are port, sound, views, day-first and separator.
    EXPECT_EQ(fresh.ReadPreferences(), (ConsolePreferences{0, false, 7, false, ""}));
  }
  {
    ConsoleSession session(folder_);
    session.ReadSettings();
    ASSERT_TRUE(session.WritePort(5514));
    // Writing the preferences updates the session's fields immediately.
    ASSERT_TRUE(session.WritePreferences({0, true, 5, true, "."}));
    EXPECT_TRUE(session.SoundEnabled);
    EXPECT_TRUE(session.DayFirstDates);
    EXPECT_EQ(session.DateSeparator, ".");
    session.RememberedWidth = 9000;
    session.RememberedHeight = 6000;
    session.ColumnWidths = {100, 200, 300, 400, 500};
    ASSERT_TRUE(session.WriteSizes());
  }
  {
    ConsoleSession next(folder_);
    next.ReadSettings();
    // The port written by WritePort comes back as the first preference. The 0 given to
    // WritePreferences did not overwrite it.
    EXPECT_EQ(next.ReadPreferences(), (ConsolePreferences{5514, true, 5, true, "."}));
    EXPECT_TRUE(next.SoundEnabled);
    EXPECT_TRUE(next.DayFirstDates);
    EXPECT_EQ(next.RememberedWidth, 9000);
    EXPECT_EQ(next.RememberedHeight, 6000);
    EXPECT_EQ(next.ColumnWidths, (std::array<std::int32_t, 5>{100, 200, 300, 400, 500}));

    // The same sound is written as it is; another one flips it.
    ASSERT_TRUE(next.WritePreferences({0, true, 2, false, "-"}));
    EXPECT_TRUE(next.SoundEnabled);
    ASSERT_TRUE(next.WritePreferences({0, false, 2, false, "-"}));
    EXPECT_FALSE(next.SoundEnabled);
    EXPECT_FALSE(next.DayFirstDates);
    // ResetSizes sets the window and column sizes to zero and writes them out, as the last session
    // then reads.
    ASSERT_TRUE(next.ResetSizes());
    EXPECT_EQ(next.RememberedWidth, 0);
    EXPECT_EQ(next.ColumnWidths, (std::array<std::int32_t, 5>{}));
  }
  ConsoleSession last(folder_);
  last.ReadSettings();
  EXPECT_FALSE(last.SoundEnabled);
  EXPECT_EQ(last.RememberedWidth, 0);
  EXPECT_EQ(last.RememberedHeight, 0);
  EXPECT_EQ(last.ColumnWidths, (std::array<std::int32_t, 5>{}));
  EXPECT_EQ(last.ReadPreferences().messageViews, 2);
  EXPECT_EQ(last.ReadPreferences().separator, "-");
}

TEST_F(ConsoleSessionTest, APreferenceTheFileCannotTakeIsReported) {
  App();
  ConsoleSession session(folder_);
  // A folder at the file's path makes every write fail, and each writer reports this by returning
  // false.
  std::filesystem::create_directory(folder_ / "vardelconsole.ini");  // a folder where the file belongs
  EXPECT_FALSE(session.WritePort(514));
  EXPECT_FALSE(session.WritePreferences({0, false, 7, false, "/"}));
  EXPECT_FALSE(session.WriteSizes());
  EXPECT_FALSE(session.ResetSizes());
}

}  // namespace
}  // namespace vardel
