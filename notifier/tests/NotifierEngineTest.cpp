/*
 * Drives NotifierEngine end to end on an EngineSite. Settings and the queue channel decide whether
 * Start succeeds. RunPass performs one pass and returns false once the engine has ended or failed,
 * and Run repeats passes on its own thread until ProcessStop is set. Texts are queued through the
 * site, and anything the engine sends is read back from a console mailslot that each test opens
 * before starting the engine. Failures show up as fatal() together with the site's report list,
 * and threshold texts wait in thresholds() until a run completes or they age out.
 */
#include "notifier/NotifierEngine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/ChannelNames.h"
#include "common/cvbMailslot.h"
#include "notifier/tests/EngineSite.h"
#include "tests/support/Wakeups.h"

using namespace vardel;
using namespace std::chrono_literals;
using notifier_test::EngineSite;
using notifier_test::QueueText;

TEST(NotifierEngineTest, RequiredSettingsAndTheQueueChannelDecideTheStart) {
  {
    EngineSite site;
    // A CPURestFactor of zero counts as a missing required setting: Start refuses, the engine
    // becomes fatal, and exactly one report names the required parameters.
    site.SetNumber("CPURestFactor", 0);
    NotifierEngine engine;
    EXPECT_FALSE(engine.Start());
    EXPECT_TRUE(engine.fatal());
    EXPECT_EQ(site.Reports(), std::vector<std::string>{std::string(kStringRequiredParameters)});
  }
  {
    EngineSite site;
    // The first engine holds the queue channel for as long as it runs, so a second engine on the
    // same site cannot open it and reports that the channels could not be opened.
    auto first = site.StartEngine();
    NotifierEngine second;
    EXPECT_FALSE(second.Start());
    EXPECT_EQ(site.Reports(), std::vector<std::string>{"Notification communication channels could not be opened.  "
                                                       "The notification engine will now terminate."});
  }
}

TEST(NotifierEngineTest, ProcessStopEndsTheEngineInOrder) {
  EngineSite site;
  auto engine = site.StartEngine();
  // With nothing queued, a pass succeeds. Setting ProcessStop makes the next pass return false
  // with ended() true and fatal() false, so a stop is a clean end and not a failure.
  EXPECT_TRUE(engine->RunPass());
  site.SetNumber("ProcessStop", 1);
  EXPECT_FALSE(engine->RunPass());
  EXPECT_TRUE(engine->ended());
  EXPECT_FALSE(engine->fatal());
  // Run on an engine that has already ended still returns, and it returns 0.
  EXPECT_EQ(engine->Run(), 0);
  // The queue mailslot is gone with it: a new engine can take it.
  site.SetNumber("ProcessStop", 0);
  // next is started while engine is still alive, so the queue channel is released when the engine
  // ends, not when its object is destroyed.
  auto next = site.StartEngine();
  EXPECT_TRUE(next->RunPass());
}

// An engine with nothing queued sleeps until a text arrives: at the smallest
// CPURestFactor (a pass rest of 1 ms) its thread wakes a few times a second rather than
// every millisecond, sends a text as soon as it is queued, and still ends on ProcessStop.
TEST(NotifierEngineTest, AnIdleEngineSleepsUntilATextArrives) {
  EngineSite site;
  // Texts for Admins need this notification in order to be delivered, and the console mailslot is
  // opened before the engine starts.
  site.AddNotification("Admins", 0);
  cvbMailslot console(cvbMailslot::Build::Console);
  ASSERT_TRUE(console.InitializeMailslot(kConsoleMailslot, true));
  // StartEngine(true) gives a pass rest of 1 ms, which the assertion pins so that the wakeup bound
  // below actually tests idle sleeping.
  auto engine = site.StartEngine(true);
  ASSERT_EQ(engine->settings().PassRest(), 1);
  // The loop thread stores its kernel thread id so that wakeups can be counted for that thread
  // alone. The main thread spins until the id is set.
  std::atomic<pid_t> thread{0};
  std::thread loop([&] {
    thread = static_cast<pid_t>(::gettid());
    engine->Run();
  });
  while (thread == 0) std::this_thread::yield();
  // Half a second lets start-up settle before the baseline is taken, and the idle window that
  // follows lasts three seconds.
  std::this_thread::sleep_for(500ms);
  const long before = testing_support::ThreadWakeups(thread);
  std::this_thread::sleep_for(3s);
  const long idle = testing_support::ThreadWakeups(thread) - before;
  ASSERT_GE(before, 0);
  // Four waits a second; polling every millisecond would make about 3,000.
  EXPECT_LE(idle, 40);

  // An R_ text is sent without threshold holding. The loop below waits up to 250 rounds of 20 ms,
  // about five seconds, for the first batch.
  site.Queue({QueueText("R_", 1, "Admins", "idle no more")});
  std::vector<std::string> texts;
  for (int i = 0; i < 250 && texts.empty(); ++i) {
    std::vector<std::string> batch;
    // The first entry of each batch read from the console is dropped, as in every console read
    // here, and the remaining entries are the sent texts.
    if (console.WaitForMessages(20ms) && console.ReadMessages(batch) > 0) texts.assign(batch.begin() + 1, batch.end());
  }
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("Description: idle no more"), std::string::npos) << texts[0];
  // The running loop reads ProcessStop, which makes Run return so that join can finish.
  site.SetNumber("ProcessStop", 1);
  loop.join();
  EXPECT_TRUE(engine->ended());
}

TEST(NotifierEngineTest, AMissingDatabaseEndsTheEngineAtTheFirstMessage) {
  EngineSite site;
  // ConfigMDBPath points at a file that does not exist.
  site.SetText("ConfigMDBPath", (site.root() / "missing.mdb").string());
  auto engine = site.StartEngine();
  EXPECT_TRUE(engine->RunPass());  // nothing waiting: nothing loaded
  // Only a queued message makes the engine open the database. The failure is fatal and produces
  // one report with the database path appended.
  site.Queue({QueueText("R_", 1, "Admins")});
  EXPECT_FALSE(engine->RunPass());
  EXPECT_TRUE(engine->fatal());
  auto reports = site.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "A connection to the following database could not be opened.  This database/file may be "
                        "missing, damaged, or security settings may be preventing its access. Database: " +
                            (site.root() / "missing.mdb").string());
}

TEST(NotifierEngineTest, AnUnreadableChangeStampEndsTheEngineWithItsReport) {
  EngineSite site;
  // A LastDBUpdate value in a form the engine cannot read.
  site.SetText("LastDBUpdate", "2008-8-24");
  auto engine = site.StartEngine();
  EXPECT_TRUE(engine->RunPass());  // nothing waiting: the stamp is not read
  // The stamp is read only when a message arrives. Failing to read it is reported as a registry
  // key that could not be opened.
  site.Queue({QueueText("R_", 1, "Admins")});
  EXPECT_FALSE(engine->RunPass());
  EXPECT_TRUE(engine->fatal());
  EXPECT_EQ(site.Reports(), std::vector<std::string>{"A registry key could not be opened.  Please make sure the Vardel "
                                                     "Service has full admin rights on the machine it is installed on."});
}

TEST(NotifierEngineTest, ThresholdTextsAreSentOnceTheirCountIsReached) {
  EngineSite site;
  // Alarm 1 needs 3 texts within 60 seconds before anything is sent for it.
  site.Execute("UPDATE Alarms SET ThresholdCount = 3, ThresholdTimeout = 60 WHERE AlarmID = 1");
  site.AddNotification("Admins", 0);
  cvbMailslot console(cvbMailslot::Build::Console);
  ASSERT_TRUE(console.InitializeMailslot(kConsoleMailslot, true));
  auto engine = site.StartEngine();
  // SRV1 is not on this site: its clock cannot be read, so its texts are held against
  // this computer's clock.
  const LocalTime t = LocalNow();
  // Two T_ texts, 20 s and 10 s old, are held rather than sent, leaving two entries waiting.
  site.Queue({QueueText("T_", 1, "Admins", "one", 529, t - 20s),
              QueueText("T_", 1, "Admins", "two", 529, t - 10s)});
  ASSERT_TRUE(engine->RunPass());
  EXPECT_EQ(engine->thresholds().size(), 2u);
  // A third text, 5 s old, completes the run of three within 60 s. One text is sent and all three
  // entries leave the queue.
  site.Queue({QueueText("T_", 1, "Admins", "three", 529, t - 5s)});
  ASSERT_TRUE(engine->RunPass());
  EXPECT_TRUE(engine->thresholds().empty());
  std::vector<std::string> texts;
  auto end = std::chrono::steady_clock::now() + 5s;
  while (texts.empty() && std::chrono::steady_clock::now() < end) {
    std::vector<std::string> batch;
    if (console.CheckForMessages() > 0 && console.ReadMessages(batch) > 0) texts.insert(texts.end(), batch.begin() + 1, batch.end());
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(texts.size(), 1u);
  // Waiting 200 ms more with nothing arriving shows the run produced one text, not three. That
  // text carries the first entry's description and the threshold note.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(console.CheckForMessages(), 0);
  EXPECT_NE(texts[0].find("Additional Info:  This alarm was threshold based"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("Description: one"), std::string::npos);
}

TEST(NotifierEngineTest, WaitingThresholdTextsAgeOutInPassesWithoutMessages) {
  EngineSite site;
  site.Execute("UPDATE Alarms SET ThresholdCount = 3, ThresholdTimeout = 60 WHERE AlarmID = 1");
  site.AddNotification("Admins", 0);
  auto engine = site.StartEngine();
  const LocalTime t = LocalNow();
  // Two texts nearly a minute old: no run, and by the clock they are about to age out.
  site.Queue({QueueText("T_", 1, "Admins", "one", 529, t - 58s),
              QueueText("T_", 1, "Admins", "two", 529, t - 57s)});
  ASSERT_TRUE(engine->RunPass());
  ASSERT_EQ(engine->thresholds().size(), 2u);
  // RunPass is repeated with no new messages for up to 20 s. The entries must leave by age alone,
  // which takes a few seconds once they pass 60 s old.
  auto end = std::chrono::steady_clock::now() + 20s;
  while (!engine->thresholds().empty() && std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(engine->RunPass());
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(engine->thresholds().empty());
}

TEST(NotifierEngineTest, AQueueTextTooLongForTheReaderIsReportedAndTheOthersGoOn) {
  EngineSite site;
  site.AddNotification("Admins", 0);
  cvbMailslot console(cvbMailslot::Build::Console);
  ASSERT_TRUE(console.InitializeMailslot(kConsoleMailslot, true));
  auto engine = site.StartEngine();
  // A 4100-character description exceeds the reader's 4000-byte limit. It is reported once and not
  // sent, while the short text queued after it still goes out.
  site.Queue({QueueText("R_", 1, "Admins", std::string(4100, 'd')), QueueText("R_", 1, "Admins", "short")});
  ASSERT_TRUE(engine->RunPass());
  auto reports = site.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("bytes is longer than the 4000"), std::string::npos) << reports[0];
  std::vector<std::string> texts;
  auto end = std::chrono::steady_clock::now() + 5s;
  while (texts.empty() && std::chrono::steady_clock::now() < end) {
    // ReadMessages fills texts, and then the first entry is erased, as in the other console reads.
    if (console.CheckForMessages() > 0) console.ReadMessages(texts), texts.erase(texts.begin());
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("Description: short"), std::string::npos);
}
