// Text helpers shared by every facility: UTF-16LE at file edges, UTF-8 inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

/// Decodes UTF-16LE bytes (an odd trailing byte is ignored; unpaired surrogates become
/// U+FFFD). Stops at the first NUL code unit when stopAtNul is set.
std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes, bool stopAtNul = false);
std::string Utf16ToUtf8(std::u16string_view text);

/// Encodes UTF-8 (invalid bytes become U+FFFD) as UTF-16 code units.
std::u16string Utf8ToUtf16(std::string_view text);
/// The same as little-endian bytes, without a terminating NUL.
std::string Utf8ToUtf16LeBytes(std::string_view text);

/// Whether text is well-formed UTF-8: no stray or missing continuation bytes, no
/// overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text);
/// Single-byte text of the Windows-1252 code page as UTF-8, every byte a character: the
/// five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for
/// the control characters of the same number, as Windows converts them.
std::string Windows1252ToUtf8(std::string_view text);

/// The largest length <= maxBytes that does not cut a UTF-8 sequence of text.
std::size_t Utf8Boundary(std::string_view text, std::size_t maxBytes);

/// ASCII case folding, as the system compares names (computers, keys, mailslots).
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

/// Removes spaces, tabs, CR and LF from both ends.
std::string_view Trim(std::string_view text);

/// Removes blanks (spaces) from both ends; tabs and line breaks stay part of the text.
std::string_view TrimBlanks(std::string_view text);

}  // namespace platform
