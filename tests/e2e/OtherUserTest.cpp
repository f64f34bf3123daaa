// The demo site and a second local user of the site's group: a forged alarm on the
// notification queue and a stop of the service are refused and reported, while the
// site's own programs go on working.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <ctime>

#include "tests/e2e/DemoSite.h"

using namespace e2e;

namespace {

// uid 65534 ("nobody"): a user of this machine that is not the service's.
constexpr uid_t kOtherUser = 65534;
constexpr int kCannotRun = 126;

struct Outcome {
  int code = -1;
  std::string errors;  // what the program wrote to its standard error
};

class OtherUserTest : public DemoSiteTest {
 protected:
  // Runs argv as kOtherUser in the site's group (the group of the site's folder) and
  // nothing else; the group may enter the site's folder, as it may an installed site.
  Outcome RunAsOtherUser(const std::vector<std::string>& argv) {
    struct stat root {};
    EXPECT_EQ(stat(site_.root().c_str(), &root), 0);
    fs::permissions(site_.root(), fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
    int errors[2];
    EXPECT_EQ(pipe2(errors, O_CLOEXEC), 0);
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      dup2(errors[1], STDERR_FILENO);
      const gid_t group = root.st_gid;
      if (setgroups(1, &group) == 0 && setresgid(group, group, group) == 0 &&
          setresuid(kOtherUser, kOtherUser, kOtherUser) == 0)
        execv(args[0], args.data());
      dprintf(STDERR_FILENO, "cannot run %s as user %u: %s\n", args[0], kOtherUser, std::strerror(errno));
      _exit(kCannotRun);
    }
    close(errors[1]);
    Outcome outcome;
    char buffer[1024];
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) outcome.errors.append(buffer, static_cast<std::size_t>(n));
    close(errors[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.code = WEXITSTATUS(status);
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

  static bool AnyHolds(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

const Record kCrash{"NEWSRV", "Application", "Application Error", "1000", "Error", "", "", "Application Crash"};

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
  const Outcome sent = RunAsOtherUser({kBin + "/vardel-site", "mailslot", "send", "VDNotQueue", forged});
  if (sent.code == kCannotRun) GTEST_SKIP() << sent.errors << "(the built programs must be readable by other users)";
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

}  // namespace
