// The whole system on the demo site: the service, two scanning engines and the
// notification engine against real receivers on loopback, checked field by field
// against the records written.
#include <regex>

#include "common/ChannelNames.h"
#include "console/core/ConsoleDate.h"
#include "console/core/ConsoleMessage.h"
#include "platform/core/LastError.h"
#include "tests/e2e/DemoSite.h"

using namespace e2e;

namespace {

// Adds nothing to DemoSiteTest; its SetUp builds the demo site, starts the receivers and starts
// the service before each test.
class EndToEndTest : public DemoSiteTest {};

// A mail's "Date/Time" ("3/5/2008 2:03:09 PM", or the date alone at midnight).
std::optional<vardel::LocalSeconds> MailDate(const std::string& text) {
  std::smatch m;
  // The whole text must match: month/day/four-digit year with an optional 12-hour time, so
  // "3/5/2008 2:03:09 PM" gives year 2008, month 3, day 5.
  if (!std::regex_match(text, m, std::regex(R"((\d+)/(\d+)/(\d{4})(?: (\d+):(\d\d):(\d\d) (AM|PM))?)"))) {
    return std::nullopt;
  }
  vardel::CivilTime civil{std::stoi(m[3]), std::stoi(m[1]), std::stoi(m[2])};
  if (m[4].matched) {
    // Taking the hour modulo 12 makes 12 AM hour 0 and 12 PM hour 12; 2 PM becomes 14.
    civil.hour = std::stoi(m[4]) % 12 + (m[7] == "PM" ? 12 : 0);
    civil.minute = std::stoi(m[5]);
    civil.second = std::stoi(m[6]);
  }
  return vardel::FromCivil(civil);
}

// The insertion strings a record was written with (the words after the options).
std::vector<std::string> Strings(const std::vector<std::string>& extra) {
  std::vector<std::string> strings;
  for (std::size_t i = 0; i < extra.size(); ++i) {
    // Every word starting with "--" takes the next word as its value, so both are skipped:
    // {"--sid", "S-1-...", "mallory"} leaves {"mallory"}.
    if (extra[i].starts_with("--")) {
      ++i;
      continue;
    }
    strings.push_back(extra[i]);
  }
  return strings;
}

}  // namespace

TEST_F(EndToEndTest, WrittenRecordsArriveByEveryMethodFieldByField) {
  // A second listener of this computer beside the console's session, as the demo's
  // listener runs beside a VardelConsole: each receives every alarm.
  const fs::path heard = site_.root() / "listener.txt";
  ProcessOptions quiet;
  quiet.endWithStarter = true;
  // Stops after four messages, or after 150 seconds under timeout; endWithStarter keeps it from
  // outliving the test.
  ProcessHandle listener = CreateProcess({"/bin/sh", "-c",
                                          "exec timeout 150 '" + kBin + "/vardel-site' --site '" + site_.root().string() +
                                              "' mailslot listen " + std::string(vardel::kConsoleMailslot) + " --count 4 > '" + heard.string() + "'"},
                                         quiet);
  ASSERT_TRUE(listener);
  // Give the service time to start its engines before the records are written.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  // Lower bound for the dates in mails and broadcasts, checked with two seconds of slack on either
  // side.
  const vardel::LocalSeconds writtenFrom = vardel::NowLocal();
  std::map<std::string, std::vector<std::string>> strings;
  const std::string domainUser = "OLDSRV\\mallory";
  Record logon{"OLDSRV", "Security", "Security", "529", "Failure Audit", domainUser, "", "Failed Logon"};
  Write(logon, "16", {"--sid", "S-1-5-21-1004336348-1177238915-682003330-1106", "mallory", "DEMO", "10", "User32"});
  strings[logon.alarm] = {"mallory", "DEMO", "User32"};
  // The same logon failure for another account, with no alarm name: it is not in the expected
  // list, and the exact count of four texts below fails if it trips anything.
  Record ignored{"OLDSRV", "Security", "Security", "529", "Failure Audit", "OLDSRV\\svc_backup", "", ""};
  Write(ignored, "16", {"--sid", "S-1-5-21-1004336348-1177238915-682003330-1105", "svc_backup", "DEMO", "10", "User32"});
  Record shutdown{"OLDSRV", "System", "EventLog", "6008", "Error", "", "", "Unexpected Shutdown"};
  Write(shutdown, "1", {"3:12:40 AM", "12/12/2026"});
  strings[shutdown.alarm] = Strings({"3:12:40 AM", "12/12/2026"});
  Record disk{"OLDSRV", "System", "Disk", "51", "Warning", "", "", "Repeated Disk Timeouts"};
  // Three identical records are expected to give a single alarm, since expected holds the disk
  // record once.
  for (int i = 0; i < 3; ++i) Write(disk, "2", {"\\Device\\Harddisk0\\DR0"});
  strings[disk.alarm] = {"\\Device\\Harddisk0\\DR0"};
  Record crash{"NEWSRV", "Application", "Application Error", "1000", "Error", "", "", "Application Crash"};
  Write(crash, "1", {"demo.exe", "1.0.0.0", "ntdll.dll"});
  strings[crash.alarm] = Strings({"demo.exe", "1.0.0.0", "ntdll.dll"});
  const vardel::LocalSeconds writtenTo = vardel::NowLocal();

  const std::vector<Record> expected{logon, shutdown, disk, crash};
  // Returns once every method has four texts, broadcasts, syslog and mail alike, or after 90
  // seconds, whichever comes first.
  Collect(expected.size(), std::chrono::seconds(90));

  // Keys each text by the alarm name in the parentheses of its Subject; a second text with the
  // same name replaces the first, which is why the size check counts texts, not alarms.
  auto byAlarm = [](const std::vector<std::map<std::string, std::string>>& texts) {
    std::map<std::string, std::map<std::string, std::string>> alarms;
    for (const auto& fields : texts) alarms[AlarmOfSubject(fields.count("Subject") ? fields.at("Subject") : "")] = fields;
    return alarms;
  };
  std::vector<std::map<std::string, std::string>> broadcastFields, mailFields;
  for (const auto& text : Broadcasts()) broadcastFields.push_back(FieldLines(text));
  for (const auto& text : Mails()) mailFields.push_back(FieldLines(text));

  for (const auto& [method, texts] : {std::pair{"broadcast", broadcastFields}, std::pair{"e-mail", mailFields}}) {
    auto alarms = byAlarm(texts);
    std::string arrived;
    for (const auto& [name, fields] : alarms) arrived += "[" + name + "] ";
    ASSERT_EQ(texts.size(), expected.size()) << method << ": " << arrived;
    for (const Record& r : expected) {
      ASSERT_TRUE(alarms.contains(r.alarm)) << method << " lacks " << r.alarm;
      const auto& f = alarms[r.alarm];
      EXPECT_EQ(f.at("Log Type"), r.log) << method << " " << r.alarm;
      EXPECT_EQ(f.at("Source"), r.source) << method << " " << r.alarm;
      EXPECT_EQ(f.at("Type Of Event"), r.type) << method << " " << r.alarm;
      EXPECT_EQ(f.at("EventID"), r.eventId) << method << " " << r.alarm;
      EXPECT_EQ(f.at("Computer"), r.computer) << method << " " << r.alarm;
      // Only the logon record carries an account to compare.
      if (!r.user.empty()) {
        EXPECT_EQ(f.at("Account"), r.user) << method << " " << r.alarm;
      }
      // Written without a category, the record's category is none.
      EXPECT_EQ(f.at("Category"), "None") << method << " " << r.alarm;
    }
  }
  // The dates are those of the records, and the descriptions carry what they were written with.
  for (const auto& text : Mails()) {
    auto f = FieldLines(text);
    const std::string alarm = AlarmOfSubject(f["Subject"]);
    ASSERT_TRUE(strings.contains(alarm)) << text;
    auto date = MailDate(f["Date/Time"]);
    ASSERT_TRUE(date) << f["Date/Time"];
    // Two seconds of slack allow for the dates' whole-second resolution.
    EXPECT_GE(*date, writtenFrom - 2) << alarm << " " << f["Date/Time"];
    EXPECT_LE(*date, writtenTo + 2) << alarm << " " << f["Date/Time"];
    for (const auto& inserted : strings[alarm]) {
      EXPECT_NE(f["Description"].find(inserted), std::string::npos) << alarm << ": " << f["Description"];
    }
  }
  for (const auto& text : Broadcasts()) {
    vardel::CurrentMessage m = vardel::ParseNetBiosMessage(text);
    EXPECT_GE(m.DateLogged, writtenFrom - 2) << text;
    EXPECT_LE(m.DateLogged, writtenTo + 2) << text;
    EXPECT_EQ(m.Category, "None") << text;
    ASSERT_TRUE(strings.contains(m.AlarmName)) << text;
    for (const auto& inserted : strings[m.AlarmName]) {
      EXPECT_NE(m.Description.find(inserted), std::string::npos) << text;
    }
  }
  // The mail's recipient comes from the demo site's notification.
  EXPECT_NE(Mails().front().find("admins@demo.example"), std::string::npos);

  // The demo site registers message files for the sources it writes, so descriptions are
  // sentences with the insertion strings in their places.
  const std::map<std::string, std::string> sentences{
      {"Failed Logon",
       "A logon was refused: the account mallory of the domain DEMO gave an unknown user name or a wrong password "
       "(logon type 10, logon process User32)."},
      {"Unexpected Shutdown",
       "The computer stopped unexpectedly at 3:12:40 AM on 12/12/2026: the shutdown before this start was not a clean "
       "one."},
      {"Repeated Disk Timeouts",
       "The device \\Device\\Harddisk0\\DR0 reported an error while pages were read or written: the disk did not "
       "answer in time."},
      {"Application Crash", "The program demo.exe (version 1.0.0.0) stopped working: it failed in the module ntdll.dll."},
  };
  for (const auto& text : Mails()) {
    auto f = FieldLines(text);
    const std::string alarm = AlarmOfSubject(f["Subject"]);
    ASSERT_TRUE(sentences.contains(alarm)) << text;
    // Mail descriptions must equal the sentence exactly.
    EXPECT_EQ(f["Description"], sentences.at(alarm)) << text;
  }
  for (const auto& text : Broadcasts()) {
    vardel::CurrentMessage m = vardel::ParseNetBiosMessage(text);
    ASSERT_TRUE(sentences.contains(m.AlarmName)) << text;
    // Broadcast descriptions need only begin with the sentence; rfind at position 0 tests that
    // prefix.
    EXPECT_EQ(m.Description.rfind(sentences.at(m.AlarmName), 0), 0u) << text;
  }

  // The second listener heard the same four alarms.
  WaitForProcess(listener, 30000);
  std::ifstream in(heard);
  std::stringstream all;
  all << in.rdbuf();
  std::size_t heardAlarms = 0;
  // Counts every occurrence of the subject marker in what the listener printed.
  for (auto at = all.str().find("Subject: Alarm ("); at != std::string::npos; at = all.str().find("Subject: Alarm (", at + 1))
    ++heardAlarms;
  EXPECT_EQ(heardAlarms, expected.size()) << all.str();
  for (const Record& r : expected) EXPECT_NE(all.str().find("Alarm (" + r.alarm + ")"), std::string::npos) << r.alarm;

  // Exactly one syslog datagram per expected alarm.
  ASSERT_EQ(syslogs_.size(), expected.size());
  for (const Record& r : expected) {
    bool found = false;
    for (const auto& text : syslogs_) {
      if (text.find("Alarm (" + r.alarm + ") tripped.") == std::string::npos) continue;
      found = true;
      // Each datagram must begin with the priority prefix "<13>".
      EXPECT_EQ(text.rfind("<13>", 0), 0u) << text;
      // 22 is the length of "Event details follow: ", so details starts at the first
      // comma-separated field.
      auto details = text.substr(text.find("Event details follow: ") + 22);
      std::vector<std::string> fields;
      std::stringstream split(details);
      // Reads only the first eight fields, so commas inside later fields such as the description
      // cannot shift positions 0 to 7.
      for (std::string field; fields.size() < 8 && std::getline(split, field, ',');) fields.push_back(field);
      ASSERT_GE(fields.size(), 8u) << text;
      EXPECT_EQ(fields[0], r.log + " Log") << text;
      EXPECT_EQ(fields[2], r.source) << text;
      EXPECT_EQ(fields[3], r.type) << text;
      EXPECT_EQ(fields[5], r.eventId) << text;
      EXPECT_EQ(fields[7], r.computer) << text;
    }
    EXPECT_TRUE(found) << "no syslog text for " << r.alarm;
  }
}

namespace {

// The demo site with the syslog relay: a registered device's datagram is written to the
// local computer's Application log, where an alarm on the relay's records watches.
class RelayEndToEndTest : public DemoSiteTest {
 protected:
  // Runs after make-demo-site and before the SMTP server, the receivers and the service start, so
  // the service reads these changes on its start.
  void PrepareSite() override {
    relayPort_ = FreePort(SOCK_DGRAM);
    const std::string tool = kBin + "/vardel-site";
    const std::string root = site_.root().string();
    ASSERT_EQ(RunAndWait({tool, "--site", root, "reg", "set", "VARDELHOST", "HKLM\\Software\\QuillonSoft\\Vardel",
                          "SyslogPort", std::to_string(relayPort_), "--type", "REG_DWORD"}),
              0);
    // The device's address must match the source address SendDatagram binds to.
    ASSERT_EQ(RunAndWait({tool, "--site", root, "syslog", "add", "EDGE-ROUTER", "127.0.0.7"}), 0);
    // The template row of the local computer's Application log becomes VARDELHOST1 when
    // the service starts; its links go with it.
    Sql(R"(INSERT INTO Alarms (Name, Description, AlarmCategory, TypeMask, Source, EventID)
             VALUES ('Router Messages', 'What the edge router reports', 'Network Devices_3', 1, 'VZVardelRelay', 205);
           DELETE FROM AlarmsForLogs WHERE IDName = '_TEMPLATE1';
           INSERT INTO AlarmsForLogs (IDName, Domain, AlarmID)
             SELECT '_TEMPLATE1', '_TEMPLATE', AlarmID FROM Alarms WHERE Name = 'Router Messages';
           INSERT INTO NotificationsForLogs (IDName, Domain, NotificationName)
             VALUES ('_TEMPLATE1', '_TEMPLATE', 'Demo Admins');)");
    ASSERT_EQ(RunAndWait({kBin + "/VardelRelay", "-install"}), 0);
    SC_HANDLE manager = OpenSCManager("", SC_MANAGER_ALL_ACCESS);
    relay_ = OpenService(manager, "VZVardelRelay", SERVICE_ALL_ACCESS);
    CloseServiceHandle(manager);
    ASSERT_NE(relay_, 0u);
    // GetLastError is printed so that a failed start says why.
    ASSERT_TRUE(StartService(relay_)) << GetLastError();
  }

  // Stops the relay before the base TearDown stops the main service and the receivers.
  void TearDown() override {
    if (relay_) {
      SERVICE_STATUS status{};
      if (ControlService(relay_, SERVICE_CONTROL_STOP, &status)) {
        for (int i = 0; i < 300 && QueryServiceStatus(relay_, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      CloseServiceHandle(relay_);
    }
    DemoSiteTest::TearDown();
  }

  void SendDatagram(const std::string& text) const {
    // Sent from the device's own address on loopback.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr("127.0.0.7");
    bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(relayPort_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(s);
  }

  std::uint16_t relayPort_ = 0;
  SC_HANDLE relay_ = 0;
};

}  // namespace

TEST_F(RelayEndToEndTest, ADatagramOfARegisteredDeviceArrivesAsAnAlarmByMail) {
  SERVICE_STATUS status{};
  bool running = false;
  // Polls up to 200 times at 50 ms, about ten seconds, for the relay to report running.
  for (int i = 0; i < 200 && !running; ++i) {
    running = QueryServiceStatus(relay_, &status) && status.dwCurrentState == SERVICE_RUNNING;
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(running) << "the relay did not start: " << SiteTool("log dump VARDELHOST Application");
  // Gives the service time to start its engines before the datagram arrives.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  SendDatagram("<11>link down on port 3");
  // Collect waits for one text by every method, so it may run the full 90 seconds if a method
  // sends nothing; only mail and syslog are checked below.
  Collect(1, std::chrono::seconds(90));
  // The log dump in the failure message shows whether the relay wrote the record at all.
  ASSERT_EQ(Mails().size(), 1u) << SiteTool("log dump VARDELHOST Application");
  const std::string mail = Mails().front();
  EXPECT_EQ(AlarmOfSubject(FieldLines(mail)["Subject"]), "Router Messages");
  EXPECT_NE(mail.find("link down on port 3"), std::string::npos) << mail;
  ASSERT_EQ(syslogs_.size(), 1u);
  EXPECT_NE(syslogs_.front().find("Alarm (Router Messages) tripped."), std::string::npos) << syslogs_.front();
}
