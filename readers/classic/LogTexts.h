// Description, category and account texts of classic records: the message files that each
// event source registers, its parameter file for "%%n" markers, and account lookup by SID.
// The caches are process-wide, as the reader's design has them: one reading control per
// process.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"

namespace vardel {

/// What a lookup needs to know of the control it serves.
struct LookupContext {
  std::string_view serverName;    // "\\NAME" or empty for this computer
  std::int32_t logType = 1;       // 1..6, 7 the custom log
  std::string_view customLogName;
  bool sameRemotePlatform = false;
  bool removeCRLF = true;
  bool recordAccountInfo = true;
  platform::HKEY* regHandle = nullptr;  // the control's RegHandle; reconnected when invalid
};

/// The message-file mode of FormatMessageText.
enum class MessageMode { Description = 0, Category = 1 };

/// Process-wide lookup state of the classic reader.
struct LogTextState {
  bool lookupsEnabled = false;
  std::string localPathName;  // this computer's Windows folder as its registry records it
  bool haveLocalPathName = false;
  std::string messageText;    // result of the last formatting, at most 8192 characters
};
LogTextState& ReaderTextState();

/// Description (mode 0, number = full event identifier) or category (mode 1) text of a
/// record through its source's message files; nullopt when there is none.
std::optional<std::string> FormatMessageText(const LookupContext& context, std::string_view source,
                                             std::span<const std::string> strings, std::uint32_t number,
                                             MessageMode mode);

/// Replaces the "%%n" markers of text by the source's parameter messages; returns text
/// unchanged when they cannot be resolved.
std::string ExpandParameterInserts(const LookupContext& context, std::string_view source, std::string text);

/// Index of source in the event (kind 0), category (1) or parameter (2) file-list cache,
/// or -1.
int FindCachedSource(std::string_view source, int kind);

/// "S-1-" followed by the identifier authority and each sub-authority, unsigned.
std::string SidToText(std::span<const std::uint8_t> sid);

/// The account text of a SID: "DOMAIN\name", the name alone, or the SID text.
std::string AccountText(const LookupContext& context, std::span<const std::uint8_t> sid,
                        std::string_view recordComputer);

/// The message-file value split into at most four paths and rewritten for a local or a
/// remote lookup.
std::vector<std::string> MessageFilePaths(const LookupContext& context, std::string_view value);

/// True when the lookup goes to the remote computer's registry and files.
bool IsRemoteLookup(const LookupContext& context);

/// Empties every cache (OpenLog).
void ClearAllCaches();
/// Frees the loaded modules and empties every cache but the account cache (CloseLog).
void ReleaseCaches();

/// Entries held, for tests and diagnostics: kind 0..2 file lists, 3 descriptions,
/// 4 categories, 5 parameter texts, 6 modules, 7 accounts.
std::size_t CacheSize(int kind);

}  // namespace vardel
