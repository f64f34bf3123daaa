// The seven checks of a rapid configuration's choices, in their order, and the
// characters a configuration name refuses.
#include <gtest/gtest.h>

#include "admin/rapid/core/RapidChecks.h"

namespace vardel {
namespace {

// Counts that pass all seven checks; each case changes one or two of them.
RapidChoiceCounts Passing() {
  RapidChoiceCounts c;
  c.computers = 2;
  c.logs = 3;
  c.notifications = 1;
  c.securityLog = true;
  c.securityAlarms = 1;
  c.otherAlarms = 4;
  c.name = "Branch";
  c.isNew = true;
  c.savedNames = {"Head Office", "Lab"};
  return c;
}

// A check of 0 means no refusal, and focus is then not compared.
struct Case {
  const char* what;
  void (*change)(RapidChoiceCounts&);
  int check;  // 0: passes
  RapidFocus focus;
};

// Check 4 pairs the Security log with Security alarms both ways, check 5 needs an alarm of either
// kind, check 6 refuses only an empty name, and check 7 a saved name, compared ignoring case and
// only for a new configuration.
const Case kCases[] = {
    {"all checks pass", [](RapidChoiceCounts&) {}, 0, RapidFocus::Computers},
    {"no computer", [](RapidChoiceCounts& c) { c.computers = 0; }, 1, RapidFocus::Computers},
    {"no log type", [](RapidChoiceCounts& c) { c.logs = 0; }, 2, RapidFocus::Logs},
    {"no notification", [](RapidChoiceCounts& c) { c.notifications = 0; }, 3, RapidFocus::Notifications},
    {"security log without security alarm", [](RapidChoiceCounts& c) { c.securityAlarms = 0; }, 4, RapidFocus::Alarms},
    {"security alarm without security log", [](RapidChoiceCounts& c) { c.securityLog = false; }, 4, RapidFocus::Alarms},
    {"only security alarms pass check 5", [](RapidChoiceCounts& c) { c.otherAlarms = 0; }, 0, RapidFocus::Computers},
    {"no alarm anywhere",
     [](RapidChoiceCounts& c) {
       // The Security log is cleared too, or check 4 would refuse before check 5 is reached.
       c.securityLog = false;
       c.securityAlarms = 0;
       c.otherAlarms = 0;
     },
     5, RapidFocus::Alarms},
    {"no name", [](RapidChoiceCounts& c) { c.name.clear(); }, 6, RapidFocus::Name},
    {"blanks only pass as a name", [](RapidChoiceCounts& c) { c.name = "   "; }, 0, RapidFocus::Computers},
    {"a new name taken in another case", [](RapidChoiceCounts& c) { c.name = "LAB"; }, 7, RapidFocus::Name},
    {"an edited configuration may take a saved name",
     [](RapidChoiceCounts& c) {
       c.name = "LAB";
       c.isNew = false;
     },
     0, RapidFocus::Computers},
    {"the first failing check wins",
     [](RapidChoiceCounts& c) {
       // Check 2 refuses before check 6, so only the first failing check is reported.
       c.logs = 0;
       c.name.clear();
     },
     2, RapidFocus::Logs},
};

TEST(RapidChecksTest, EachCheckRefusesWithItsMessageAndFocus) {
  const char* messages[] = {
      "",
      "You must select one or more computers before continuing.",
      "You must select one or more log types before continuing.",
      "You must select one or more notifications before continuing.",
      "If you are monitoring the security log, you must select one or more security events to monitor.  Likewise, if "
      "you have selected security events to monitor, you must also select the security log type.",
      "You must select one or more events to monitor before continuing.",
      "You must enter a name for this rapid configuration.",
      "The name you have selected for this new rapid configuration is already in use by an existing configuration.  "
      "Please change the name and try again.",
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RapidChoiceCounts choices = Passing();
    c.change(choices);
    auto refusal = ValidateRapidChoices(choices);
    if (c.check == 0) {
      // The message is streamed only when the expectation fails, that is when a refusal is
      // present, so the dereference never meets an empty result.
      EXPECT_FALSE(refusal) << refusal->message;
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->check, c.check);
    // Messages are indexed by check number, with an empty text at 0.
    EXPECT_EQ(refusal->message, messages[c.check]);
    EXPECT_EQ(refusal->focus, c.focus);
  }
}

TEST(RapidChecksTest, NamesRefuseTheCharactersAFileNameCannotHold) {
  // Besides the characters a Windows file name cannot hold, & is refused; blank, dot, apostrophe
  // and parentheses stay allowed.
  for (char c : std::string("\\/:*?<>|&\"")) EXPECT_TRUE(RefusedNameCharacter(c)) << c;
  for (char c : std::string("aZ0 _-.'()")) EXPECT_FALSE(RefusedNameCharacter(c)) << c;
}

// The question before a run says what it removes and that it restarts the service; the
// message after it names only the bundles that hold alarms.
TEST(RapidTextsTest, TheQuestionNamesWhatTheRunRemovesAndTheMessageOnlyFilledBundles) {
  // Every question ends with the Ignore Events sentence, and the service paragraph or the list of
  // removed logs, each log indented by four blanks, is added after it behind a blank line.
  const std::string ignored = "Otherwise, any associated Ignore Events will be removed once the Rapid Configuration "
                              "process completes.";
  struct Question {
    std::vector<std::string> removals;
    bool service;
    std::string ending;
  } questions[] = {
      {{}, false, ignored},
      {{}, true, ignored + "\r\n\r\nThe Vardel Service will be stopped and started again, so that it monitors the "
                           "new configuration."},
      {{"OLDSRV: DNS Server (CORP)", "OLDSRV: System (LAB)"},
       false,
       ignored + "\r\n\r\nThese watched logs of the computers you selected are not part of this configuration and "
                 "will no longer be monitored:\r\n    OLDSRV: DNS Server (CORP)\r\n    OLDSRV: System (LAB)"},
  };
  for (const Question& q : questions) {
    const std::string text = RapidConfirmationText(q.removals, q.service);
    EXPECT_TRUE(text.starts_with("Are you sure you want to begin this configuration?\r\n\r\n")) << text;
    EXPECT_TRUE(text.ends_with(q.ending)) << text;
  }
  // The success text names each filled bundle as "<name>_SecurityAlarms group." or
  // "<name>_OtherAlarms group.", says "in either group" when both hold alarms and "in this group"
  // when one does, and never names an empty bundle.
  struct Success {
    bool security, other;
    std::vector<std::string> named, unnamed;
  } successes[] = {
      {true, true, {"Branch_SecurityAlarms group.", "Branch_OtherAlarms group.", "in either group"}, {}},
      {false, true, {"Branch_OtherAlarms group.", "in this group"}, {"_SecurityAlarms"}},
      {true, false, {"Branch_SecurityAlarms group.", "in this group"}, {"_OtherAlarms"}},
  };
  for (const Success& c : successes) {
    const std::string text = RapidSuccessText("Branch", c.security, c.other);
    EXPECT_TRUE(text.starts_with("Your rapid configuration has been applied successfully.\r\n\r\n")) << text;
    for (const std::string& part : c.named) EXPECT_NE(text.find(part), std::string::npos) << text;
    for (const std::string& part : c.unnamed) EXPECT_EQ(text.find(part), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace vardel
