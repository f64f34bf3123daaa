/*
 * Exercises SendJobTable, the process-wide table that runs stored SendJob objects in the
 * background, together with the fail queue written when a job cannot be sent. Store hands over a
 * job and returns 1 when it is accepted, or 0 when no slot frees up in time. A failed job whose
 * tag is not NOQUEUE becomes a file in the FailQueue folder under InstallPath, and only the tag
 * NONE also writes a warning record to the application log. Because the table is a singleton,
 * TearDown waits until no job is active and restores the default SendTimeouts, so one test's jobs
 * and timeouts do not reach the next.
 */
#include "messaging/SendJobTable.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "messaging/tests/TestServers.h"
#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"
#include "tests/support/ApplicationLog.h"
#include "tests/support/TempSite.h"

using namespace vardel;
using messaging_test::FaultServer;
using messaging_test::SmtpSink;
using testing_support::ApplicationRecords;
namespace fs = std::filesystem;

namespace {

// A site whose InstallPath names a folder of its own, so failed jobs land in the
// site's fail queue.
class SendJobTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh temporary site whose InstallPath folder holds the fail queue.
    install_ = site_.root() / "install";
    fs::create_directories(install_);
    ASSERT_EQ(platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\QuillonSoft\\Vardel",
                                   "InstallPath", install_.string()),
              0);
  }
  void TearDown() override {
    WaitIdle();
    SendJobTable::Instance().SetTimeouts(SendTimeouts{});
  }

  // Polls ActiveJobs every 10 ms and returns false if jobs are still running after timeoutMs.
  static bool WaitIdle(int timeoutMs = 30000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (SendJobTable::Instance().ActiveJobs() > 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::vector<fs::path> Queued() const { return ListFailQueueFiles(install_ / "FailQueue"); }

  // isAddress is true because the server is given as a numeric address. The default data already
  // ends with the closing dot line.
  static std::unique_ptr<SendJob> MailJob(int port, std::string tag, std::string data = "Subject: t\r\n\r\nbody\r\n.\r\n") {
    auto job = std::make_unique<SendJob>();
    job->kind = kSendSmtp;
    job->server = "127.0.0.1";
    job->isAddress = true;
    job->port = port;
    job->to = "admin@example.test";
    job->from = "vardel@example.test";
    job->data = std::move(data);
    job->queueTag = std::move(tag);
    return job;
  }

  testing_support::TempSite site_;
  fs::path install_;
};

}  // namespace

TEST_F(SendJobTableTest, BackgroundMailArrivesIntact) {
  SmtpSink sink;
  // The line starting with a dot must reach the server as .dot, so stuffing on send and unstuffing
  // by the server cancel out.
  ASSERT_EQ(SendJobTable::Instance().Store(MailJob(sink.port(), "NONE", "Subject: bg\r\n\r\n.dot\r\n.\r\n")), 1);
  auto mails = sink.WaitFor(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].from, "vardel@example.test");
  EXPECT_EQ(mails[0].to, std::vector<std::string>{"admin@example.test"});
  EXPECT_EQ(mails[0].data, "Subject: bg\r\n\r\n.dot\r\n");
  ASSERT_TRUE(WaitIdle());
  // A delivered job leaves nothing in the fail queue.
  EXPECT_TRUE(Queued().empty());
}

TEST_F(SendJobTableTest, AFailedJobIsQueuedByItsTag) {
  auto server = FaultServer("refuse-rcpt");
  // The data holds the {// and //} markers that enclose a message in the queue file, and it must
  // still read back unchanged.
  const std::string data = "Subject: {// tricky //}\r\n\r\nbody {//\r\n//}\r\n.\r\n";
  struct Case {
    const char* tag;
    bool queued;
  };
  // NOQUEUE is the only tag here that drops the failed job. NONE, none, an arbitrary word and a
  // time stamp are all queued and keep their tag as given.
  for (const Case c : {Case{"NOQUEUE", false}, Case{"NONE", true}, Case{"none", true}, Case{"TEST", true},
                       Case{"3_5_2008_14_3_9", true}}) {
    // The queue is emptied for each case, so each case sees only its own file.
    for (const auto& file : Queued()) fs::remove(file);
    ASSERT_EQ(SendJobTable::Instance().Store(MailJob(server.port(), c.tag, data)), 1);
    ASSERT_TRUE(WaitIdle());
    auto files = Queued();
    ASSERT_EQ(files.size(), c.queued ? 1u : 0u) << c.tag;
    if (!c.queued) continue;
    FailQueueEntry entry;
    ASSERT_TRUE(ReadFailQueueFile(files[0], &entry));
    EXPECT_EQ(entry.kind, kSendSmtp);
    EXPECT_EQ(entry.to, "admin@example.test");
    EXPECT_EQ(entry.from, "vardel@example.test");
    EXPECT_EQ(entry.server, "127.0.0.1");
    EXPECT_EQ(entry.port, server.port());
    EXPECT_EQ(entry.data, data);
    EXPECT_EQ(entry.queueTag, c.tag);
  }
}

TEST_F(SendJobTableTest, AFailedSyslogJobKeepsItsMessage) {
  auto job = std::make_unique<SendJob>();
  job->kind = kSendSyslog;
  job->host = "no-such-host.invalid";
  job->port = 514;
  job->data = "<13>Vardel Event 1: one line";
  job->queueTag = "NONE";
  ASSERT_EQ(SendJobTable::Instance().Store(std::move(job)), 1);
  ASSERT_TRUE(WaitIdle());
  auto files = Queued();
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(files[0], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The entry is a series of CR LF separated lines: a leading number, the host, the port, the
  // message enclosed in {// and //}, and the tag.
  EXPECT_EQ(text, "2\r\nno-such-host.invalid\r\n514\r\n{//<13>Vardel Event 1: one line//}\r\nNONE\r\n");
}

TEST_F(SendJobTableTest, TheFiftyFirstJobWaitsAboutTwoSecondsForASlot) {
  auto server = FaultServer("silent");
  SendTimeouts timeouts;
  // With an 8-second step timeout, the silent server keeps every slot busy well past the extra
  // Store's wait.
  timeouts.stepMs = 8000;
  SendJobTable::Instance().SetTimeouts(timeouts);
  for (int i = 0; i < SendJobTable::kSlots; ++i) {
    ASSERT_EQ(SendJobTable::Instance().Store(MailJob(server.port(), "NOQUEUE")), 1);
  }
  EXPECT_EQ(SendJobTable::Instance().ActiveJobs(), SendJobTable::kSlots);
  auto start = std::chrono::steady_clock::now();
  // One job past kSlots finds no free slot, waits about two seconds, and is then refused with 0.
  EXPECT_EQ(SendJobTable::Instance().Store(MailJob(server.port(), "NOQUEUE")), 0);
  auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound of 1900 ms checks that the refusal comes after the wait, not at once.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  ASSERT_TRUE(WaitIdle());
  // Neither the refused job nor the NOQUEUE jobs, which end undelivered on the silent server,
  // leave queue files.
  EXPECT_TRUE(Queued().empty());
}

TEST_F(SendJobTableTest, AJobThatEndsDuringTheWaitFreesItsSlotForTheCaller) {
  auto server = FaultServer("silent");
  SendTimeouts timeouts;
  // A 700 ms step timeout makes the silent-server jobs end within the slot wait, so the extra
  // Store gets a slot and returns 1.
  timeouts.stepMs = 700;
  SendJobTable::Instance().SetTimeouts(timeouts);
  for (int i = 0; i < SendJobTable::kSlots; ++i) {
    ASSERT_EQ(SendJobTable::Instance().Store(MailJob(server.port(), "NOQUEUE")), 1);
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendJobTable::Instance().Store(MailJob(server.port(), "NOQUEUE")), 1);
  // At least 150 ms shows the caller had to wait for a slot rather than finding one free.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  ASSERT_TRUE(WaitIdle());
}

TEST_F(SendJobTableTest, TwoHundredSendsAtOnceAreEachDeliveredOrQueued) {
  SmtpSink sink;
  auto refusing = FaultServer("refuse-data");
  // The thread count before the burst is the baseline that the job threads must return to at the
  // end.
  int threadsBefore = messaging_test::ThreadCount();
  std::atomic<int> started{0};
  std::vector<std::thread> callers;
  // Eight threads store 25 jobs each, 200 in all. Numbers divisible by 4 go to the server that
  // refuses data (50 jobs), and the rest go to the sink (150 jobs).
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        int n = t * 25 + i;
        int port = n % 4 == 0 ? refusing.port() : sink.port();
        auto job = MailJob(port, "NONE", "Subject: " + std::to_string(n) + "\r\n\r\nmessage " + std::to_string(n) + "\r\n.\r\n");
        // Every Store must succeed even under contention, as the count of 200 checks.
        if (SendJobTable::Instance().Store(std::move(job)) == 1) ++started;
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(started.load(), 200);
  ASSERT_TRUE(WaitIdle());

  std::set<std::string> seen;
  auto mails = sink.WaitFor(150);
  // Each message is identified by its first line, Subject: n, collected from both delivered and
  // queued messages. With 150 mails and 50 files, 200 distinct subjects prove none was lost or
  // doubled.
  for (const auto& mail : mails) seen.insert(mail.data.substr(0, mail.data.find("\r\n")));
  for (const auto& file : Queued()) {
    FailQueueEntry entry;
    ASSERT_TRUE(ReadFailQueueFile(file, &entry));
    seen.insert(entry.data.substr(0, entry.data.find("\r\n")));
  }
  EXPECT_EQ(mails.size(), 150u);
  EXPECT_EQ(Queued().size(), 50u);
  EXPECT_EQ(seen.size(), 200u);
  // Every queued message was announced once, each record naming its own file.
  std::set<std::string> announced;
  // Each warning record's first string names its own queue file, so 50 distinct strings mean one
  // record per queued job.
  for (const auto& record : ApplicationRecords()) announced.insert(record.strings.at(0));
  EXPECT_EQ(announced.size(), 50u);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Job threads may still be exiting after ActiveJobs reaches zero, so the thread count is polled
  // for up to 10 seconds.
  while (messaging_test::ThreadCount() > threadsBefore && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(messaging_test::ThreadCount(), threadsBefore);
}


TEST_F(SendJobTableTest, OnlyTheTagNoneWritesTheWarningRecord) {
  auto server = FaultServer("refuse-mail");
  // Four failing jobs, one per tag, run one after another. none, TEST and NONE are queued; NOQUEUE
  // is not.
  for (const char* tag : {"none", "TEST", "NOQUEUE", "NONE"}) {
    ASSERT_EQ(SendJobTable::Instance().Store(MailJob(server.port(), tag)), 1);
    ASSERT_TRUE(WaitIdle());
  }
  auto records = ApplicationRecords();
  // Only the upper-case NONE writes a record, so a single record is expected.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].source, "Vardel Service");
  EXPECT_EQ(records[0].eventType, platform::EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(records[0].eventId, 1u);
  EXPECT_EQ(records[0].eventCategory, 0);
  ASSERT_EQ(records[0].strings.size(), 1u);
  const std::string prefix =
      "The following message could not be delivered, and was queued for re-delivery.  If the Vardel Service is "
      "generating multiple warnings like this one, you may need to check your Internet connectivity and other "
      "communication parameters.  For more information, view queued file:  ";
  ASSERT_TRUE(records[0].strings[0].starts_with(prefix)) << records[0].strings[0];
  // The text after the fixed prefix is the path of the queued file, which must be the NONE entry.
  fs::path named = records[0].strings[0].substr(prefix.size());
  FailQueueEntry entry;
  ASSERT_TRUE(ReadFailQueueFile(named, &entry));
  EXPECT_EQ(entry.queueTag, "NONE");
  // Three queue files confirm that the other tags were queued without writing a record.
  EXPECT_EQ(Queued().size(), 3u);
}

TEST_F(SendJobTableTest, AFailedPopupIsQueuedWithItsRecipientAndText) {
  auto job = std::make_unique<SendJob>();
  job->kind = kSendPopup;
  job->to = "NOBODY";
  // The popup text itself holds the {// //} markers and a line break, and it must still read back
  // whole.
  job->data = "Alarm\r\n{//text//}";
  job->queueTag = "TEST";
  ASSERT_EQ(SendJobTable::Instance().Store(std::move(job)), 1);
  ASSERT_TRUE(WaitIdle());
  auto files = Queued();
  ASSERT_EQ(files.size(), 1u);
  FailQueueEntry entry;
  ASSERT_TRUE(ReadFailQueueFile(files[0], &entry));
  EXPECT_EQ(entry.kind, kSendPopup);
  EXPECT_EQ(entry.to, "NOBODY");
  EXPECT_EQ(entry.data, "Alarm\r\n{//text//}");
  EXPECT_EQ(entry.queueTag, "TEST");
}

// A fail queue on a full disk: the message is reported lost, never "queued", and no
// half-written entry is left behind. The disk is a full tmpfs of the test's own, in a
// mount namespace of a child process.
TEST_F(SendJobTableTest, AMessageAFullDiskCannotQueueIsReportedLost) {
  const fs::path queue = install_ / "FailQueue";
  fs::create_directories(queue);
  // No server listens on the port; the job is handed straight to QueueFailedMessage and is never
  // sent.
  auto job = MailJob(messaging_test::UnusedPort(), "NONE");
  // The full disk exists only in a forked child, so the mount stays out of the test process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // Without root, a new user namespace gives the child root inside it so it may create a mount
    // namespace. Exit codes 77 to 79 mark the setup steps that failed.
    if (unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
    if (uid != 0) {
      // Writing deny to setgroups is required before an unprivileged process may write gid_map.
      // The two maps make the caller's own ids root inside the namespace.
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Making every mount private keeps the tmpfs from propagating back to the parent's namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(78);
    // A 16 KiB tmpfs over the queue folder is small enough to fill quickly.
    if (mount("vardel-full", queue.c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0) _exit(79);
    {
      std::ofstream filler(queue / ".filler", std::ios::binary);
      std::string block(4096, 'f');
      // Up to 64 blocks of 4096 bytes, far more than 16 KiB, are written and flushed until a write
      // fails, which leaves the tmpfs full.
      for (int i = 0; i < 64 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) filler.flush();
    }
    QueueFailedMessage(*job);
    // Nothing but the filler is left.
    int left = 0;
    // Any file besides the filler would be a partial entry, and the exit code reports whether one
    // was left.
    for (const auto& entry : fs::directory_iterator(queue)) left += entry.path().filename() != ".filler";
    _exit(left == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Codes 77 and up come from namespace setup, so the test is skipped rather than failed where
  // such namespaces are not allowed.
  if (WEXITSTATUS(status) >= 77) GTEST_SKIP() << "no mount namespace of our own here (step " << WEXITSTATUS(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a partial entry was left in the full fail queue";
  // Exactly one error record is expected. It names the recipient, server, port and subject, and
  // gives the reason the queue folder could not be written.
  auto records = ApplicationRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].eventType, platform::EVENTLOG_ERROR_TYPE);
  ASSERT_EQ(records[0].strings.size(), 1u);
  EXPECT_EQ(records[0].strings[0],
            "A message could not be delivered, and could not be queued for re-delivery either, so it is lost: an "
            "e-mail to admin@example.test through 127.0.0.1 port " +
                std::to_string(job->port) + " (Subject: t) (the fail queue " + queue.string() +
                " could not be written: There is not enough space on the disk.).");
  // The parent sees the queue folder without the child's tmpfs, so it is still empty.
  EXPECT_TRUE(Queued().empty());
}
