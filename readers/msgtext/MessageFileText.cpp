// Insertion strings, parameter markers and the final character rules of message texts.
#include "readers/msgtext/MessageFileText.h"

#include <algorithm>

#include "platform/core/Text.h"
#include "platform/msgfile/MessageFile.h"

namespace vardel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The template is read as FormatMessage reads it: "%1" to "%99" are inserts, "%" and any
// other character one escape of two characters ("%%" a percent sign), and "%0" ends the
// message. So neither "%%2" nor a "%2" inside "%20" is taken for insert 2, and nothing
// after "%0" is, since formatting never gets there.
bool LacksInsertionString(std::string_view templ, std::size_t count) {
  for (std::size_t i = 0; i + 1 < templ.size(); ++i) {
    if (templ[i] != '%') continue;
    const char next = templ[i + 1];
    if (next == '0') return false;
    if (next >= '1' && next <= '9') {
      std::size_t number = static_cast<std::size_t>(next - '0');
      if (i + 2 < templ.size() && IsDigit(templ[i + 2]))
        number = number * 10 + static_cast<std::size_t>(templ[i + 2] - '0');
      if (number > count) return true;
    }
    ++i;
  }
  return false;
}

std::optional<std::string> FormatDescription(std::string_view templ, std::span<const std::string> strings) {
  if (LacksInsertionString(templ, strings.size())) return std::nullopt;
  std::string text;
  if (platform::FormatMessage(platform::FORMAT_MESSAGE_FROM_STRING | platform::FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                  platform::FORMAT_MESSAGE_ALLOCATE_BUFFER,
                              templ, 0, 0, text, 0, strings) == 0)
    return std::nullopt;
  return text;
}

// A marker needs at least one digit: a "%%" without one names no parameter (an insertion
// string may hold a plain "50%%"), and is left as written.
std::vector<ParameterMarker> FindParameterMarkers(std::string_view text) {
  std::vector<ParameterMarker> markers;
  for (std::size_t i = 0; i + 2 < text.size() && markers.size() < kMaxParameterMarkers;) {
    if (text[i] != '%' || text[i + 1] != '%' || !IsDigit(text[i + 2])) {
      ++i;
      continue;
    }
    std::size_t end = i + 2;
    std::uint64_t number = 0;
    while (end < text.size() && IsDigit(text[end])) {
      // A number past the message identifiers' range names the last one.
      number = std::min<std::uint64_t>(number * 10 + static_cast<std::uint64_t>(text[end] - '0'), 0xFFFFFFFFu);
      ++end;
    }
    markers.push_back({i, end - i, static_cast<std::uint32_t>(number)});
    i = end;
  }
  return markers;
}

std::string ReplaceParameterMarkers(std::string_view text, std::span<const ParameterMarker> markers,
                                    std::span<const std::string> texts) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t i = 0; i < markers.size() && i < texts.size(); ++i) {
    out.append(text.substr(from, markers[i].at - from));
    out += texts[i];
    from = markers[i].at + markers[i].length;
  }
  out.append(text.substr(from));
  // The result buffer holds kMessageTextMax characters; a longer expansion is cut there.
  out.resize(platform::Utf8Boundary(out, kMessageTextMax));
  return out;
}

std::optional<std::string> FinalMessageText(std::string text, bool removeCRLF,
                                            const std::function<std::string(std::string)>& expandParameters) {
  if (text.size() > kMessageTextMax) return std::nullopt;
  if (text.find("%%") != std::string::npos) text = expandParameters(std::move(text));
  for (char& c : text) {
    if (removeCRLF && (c == '\r' || c == '\n')) c = ' ';
    if (c == ';') c = ',';
  }
  return text;
}

}  // namespace vardel
