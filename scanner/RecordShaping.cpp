// Vista record shaping and the readability aids of classic Security records.
#include "scanner/RecordShaping.h"

#include <algorithm>
#include <charconv>

#include "platform/core/Text.h"

namespace vardel {

namespace {

// Compared with the channel name exactly, so only a channel reported as "Security" in this
// spelling and case gets the audit and account shaping.
constexpr std::string_view kSecurityLog = "Security";
// A description with more "%{...}" tokens than this is returned as it is, without any directory
// call.
constexpr std::size_t kMaxGuidTokens = 250;
// The limit, in bytes, on the joined Task:Keyword:Opcode category.
constexpr std::size_t kMaxCategory = 253;

// A value counts as given when it is neither empty nor the single dash that stands for an absent
// Security field.
bool Given(std::string_view text) { return !text.empty() && text != "-"; }

// Upper-cases both sides before searching, so "member name:" and "MEMBER NAME:" are found alike;
// npos when part is absent.
std::size_t FindNoCase(std::string_view text, std::string_view part) {
  return platform::ToUpperAscii(text).find(platform::ToUpperAscii(part));
}

// A linear search of a fixed list of IDs; ResolveMemberNames leaves the description of every other
// event ID untouched.
bool IsMemberEvent(std::int32_t id) {
  static constexpr std::int32_t kIds[] = {632, 633, 636, 637, 650, 651, 655, 656, 660, 661, 665, 666};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

// The value paths are kept as (element chain, attribute) pairs and written out as the
// Event Log API's XPath-like selections when the reader asks for them.
struct ValuePath {
  std::string_view chain;
  std::string_view attribute;
};

// Turns {"TimeCreated", "SystemTime"} into "Event/System/TimeCreated/@SystemTime" and {"Level",
// ""} into "Event/System/Level"; an empty attribute adds no "/@" step.
std::string PathText(const ValuePath& path) {
  std::string text = "Event/System/";
  text += path.chain;
  if (!path.attribute.empty()) {
    text += "/@";
    text += path.attribute;
  }
  return text;
}

// For "AccountName" the text is "Event/EventData/Data[@Name='AccountName']".
std::string EventDataPath(std::string_view name) {
  return "Event/EventData/Data[@Name='" + std::string(name) + "']";
}

}  // namespace

// The table's order is the order in which InitRC receives the ten paths, so an entry cannot move
// unless the reader's output positions move with it.
std::array<std::string, 10> RenderValuePaths() {
  static constexpr ValuePath kPaths[10] = {
      {"TimeCreated", "SystemTime"}, {"Provider", "Name"}, {"Level", ""},    {"Keywords", ""},
      {"Task", ""},                  {"EventID", ""},      {"Security", "UserID"}, {"Computer", ""},
      {"Opcode", ""},                {"EventRecordID", ""}};
  std::array<std::string, 10> texts;
  for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = PathText(kPaths[i]);
  return texts;
}

// Index 4 is the complete account that ShapeSecurityAccount prefers; indexes 0/1 and 2/3 are the
// two account/domain pairs.
std::array<std::string, 5> SecurityValuePaths() {
  return {EventDataPath("TargetUserName"), EventDataPath("TargetDomainName"), EventDataPath("SubjectUserName"),
          EventDataPath("SubjectDomainName"), EventDataPath("AccountName")};
}

// values is taken by value so its texts can be moved into the record instead of copied.
EventRecord ShapeVistaRecord(VistaRecordValues values, std::string_view channelName,
                             const ShapingSettings& settings, const std::array<std::string, 5>& securityTexts) {
  bool security = channelName == kSecurityLog;
  EventRecord record;
  // The texts are the caller's to give away: a description runs to kilobytes.
  record.DateTime = std::move(values.DateTime);
  record.Source = std::move(values.Source);
  record.EventID = values.EventID;
  record.AccountInfo = values.AccountInfo;
  record.Computer = std::move(values.Computer);
  record.Description = std::move(values.Description);

  record.TypeOfEvent = std::move(values.LevelText);
  // Only the four listed high keyword words replace the level text; any other value keeps the
  // reader's level text.
  if (security && settings.TransformASF) {
    switch (values.KeywordsHi) {
      case 0x900000u:
      case 0x80100000u: record.TypeOfEvent = "Failure Audit"; break;
      case 0x80200000u:
      case 0xA00000u: record.TypeOfEvent = "Success Audit"; break;
      default: break;
    }
  }

  // The joined category is built unless a Security record is already under the audit
  // transformation; for example, Task "  Logon  ", KeywordText "K" and OpcodeText "O" give
  // "Logon:K:O". A longer result is cut at the position platform::Utf8Boundary gives for 253.
  if (settings.TransformKO && (!security || !settings.TransformASF)) {
    record.Category = std::string(platform::TrimBlanks(values.Task)) + ":" + values.KeywordText + ":" + values.OpcodeText;
    if (record.Category.size() > kMaxCategory)
      record.Category.resize(platform::Utf8Boundary(record.Category, kMaxCategory));
  } else {
    record.Category = std::move(values.Task);
  }

  // The reader's account text stays unless the setting is on and the record comes from the
  // Security channel.
  if (settings.TransformUser && security)
    record.AccountInfo = ShapeSecurityAccount(values.AccountInfo, securityTexts, values.EventID);
  return record;
}

std::string ShapeSecurityAccount(std::string_view readerAccount, const std::array<std::string, 5>& v,
                                 std::int32_t eventId) {
  if (Given(v[4])) return v[4];
  bool first = Given(v[0]);
  bool second = Given(v[2]);
  if (second && !first) return v[3] + "\\" + v[2];
  if (first && !second) return v[1] + "\\" + v[0];
  if (first && second) return eventId >= 4624 && eventId <= 4648 ? v[1] + "\\" + v[0] : v[3] + "\\" + v[2];
  return std::string(readerAccount);
}

// For "S-1-5-21-7-8", rest is "5-21-7-8", which gives authority 5, count 3 and subauthorities 21,
// 7, 8. "S-1-" alone leaves an empty part and is rejected.
bool SidLookupArguments(std::string_view sidText, SidArguments& arguments) {
  if (sidText.size() < 4 || !platform::StartsWithNoCase(sidText, "S-1-")) return false;
  std::string_view rest = sidText.substr(4);
  std::vector<std::int64_t> numbers;
  while (true) {
    std::size_t dash = rest.find('-');
    std::string_view part = rest.substr(0, dash);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Each part must be non-empty, all decimal digits and within 0..4294967295; a sign, trailing
    // text or "--" rejects the whole SID.
    if (part.empty() || error != std::errc() || end != part.data() + part.size() || value < 0 ||
        value > 0xFFFFFFFFll)
      return false;
    numbers.push_back(value);
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  // The authority plus at most eight subauthorities fit the array; numbers is never empty here
  // because the loop pushes a value before it can break.
  if (numbers.size() > 9) return false;
  arguments = {};
  arguments.authority = static_cast<std::int32_t>(numbers[0]);
  arguments.count = static_cast<std::int32_t>(numbers.size() - 1);
  // Values above 2147483647 keep their 32-bit pattern through the unsigned cast, so 4294967295
  // becomes -1.
  for (std::size_t i = 1; i < numbers.size(); ++i)
    arguments.subAuthorities[i - 1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(numbers[i]));
  return true;
}

void SecurityRecordNames::Shape(EventRecord& record) {
  // A trimmed, case-sensitive match; any other category leaves the record as it was.
  std::string_view category = platform::TrimBlanks(record.Category);
  if (category == "Directory Service Access")
    record.Description = ConvertDirectoryGuids(record.Description, record.Computer);
  else if (category == "Account Management")
    record.Description = ResolveMemberNames(record.Description, record.EventID, record.Computer);
}

std::string SecurityRecordNames::ConvertDirectoryGuids(const std::string& description, std::string_view computer) {
  std::vector<std::string> guids;
  // Collects the token bodies in order, duplicates included; a "%{" with no later "}" ends the
  // collection.
  std::size_t open = description.find("%{");
  while (open != std::string::npos) {
    std::size_t close = description.find('}', open + 2);
    if (close == std::string::npos) break;
    guids.push_back(description.substr(open + 2, close - open - 2));
    open = description.find("%{", close + 1);
  }
  if (guids.empty() || guids.size() > kMaxGuidTokens) return description;

  std::vector<std::string> names(guids.size());
  std::vector<bool> known(guids.size(), false);
  bool missing = false;
  // A linear search of the learnt pairs, stopping at the first match.
  for (std::size_t i = 0; i < guids.size(); ++i) {
    for (const auto& [guid, name] : guidNames_) {
      if (guid == guids[i]) {
        names[i] = name;
        known[i] = true;
        break;
      }
    }
    missing = missing || !known[i];
  }
  if (missing) {
    // Without a directory object, one unknown GUID leaves the whole description unchanged,
    // including the GUIDs that are already known.
    if (!directory_) return description;
    (void)directory_.Call("ClearGuidsForConversion");
    std::vector<std::size_t> asked;
    // Only GUIDs that have no name yet are queued, and asked records which description position
    // each queued entry came from, because the answers are retrieved by queue position n.
    for (std::size_t i = 0; i < guids.size(); ++i) {
      if (names[i].empty()) {
        (void)directory_.Call("AddGuidsForConversion", {platform::Variant(guids[i])});
        asked.push_back(i);
      }
    }
    (void)directory_.Call("ConvertGuids", {platform::Variant(std::string(computer))});
    for (std::size_t n = 0; n < asked.size(); ++n) {
      platform::Variant answer;
      std::string name;
      if (platform::SUCCEEDED(directory_.Call("RetrieveConvertedGuid", {platform::Variant(static_cast<std::int32_t>(n))},
                                    &answer)))
        (void)answer.Get(name);
      // A failed retrieval stores an empty name, both in this description and in the learnt pairs.
      names[asked[n]] = name;
      guidNames_.emplace_back(guids[asked[n]], name);
    }
  }
  std::string shaped = description;
  for (std::size_t i = 0; i < guids.size(); ++i) {
    std::string token = "%{" + guids[i] + "}";
    std::size_t at = 0;
    // Moving past the inserted name keeps a name that itself contains the token from being
    // replaced again.
    while ((at = shaped.find(token, at)) != std::string::npos) {
      shaped.replace(at, token.size(), names[i]);
      at += names[i].size();
    }
  }
  return shaped;
}

std::string SecurityRecordNames::ResolveMemberNames(const std::string& description, std::int32_t eventId,
                                                    std::string_view computer) {
  if (!IsMemberEvent(eventId)) return description;
  std::size_t name = FindNoCase(description, "Member Name:");
  std::size_t id = FindNoCase(description, "Member ID:");
  // "Member Name:" must come first and at least 14 bytes before "Member ID:", and the text between
  // them must hold a '-'; otherwise nothing changes. For example, a name found at 100 needs the ID
  // at 114 or later.
  if (name == std::string::npos || id == std::string::npos || id < name + 14) return description;
  if (description.substr(name, id - name).find('-') == std::string::npos) return description;
  // Both braces are searched from "Member ID:" onward; the SID is the text between the first '{'
  // and the first '}' found there.
  std::size_t open = description.find('{', id);
  std::size_t close = description.find('}', id);
  if (open == std::string::npos || close == std::string::npos || close < open) return description;
  // The local lookup is tried first, then the record's computer addressed as "\\\\computer"; if
  // both fail the description is unchanged.
  std::string sid = description.substr(open + 1, close - open - 1);
  std::string account;
  if (!LookupSidName("", account, sid) && !LookupSidName("\\\\" + std::string(computer), account, sid))
    return description;
  std::string shaped = description;
  // The first '-' anywhere in the description is the one that gets replaced.
  shaped.replace(shaped.find('-'), 1, account);
  return shaped;
}

bool SecurityRecordNames::LookupSidName(std::string_view computer, std::string& accountName,
                                        std::string_view sidText) {
  SidArguments arguments;
  // A text that SidLookupArguments rejects fails here without any call to the network control.
  if (!SidLookupArguments(sidText, arguments)) return false;
  return netApi_.LookupSidName(computer, &accountName, arguments.authority, arguments.count,
                               arguments.subAuthorities);
}

}  // namespace vardel
