// The whole system on the demo site: the service, two scanning engines and the
// notification engine against real receivers on loopback, checked field by field
// against the records written.
#include "tests/e2e/DemoSite.h"

using namespace e2e;

namespace {

class EndToEndTest : public DemoSiteTest {};

}  // namespace

TEST_F(EndToEndTest, WrittenRecordsArriveByEveryMethodFieldByField) {
  // Give the service time to start its engines before the records are written.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const std::string domainUser = "OLDSRV\\mallory";
  Record logon{"OLDSRV", "Security", "Security", "529", "Failure Audit", domainUser, "", "Failed Logon"};
  Write(logon, "16", {"--sid", "S-1-5-21-1004336348-1177238915-682003330-1106", "mallory", "DEMO", "10", "User32"});
  Record ignored{"OLDSRV", "Security", "Security", "529", "Failure Audit", "OLDSRV\\svc_backup", "", ""};
  Write(ignored, "16", {"--sid", "S-1-5-21-1004336348-1177238915-682003330-1105", "svc_backup", "DEMO", "10", "User32"});
  Record shutdown{"OLDSRV", "System", "EventLog", "6008", "Error", "", "", "Unexpected Shutdown"};
  Write(shutdown, "1", {"3:12:40 AM", "12/12/2026"});
  Record disk{"OLDSRV", "System", "Disk", "51", "Warning", "", "", "Repeated Disk Timeouts"};
  for (int i = 0; i < 3; ++i) Write(disk, "2", {"\\Device\\Harddisk0\\DR0"});
  Record crash{"NEWSRV", "Application", "Application Error", "1000", "Error", "", "", "Application Crash"};
  Write(crash, "1", {"demo.exe", "1.0.0.0", "ntdll.dll"});

  const std::vector<Record> expected{logon, shutdown, disk, crash};
  Collect(expected.size(), std::chrono::seconds(90));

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
      if (!r.user.empty()) {
        EXPECT_EQ(f.at("Account"), r.user) << method << " " << r.alarm;
      }
    }
  }
  EXPECT_NE(Mails().front().find("admins@demo.example"), std::string::npos);

  ASSERT_EQ(syslogs_.size(), expected.size());
  for (const Record& r : expected) {
    bool found = false;
    for (const auto& text : syslogs_) {
      if (text.find("Alarm (" + r.alarm + ") tripped.") == std::string::npos) continue;
      found = true;
      EXPECT_EQ(text.rfind("<13>", 0), 0u) << text;
      auto details = text.substr(text.find("Event details follow: ") + 22);
      std::vector<std::string> fields;
      std::stringstream split(details);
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
