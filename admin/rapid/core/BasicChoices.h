// The plain-language event choices of the rapid configuration (rapidconfigbasic.dat
// beside the program) and the rule by which ticking or clearing one ticks or clears the
// matching alarm rows of the two alarm lists.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vardel {

/// One line of the file: text|event IDs joined by ","|event type mask.
struct BasicChoice {
  std::string text;
  std::string eventIds;
  std::string typeOfEvent;
  bool operator==(const BasicChoice&) const = default;
};

/// The file of choices beside the program.
std::filesystem::path BasicChoicesPath();

/// The choices of the file in file order: one per non-empty line, fields after the third
/// ignored, missing fields empty. A missing or unreadable file gives none.
std::vector<BasicChoice> LoadBasicChoices(const std::filesystem::path& path);

/// What the rule reads of an alarm-list row.
struct AlarmRowView {
  bool isAlarm = false;  ///< an alarm row (a category row is never touched)
  std::string key;       ///< RapidAlarmRowKey
  std::string text;      ///< the alarm's name
  std::string eventId;   ///< the EventID as text ("-1" any)
  std::string typeMask;  ///< the TypeMask as decimal text
};

/// Whether choice selects a row of the Security-log list: every type bit of the choice
/// in the row's mask and the row's event ID among the choice's; for ticking also a
/// category of operating system 2 or 3 (older alarms are only cleared).
bool SecurityRuleSelects(const BasicChoice& choice, const AlarmRowView& row, bool ticking);
/// Whether choice selects a row of the other logs' list: the row's mask equal to the
/// choice's type and its event ID among the choice's; a matched -1 with type 2 takes only
/// "All Warnings", with type 4 only "All Errors".
bool OtherRuleSelects(const BasicChoice& choice, const AlarmRowView& row);

}  // namespace vardel
