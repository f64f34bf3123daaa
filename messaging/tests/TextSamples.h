// The alarm the text tests describe, and the golden files beside them.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/Stamps.h"
#include "messaging/AlarmRecord.h"
#include "messaging/NotificationTexts.h"

namespace messaging_test {

// The fields are fixed so rendered texts can be compared with the golden files. The Description
// carries CR LF pairs, tabs and a comma, and EventTime is 11 s before QueueTime.
inline vardel::AlarmRecord SampleAlarm() {
  vardel::AlarmRecord a;
  a.IDName = "SRV13";
  a.Domain = "CORP";
  a.LogType = 3;
  a.AlarmID = 17;
  a.NotificationName = "Admins";
  a.QueueTime = vardel::MakeLocalTime(2008, 3, 5, 14, 3, 12);
  a.EventTime = vardel::MakeLocalTime(2008, 3, 5, 14, 3, 1);
  a.Source = "Security";
  a.TypeOfEvent = "Failure Audit";
  a.Category = "Logon/Logoff";
  a.EventID = 529;
  a.User = "NT AUTHORITY\\SYSTEM";
  a.Computer = "SRV1";
  a.Description = "Logon Failure:\r\n\tReason: Unknown user name or bad password\r\n\tUser Name: bob, admin";
  return a;
}

/// 5 March 2008 14:03:09 on host VARDELHOST with the given zone bias.
inline vardel::TextClock SampleClock(std::int32_t bias) {
  // The clock time 14:03:09 lies between the sample's EventTime and QueueTime.
  return {vardel::MakeLocalTime(2008, 3, 5, 14, 3, 9), bias, "VARDELHOST"};
}

inline std::filesystem::path GoldenPath(const std::string& name) {
  return std::filesystem::path(VARDEL_SOURCE_DIR) / "messaging" / "tests" / "golden" / name;
}

// Binary mode returns the bytes unchanged, including any CR LF. A missing file yields an empty
// string.
inline std::string ReadGolden(const std::string& name) {
  std::ifstream in(GoldenPath(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace messaging_test
