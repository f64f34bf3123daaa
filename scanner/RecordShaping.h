// Shaping of records before matching: Vista records take the classic fields, and
// classic Security records get names for directory GUIDs and member SIDs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/netapi/NetAdminControl.h"
#include "scanner/EventRecord.h"
#include "platform/com/ComObject.h"

namespace vardel {

/// The Vista reader's ten rendered values, in the order InitRC takes them: creation
/// time, provider, level, keywords, task, event ID, user SID, computer, opcode, record
/// number.
std::array<std::string, 10> RenderValuePaths();
/// The five Security values: account and domain, a second account and its domain, and
/// a complete account text that wins over the others.
std::array<std::string, 5> SecurityValuePaths();

/// What the Vista reader returns for one record (ViewNextLogRecordXML's values that the
/// shaping reads).
struct VistaRecordValues {
  std::string DateTime;
  std::string Source;
  std::uint32_t KeywordsHi = 0;
  std::string LevelText;
  std::string KeywordText;
  std::string OpcodeText;
  std::string Task;
  std::int32_t EventID = 0;
  std::string AccountInfo;
  std::string Computer;
  std::string Description;
};

/// The three optional transformations of Vista records.
struct ShapingSettings {
  bool TransformASF = false;
  bool TransformKO = false;
  bool TransformUser = false;
};

/// The classic fields of a Vista record. securityTexts are the five Security values
/// (rendered only when TransformUser is on and the channel is "Security").
EventRecord ShapeVistaRecord(VistaRecordValues values, std::string_view channelName,
                             const ShapingSettings& settings, const std::array<std::string, 5>& securityTexts);

/// The account of a Vista Security record from the five values: value 5; else the pair
/// that is given; else, both given, value 2\value 1 for event IDs 4624-4648 and value
/// 4\value 3 otherwise; else readerAccount. A value is given when neither empty nor "-".
std::string ShapeSecurityAccount(std::string_view readerAccount, const std::array<std::string, 5>& values,
                                 std::int32_t eventId);

/// The SID text S-1-<authority>-<sub>... as the network control's account lookup takes
/// it; false for a text that is no such SID or has more than 8 subauthorities.
struct SidArguments {
  std::int32_t authority = 0;
  std::int32_t count = 0;
  std::array<std::int32_t, 8> subAuthorities{};
};
bool SidLookupArguments(std::string_view sidText, SidArguments& arguments);

/// Names for directory GUIDs and member SIDs of classic Security records; keeps the
/// GUID names it has learnt for the life of the engine.
class SecurityRecordNames {
 public:
  SecurityRecordNames(platform::NetAdminControl& netApi, platform::ComObject& directory)
      : netApi_(netApi), directory_(directory) {}

  /// Applies both aids when the record's category is "Directory Service Access" or
  /// "Account Management".
  void Shape(EventRecord& record);

  /// Replaces each "%{GUID}" of description with the schema object's name, asking the
  /// directory on computer once for the GUIDs not yet known; unchanged on failure or
  /// for more than 250 GUIDs.
  std::string ConvertDirectoryGuids(const std::string& description, std::string_view computer);
  /// Puts the account name of "Member ID: {SID}" in place of the first "-" of the
  /// description for the account-management event IDs; unchanged otherwise.
  std::string ResolveMemberNames(const std::string& description, std::int32_t eventId,
                                 std::string_view computer);
  /// The account name of sidText as computer (empty: this one) resolves it.
  bool LookupSidName(std::string_view computer, std::string& accountName, std::string_view sidText);

  std::size_t KnownGuids() const { return guidNames_.size(); }

 private:
  platform::NetAdminControl& netApi_;
  platform::ComObject& directory_;
  std::vector<std::pair<std::string, std::string>> guidNames_;
};

}  // namespace vardel
