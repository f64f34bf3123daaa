// What both event-log readers do with a text once a message file has given it: format a
// description template with the record's insertion strings, find the "%%n" parameter
// markers and put their texts in place, and apply the final character rules. Where the
// message files and the parameter texts come from (registry, shares, caches) is each
// reader's own business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardel {

/// The longest description or category text a reader gives; a longer one is no text.
inline constexpr std::size_t kMessageTextMax = 8192;
/// The most "%%n" markers of one text that are replaced; later ones stay as written.
inline constexpr std::size_t kMaxParameterMarkers = 100;

/// True when formatting templ would use an insertion string beyond the count a record
/// carries.
bool LacksInsertionString(std::string_view templ, std::size_t count);

/// The description: templ formatted with strings as its argument array; nullopt when the
/// record lacks an insertion string the template uses or the formatting fails.
std::optional<std::string> FormatDescription(std::string_view templ, std::span<const std::string> strings);

/// A "%%n" marker of a text: where it starts, its length with the digits, and n.
struct ParameterMarker {
  std::size_t at = 0;
  std::size_t length = 0;
  std::uint32_t number = 0;

  bool operator==(const ParameterMarker&) const = default;
};

/// The markers of text in order of appearance, at most kMaxParameterMarkers.
std::vector<ParameterMarker> FindParameterMarkers(std::string_view text);

/// text with each marker replaced by the text of the same index (a marker without one
/// stays as written), cut at kMessageTextMax.
std::string ReplaceParameterMarkers(std::string_view text, std::span<const ParameterMarker> markers,
                                    std::span<const std::string> texts);

/// The final processing of a description or category text: nullopt when it is longer
/// than kMessageTextMax; otherwise expandParameters runs on it when it holds "%%", its
/// carriage returns and line feeds become blanks when removeCRLF is set, and every ";"
/// becomes ",".
std::optional<std::string> FinalMessageText(std::string text, bool removeCRLF,
                                            const std::function<std::string(std::string)>& expandParameters);

}  // namespace vardel
