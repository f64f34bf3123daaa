/*
 * Tests how the notifier engine keeps, resends, stamps and gives up e-mail in its fail queue. Each
 * test builds an EngineSite and either seeds the fail-queue folder directly with
 * WriteFailQueueFile or makes a live send fail, through a closed port or with every background job
 * slot held by a server that never answers. It then drives the engine with RunPass or
 * RetryFailQueue and checks the files left, their tags, what a local SMTP sink received and the
 * Application-log reports. Sends finish in the background, so checks poll the folder against
 * deadlines rather than reading it once.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "messaging/FailQueueEntry.h"
#include "messaging/QuillpostLibrary.h"
#include "messaging/tests/TestServers.h"
#include "notifier/tests/EngineSite.h"

using namespace vardel;
using namespace std::chrono_literals;
using notifier_test::EngineSite;
using notifier_test::QueueText;

namespace {

// Rereads the folder every 20 ms until at least count files parse or the timeout passes, and
// returns the last read even when short so the caller's size check shows the shortfall; with count
// 2 and 100 ms that is about five reads. Files that do not parse are skipped and tried again next
// round.
std::vector<FailQueueEntry> WaitForEntries(const std::filesystem::path& folder, std::size_t count,
                                           std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  std::vector<FailQueueEntry> entries;
  while (std::chrono::steady_clock::now() < end) {
    entries.clear();
    for (const auto& path : ListFailQueueFiles(folder)) {
      FailQueueEntry entry;
      if (ReadFailQueueFile(path, &entry)) entries.push_back(entry);
    }
    if (entries.size() >= count) break;
    std::this_thread::sleep_for(20ms);
  }
  return entries;
}

// The data ends in the SMTP terminator line, which the sink does not hand back (see the check of
// mails[0].data below); tag becomes the entry's queue tag.
FailQueueEntry Mail(int port, std::string tag, std::string to = "ops@corp.example") {
  FailQueueEntry e;
  e.kind = kSendSmtp;
  e.to = std::move(to);
  e.from = "vardel@corp.example";
  e.server = "127.0.0.1";
  e.port = port;
  e.data = "Subject: resent\r\n\r\nbody\r\n.\r\n";
  e.queueTag = std::move(tag);
  return e;
}

// A mail server that takes connections and never says a word: each background send to
// it holds its job slot until the server goes away (its pending connections are reset).
class HungSmtpServer {
 public:
  // Binding port 0 lets the kernel choose a free port, which getsockname then reads back. The
  // backlog of 128 lets connections complete without any accept, so each client waits for a
  // greeting that never comes. On any failure the socket is closed and port stays 0, which callers
  // assert against.
  HungSmtpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 128) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      Release();
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~HungSmtpServer() { Release(); }
  int port() const { return port_; }
  // Closing the listener resets its pending connections and frees the sends held on it; fd_ is set
  // to -1 so the destructor's call does nothing.
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Takes every job slot of the engine's messaging library with sends to the hung server.
void TakeEverySlot(QuillpostLibrary& library, int port) {
  // The library is loaded from this build's lib folder; each of the fifty sends must be accepted
  // with 1, and a refusal reports the slot number.
  ASSERT_TRUE(library.Load(std::filesystem::path(VARDEL_BINARY_DIR) / "lib" / "Quillpost.so")) << library.error();
  for (int slot = 0; slot < 50; ++slot) {
    ASSERT_EQ(library.SendSMTPMessageAsyncCP("127.0.0.1", 1, "held@corp.example", "vardel@corp.example",
                                             "Subject: held\r\n\r\nx\r\n", "NOQUEUE", port),
              1)
        << slot;
  }
}

// Retries until the fail queue is empty or the time is up.
void RetryUntilEmpty(NotifierEngine& engine, const std::filesystem::path& folder, std::chrono::seconds limit) {
  // RetryFailQueue is called back to back until the folder is empty or the limit passes; running
  // out of time returns quietly and leaves the verdict to the caller's check.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ListFailQueueFiles(folder).empty() && std::chrono::steady_clock::now() < end) engine.RetryFailQueue();
}

}  // namespace

TEST(FailQueueRetryTest, AFirstSendThatGetsNoJobSlotIsKeptReportedAndSentLater) {
  EngineSite site;
  messaging_test::SmtpSink smtp;
  // The first send goes to the sink's port, so the kept entries must name that port and not 25.
  site.SetNumber("SMTPPort", static_cast<std::uint32_t>(smtp.port()));
  site.AddNotification("Admins", kMethodEmail, "EmailRecipient", "first@corp.example,second@corp.example");
  auto engine = site.StartEngine();
  // The slots are taken after the engine has started, so the engine starts normally and only the
  // send in RunPass finds none free.
  HungSmtpServer hung;
  ASSERT_NE(hung.port(), 0);
  QuillpostLibrary filler;
  TakeEverySlot(filler, hung.port());

  site.Queue({QueueText("R_", 1, "Admins")});
  ASSERT_TRUE(engine->RunPass());
  // Two recipients give two fail-queue files, one per address, each tagged "NONE".
  auto kept = WaitForEntries(site.failQueue(), 2, 100ms);
  ASSERT_EQ(kept.size(), 2u);
  std::vector<std::string> to;
  for (const auto& entry : kept) {
    EXPECT_EQ(entry.queueTag, "NONE");
    EXPECT_EQ(entry.port, smtp.port());
    to.push_back(entry.to);
  }
  std::sort(to.begin(), to.end());
  EXPECT_EQ(to, (std::vector<std::string>{"first@corp.example", "second@corp.example"}));
  auto reports = site.Reports();
  ASSERT_EQ(reports.size(), 2u);
  // rfind at position 0 equal to 0 means the report starts with the text; one report is written
  // per recipient.
  for (const auto& report : reports)
    EXPECT_EQ(report.rfind("The following message could not be started because no background send was free", 0),
              0u)
        << report;

  // With the hung connections reset the slots free up, and both kept mails reach the sink.
  hung.Release();
  RetryUntilEmpty(*engine, site.failQueue(), 30s);
  EXPECT_TRUE(ListFailQueueFiles(site.failQueue()).empty());
  EXPECT_EQ(smtp.WaitFor(2).size(), 2u);
}

TEST(FailQueueRetryTest, TheRetryKeepsEveryFileWhileNoJobSlotIsFree) {
  EngineSite site;
  messaging_test::SmtpSink smtp;
  std::filesystem::create_directories(site.failQueue());
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(WriteFailQueueFile(site.failQueue(), Mail(smtp.port(), "NONE", "u" + std::to_string(i) + "@corp.example")));
  auto engine = site.StartEngine();
  HungSmtpServer hung;
  ASSERT_NE(hung.port(), 0);
  QuillpostLibrary filler;
  TakeEverySlot(filler, hung.port());

  const auto start = std::chrono::steady_clock::now();
  engine->RetryFailQueue();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ListFailQueueFiles(site.failQueue()).size(), 10u);
  // One refused slot ends the retry; ten refusals would hold the thread twenty seconds.
  EXPECT_LT(took, 10s);

  hung.Release();
  RetryUntilEmpty(*engine, site.failQueue(), 30s);
  EXPECT_TRUE(ListFailQueueFiles(site.failQueue()).empty());
  EXPECT_EQ(smtp.WaitFor(10).size(), 10u);
}

TEST(FailQueueRetryTest, AFailedSendComesBackAndIsRetriedWithItsStamp) {
  EngineSite site;
  // Nothing listens on this port, so the send fails and comes back into the fail queue.
  const int closed = messaging_test::UnusedPort();
  site.SetNumber("SMTPPort", static_cast<std::uint32_t>(closed));
  site.AddNotification("Admins", kMethodEmail, "EmailRecipient", "ops@corp.example");
  auto engine = site.StartEngine();
  site.Queue({QueueText("R_", 1, "Admins")});
  ASSERT_TRUE(engine->RunPass());
  auto first = WaitForEntries(site.failQueue(), 1, 10s);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].queueTag, "NONE");
  EXPECT_EQ(first[0].port, closed);
  EXPECT_EQ(first[0].to, "ops@corp.example");

  // The second chance fails too: the "NONE" entry goes and one tagged with the retry's stamp comes.
  engine->RetryFailQueue();
  std::vector<FailQueueEntry> second;
  auto end = std::chrono::steady_clock::now() + 10s;
  // The loop waits for an entry whose tag is not "NONE", because the old file can still be listed
  // while the retry runs; it gives up after 10 s.
  while (std::chrono::steady_clock::now() < end) {
    second = WaitForEntries(site.failQueue(), 1, 100ms);
    if (second.size() == 1 && second[0].queueTag != "NONE") break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(second.size(), 1u);
  auto stamp = ParseQueueTime(second[0].queueTag);
  ASSERT_TRUE(stamp.has_value()) << second[0].queueTag;
  // The new tag is a stamp taken at the retry, within five seconds of now, and the message data is
  // carried over unchanged.
  EXPECT_LE(std::chrono::abs(*stamp - LocalNow()), std::chrono::seconds{5});
  EXPECT_EQ(second[0].data, first[0].data);

  // Within twenty minutes the stamped entry stays.
  engine->RetryFailQueue();
  EXPECT_EQ(ListFailQueueFiles(site.failQueue()).size(), 1u);
}

TEST(FailQueueRetryTest, EntriesAreResentDeletedOrKeptByTheirTags) {
  EngineSite site;
  messaging_test::SmtpSink smtp;
  std::filesystem::create_directories(site.failQueue());
  // A 22-minute-old stamp is past its last chance and a 5-minute-old one is not, so only the first
  // is resent.
  auto oldStamp = FormatStamp(LocalNow() - std::chrono::minutes{22});
  auto youngStamp = FormatStamp(LocalNow() - std::chrono::minutes{5});
  ASSERT_TRUE(WriteFailQueueFile(site.failQueue(), Mail(smtp.port(), "NONE", "second@corp.example")));
  ASSERT_TRUE(WriteFailQueueFile(site.failQueue(), Mail(smtp.port(), oldStamp, "last@corp.example")));
  ASSERT_TRUE(WriteFailQueueFile(site.failQueue(), Mail(smtp.port(), youngStamp, "young@corp.example")));
  ASSERT_TRUE(WriteFailQueueFile(site.failQueue(), Mail(smtp.port(), "Test", "test@corp.example")));
  ASSERT_TRUE(WriteFailQueueFile(site.failQueue(), Mail(smtp.port(), "NOQUEUE", "noqueue@corp.example")));
  auto engine = site.StartEngine();
  // One retry decides every file: "NONE" and the old stamp are sent, the young stamp stays, and
  // "Test" and "NOQUEUE" leave the folder without arriving at the sink.
  engine->RetryFailQueue();

  auto mails = smtp.WaitFor(2);
  ASSERT_EQ(mails.size(), 2u);
  std::vector<std::string> to{mails[0].to.front(), mails[1].to.front()};
  std::sort(to.begin(), to.end());
  // The last chance goes to the port the entry names, not to port 25.
  EXPECT_EQ(to, (std::vector<std::string>{"last@corp.example", "second@corp.example"}));
  EXPECT_EQ(mails[0].data, "Subject: resent\r\n\r\nbody\r\n");
  // Only the young entry is left, which shows the two tagged entries were deleted and the two sent
  // ones not queued again.
  auto left = WaitForEntries(site.failQueue(), 1, 100ms);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].to, "young@corp.example");
}

TEST(FailQueueRetryTest, TheLoopRetriesInItsSixteenthPassAndEveryFifteenthAfter) {
  EngineSite site;
  std::filesystem::create_directories(site.failQueue());
  auto engine = site.StartEngine();
  // The first retry comes in pass 16, the next in pass 31; a fresh "TEST" entry before each makes
  // its removal mark the pass that retried.
  const int retries[] = {16, 31};
  int pass = 0;
  for (int retry : retries) {
    ASSERT_TRUE(WriteFailQueueFile(site.failQueue(), Mail(25, "TEST")));
    // Passes up to retry minus one leave the entry, for example passes 1 to 15 for 16; the next
    // pass removes it.
    while (pass < retry - 1) {
      ASSERT_TRUE(engine->RunPass());
      ++pass;
    }
    EXPECT_EQ(ListFailQueueFiles(site.failQueue()).size(), 1u) << pass;
    ASSERT_TRUE(engine->RunPass());
    ++pass;
    EXPECT_TRUE(ListFailQueueFiles(site.failQueue()).empty()) << pass;
  }
}

// A mail server that is down across the last chance: the message stays in the queue
// under its stamp, is tried again at every retry, and goes once the server is back.
TEST(FailQueueRetryTest, AMessageUndeliveredAtItsLastChanceStaysQueuedUntilItGoes) {
  EngineSite site;
  std::filesystem::create_directories(site.failQueue());
  // The stamp is 22 minutes old, so each retry is a last chance, and the port has no listener yet.
  const int port = messaging_test::UnusedPort();
  const std::string stamp = FormatStamp(LocalNow() - std::chrono::minutes{22});
  ASSERT_TRUE(WriteFailQueueFile(site.failQueue(), Mail(port, stamp, "late@corp.example")));
  auto engine = site.StartEngine();
  // When the queue's files were written: a message queued again is a file written later
  // (its name may come again).
  auto written = [&] {
    std::vector<std::filesystem::file_time_type> found;
    for (const auto& path : ListFailQueueFiles(site.failQueue())) {
      std::error_code ec;
      auto time = std::filesystem::last_write_time(path, ec);
      if (!ec) found.push_back(time);
    }
    return found;
  };
  for (int retry = 0; retry < 2; ++retry) {
    const auto before = written();
    ASSERT_EQ(before.size(), 1u);
    engine->RetryFailQueue();
    // Sent and refused: back in the queue, a new file with the same stamp.
    std::vector<FailQueueEntry> kept;
    auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      auto now = written();
      // A file written after the one before the retry shows the message was sent, refused and
      // queued again, even if it has the same name.
      if (now.size() == 1 && now[0] > before[0]) {
        kept = WaitForEntries(site.failQueue(), 1, 100ms);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(kept.size(), 1u) << "the message left the queue at its last chance";
    EXPECT_EQ(kept[0].queueTag, stamp);
    EXPECT_EQ(kept[0].to, "late@corp.example");
    EXPECT_EQ(kept[0].port, port);
  }
  // The sink takes the same port the entry names, so the next retry that runs delivers the
  // message.
  messaging_test::SmtpSink back(port);
  RetryUntilEmpty(*engine, site.failQueue(), 30s);
  auto mails = back.WaitFor(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].to, std::vector<std::string>{"late@corp.example"});
  // A further retry sends nothing more: after a minute the sink still holds one mail, and no
  // report was written for the refused last chances.
  engine->RetryFailQueue();
  EXPECT_EQ(back.WaitFor(2, 1000).size(), 1u);
  EXPECT_TRUE(site.Reports().empty());
}

// A message that has waited more than a day is given up, with an error that names it.
TEST(FailQueueRetryTest, AMessageOlderThanADayIsGivenUpWithARecordNamingIt) {
  EngineSite site;
  std::filesystem::create_directories(site.failQueue());
  const int port = messaging_test::UnusedPort();
  // 25 hours is past the one-day limit and 23 hours is not, so only the first entry is given up.
  const std::string old = FormatStamp(LocalNow() - std::chrono::hours{25});
  const std::string young = FormatStamp(LocalNow() - std::chrono::hours{23});
  // The path of the written file is kept because the report must name it.
  auto given = WriteFailQueueFile(site.failQueue(), Mail(port, old, "old@corp.example"));
  ASSERT_TRUE(given);
  ASSERT_TRUE(WriteFailQueueFile(site.failQueue(), Mail(port, young, "young@corp.example")));
  auto engine = site.StartEngine();
  engine->RetryFailQueue();
  // The young one is sent, refused and queued again; the old one is gone.
  std::vector<FailQueueEntry> left;
  auto end = std::chrono::steady_clock::now() + 10s;
  // Waits until the young entry is back in the queue and the single report is in the log, for at
  // most 10 s.
  while (std::chrono::steady_clock::now() < end) {
    left = WaitForEntries(site.failQueue(), 1, 100ms);
    if (left.size() == 1 && left[0].to == "young@corp.example" && site.Reports().size() == 1) break;
  }
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].to, "young@corp.example");
  auto reports = site.Reports();
  ASSERT_EQ(reports.size(), 1u);
  // The report names the recipient, the server, the port, the subject line and the queued file's
  // path.
  EXPECT_EQ(reports[0], "A message could not be delivered for more than a day of retries and was given up: an "
                        "e-mail to old@corp.example through 127.0.0.1 port " +
                            std::to_string(port) + " (Subject: resent) (queued file " + given->string() + ")");
}
