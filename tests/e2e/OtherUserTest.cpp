// The demo site and a second local user of the site's group: a forged alarm on the
// notification queue and a stop of the service are refused and reported, while the
// site's own programs go on working.
#include <fcntl.h>

#include <cstring>
#include <ctime>

#include "common/ChannelNames.h"
#include "tests/e2e/DemoSite.h"
#include "tests/support/OtherUser.h"

using namespace e2e;

namespace {

struct Outcome {
  int code = -1;
  std::string errors;  // what the program wrote to its standard error
};

class OtherUserTest : public DemoSiteTest {
 protected:
  // Runs argv as another user of the site's group.
  Outcome RunAsOtherUser(const std::vector<std::string>& argv, std::chrono::seconds limit = std::chrono::seconds(30)) {
    int errors[2];
    EXPECT_EQ(pipe2(errors, O_CLOEXEC), 0);
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    Outcome outcome;
    // The child's errors are read as it runs, so that a long run never fills the pipe.
    std::thread reader([&] {
      char buffer[1024];
      for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;)
        outcome.errors.append(buffer, static_cast<std::size_t>(n));
    });
    outcome.code = testing_support::RunAsOtherUser(site_.root(), [&] {
      dup2(errors[1], STDERR_FILENO);
      execv(args[0], args.data());
      dprintf(STDERR_FILENO, "cannot run %s as user %u: %s\n", args[0], testing_support::kOtherUser,
              std::strerror(errno));
      return testing_support::kCannotBecomeOtherUser;
    }, limit);
    close(errors[1]);
    reader.join();
    close(errors[0]);
    return outcome;
  }

  // The warnings of the local computer's Application log, one JSON line each.
  std::vector<std::string> Warnings() const {
    std::vector<std::string> lines;
    std::istringstream in(SiteTool("log dump VARDELHOST Application"));
    for (std::string line; std::getline(in, line);)
      if (line.find("\"type\":2,") != std::string::npos) lines.push_back(line);
    return lines;
  }

  static bool AnyHolds(const std::vector<std::string>& lines, const std::string& text) { return Carrying(lines, text) > 0; }
};

TEST_F(OtherUserTest, AForgedAlarmAndAServiceStopAreRefusedAndReported) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  std::this_thread::sleep_for(std::chrono::seconds(5));

  // A well-formed alarm of the site's own notification, as a scanning engine writes it.
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%m_%d_%Y_%H_%M_%S", &local);
  const std::string alarm = Query("SELECT AlarmID FROM Alarms WHERE Name = 'Application Crash'");
  ASSERT_FALSE(alarm.empty());
  const std::string forged = "R_NEWSRV1|DEMO|1|" + alarm + "|Demo Admins|" + stamp + "|" + stamp +
                             "|Application Error|Error|None|1000|N/A|NEWSRV|FORGED-BY-ANOTHER-USER";
  const Outcome sent = RunAsOtherUser({kBin + "/vardel-site", "mailslot", "send", std::string(vardel::kNotificationQueueName), forged});
  if (sent.code == testing_support::kCannotBecomeOtherUser) GTEST_SKIP() << sent.errors << "(the built programs must be readable by other users)";
  EXPECT_EQ(sent.code, 0) << sent.errors;  // the socket takes it; the engine refuses it

  const Outcome stop = RunAsOtherUser({kBin + "/vardel-site", "service", "stop", "Vardel Service"});
  EXPECT_NE(stop.code, 0);
  EXPECT_NE(stop.errors.find("cannot stop Vardel Service: Access is denied."), std::string::npos) << stop.errors;

  // The site's own programs go on: a real record raises its alarm, once by each method,
  // and nothing of the forged one arrives anywhere.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Write(kCrash, "1", {"real.exe", "1.0.0.0", "ntdll.dll"});
  Collect(1, std::chrono::seconds(60));
  ASSERT_EQ(Mails().size(), 1u);
  EXPECT_EQ(Mails()[0].find("FORGED"), std::string::npos);
  EXPECT_NE(Mails()[0].find("real.exe"), std::string::npos);
  ASSERT_EQ(syslogs_.size(), 1u);
  EXPECT_EQ(syslogs_[0].find("FORGED"), std::string::npos);
  for (const auto& text : Broadcasts()) EXPECT_EQ(text.find("FORGED"), std::string::npos);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service_, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);

  // Both refusals are in the Application log, naming the user; the forged text is not.
  const auto warnings = Warnings();
  std::string all;
  for (const auto& line : warnings) all += line + "\n";
  EXPECT_TRUE(AnyHolds(warnings, "A message to the notification queue was refused, because its writer does not run "
                                 "as the Vardel Service's user: user 65534, process "))
      << all;
  EXPECT_TRUE(AnyHolds(warnings, "A stop request for the Vardel Service was refused, because it came from a process "
                                 "that runs neither as the service's user nor as root: user 65534, process "))
      << all;
  EXPECT_FALSE(AnyHolds(warnings, "FORGED")) << all;
}

// A member of the group who floods the scanning engine's job channel, the service's
// job-done channel and the notification queue is refused every time, leaves one record
// for each channel, and keeps no alarm of the site's own from its way.
TEST_F(OtherUserTest, AFloodOfForgedMessagesLeavesOneRecordForEachChannel) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  std::this_thread::sleep_for(std::chrono::seconds(5));
  constexpr int kForged = 40;
  const std::string send = "'" + kBin + "/vardel-site' mailslot send ";
  const std::string flood = "for i in $(seq " + std::to_string(kForged) + "); do " + send +
                            vardel::ScanQueueName(1) + " \"FORGED-JOB-$i|DEMO|NEWSRV|1|1|1\" && " + send +
                            std::string(vardel::kJobDoneSlotName) + " \"FORGED-DONE-$i\" && " + send +
                            std::string(vardel::kNotificationQueueName) + " \"R_FORGED-ALARM-$i\" || exit 1; done";
  const Outcome sent = RunAsOtherUser({"/bin/sh", "-c", flood}, std::chrono::seconds(120));
  if (sent.code == testing_support::kCannotBecomeOtherUser)
    GTEST_SKIP() << sent.errors << "(the built programs must be readable by other users)";
  ASSERT_EQ(sent.code, 0) << sent.errors;

  std::this_thread::sleep_for(std::chrono::seconds(2));
  Write(kCrash, "1", {"real.exe", "1.0.0.0", "ntdll.dll"});
  Collect(1, std::chrono::seconds(60));
  ASSERT_EQ(Mails().size(), 1u);
  EXPECT_NE(Mails()[0].find("real.exe"), std::string::npos);
  EXPECT_EQ(syslogs_.size(), 1u);

  const auto warnings = Warnings();
  std::string all;
  for (const auto& line : warnings) all += line + "\n";
  for (const std::string refusal :
       {"A scan job from a writer that does not run as the Vardel Service's user was dropped: user 65534, process ",
        "A job-done message from a writer that does not run as the Vardel Service's user was dropped: user 65534, "
        "process ",
        "A message to the notification queue was refused, because its writer does not run as the Vardel Service's "
        "user: user 65534, process "})
    EXPECT_EQ(Carrying(warnings, refusal), 1u) << refusal << "\n" << all;
  EXPECT_FALSE(AnyHolds(warnings, "FORGED")) << all;
}

}  // namespace
