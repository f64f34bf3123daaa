// FormatMessage: message lookup by language and the insert sequences of message texts.
#include "platform/msgfile/MessageFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/core/LastError.h"
#include "platform/core/SystemMessages.h"
#include "platform/core/Text.h"
#include "platform/msgfile/MessageModule.h"

namespace platform {

namespace {

// Windows refuses to build a formatted message longer than this (ERROR_MORE_DATA); the
// limit also keeps a width or precision read from a message file from asking for a huge
// buffer.
constexpr std::size_t kMaxResult = 128000;

// Carries the Win32 error that FormatMessage sets through Fail when a step cannot finish.
struct Failure {
  DWORD error;
};

// A printf form of an insert ("-10s", "08lX", "*.*s"), taken apart.
struct PrintfForm {
  // Any of "-+ #0", kept in the order they appear.
  std::string flags;
  std::optional<long long> width;  // set: digits given or taken from '*'
  bool widthFromArgument = false;
  // Set whenever a '.' appears; a '.' with no digits and no '*' gives 0, as in printf.
  std::optional<long long> precision;
  bool precisionFromArgument = false;
  int integerBits = 32;  // h 16, hh 8, none/l/I32 32, ll/I64/I/z/j/t 64
  // 's' is the form used when an insert has no "!...!" part, since AppendInsert then starts from a
  // default PrintfForm.
  char conversion = 's';
};

// Reads flags, width, '.' precision, a length prefix and then exactly one conversion letter, in
// that order; anything left over or an unknown letter gives nullopt, which AppendInsert turns into
// ERROR_INVALID_PARAMETER. Example: "-10s" gives flags "-", width 10 and conversion 's'.
std::optional<PrintfForm> ParsePrintfForm(std::string_view spec) {
  PrintfForm form;
  std::size_t i = 0;
  while (i < spec.size() && std::string_view("-+ #0").find(spec[i]) != std::string_view::npos)
    form.flags.push_back(spec[i++]);
  auto digits = [&](std::optional<long long>& value, bool& fromArgument) {
    if (i < spec.size() && spec[i] == '*') {
      fromArgument = true;
      ++i;
      return;
    }
    if (i >= spec.size() || spec[i] < '0' || spec[i] > '9') return;
    long long v = 0;
    while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') {
      v = v * 10 + (spec[i++] - '0');
      // Clamped just above kMaxResult so a long run of digits cannot overflow, yet still exceeds
      // the limit and fails with ERROR_MORE_DATA in AppendInsert.
      if (v > static_cast<long long>(kMaxResult)) v = kMaxResult + 1;
    }
    value = v;
  };
  digits(form.width, form.widthFromArgument);
  if (i < spec.size() && spec[i] == '.') {
    ++i;
    digits(form.precision, form.precisionFromArgument);
    if (!form.precision && !form.precisionFromArgument) form.precision = 0;
  }
  std::string_view rest = spec.substr(i);
  auto take = [&](std::string_view prefix) {
    if (rest.substr(0, prefix.size()) != prefix) return false;
    rest.remove_prefix(prefix.size());
    return true;
  };
  // Order matters: "I64" and "I32" must be tried before "I", and "ll" before "l" and "hh" before
  // "h", or the shorter prefix would match first. Every prefix in this group gives 64 bits unless
  // the spec holds "I32".
  if (take("I64") || take("ll") || take("I32") || take("I") || take("z") || take("j") || take("t")) {
    form.integerBits = spec.find("I32") != std::string_view::npos ? 32 : 64;
  } else if (take("hh")) {
    form.integerBits = 8;
  } else if (take("h")) {
    form.integerBits = 16;
  } else {
    // l, L and w are accepted and ignored, keeping the 32-bit default.
    if (!take("l") && !take("L")) take("w");
  }
  // Exactly one character must remain: "08lX" leaves "X", while "08lXY" is refused.
  if (rest.size() != 1) return std::nullopt;
  form.conversion = rest[0];
  if (std::string_view("sScCdiuxXoeEfgG").find(form.conversion) == std::string_view::npos)
    return std::nullopt;
  return form;
}

// Insertion strings that hold numbers may be decimal or 0x-prefixed hexadecimal.
std::uint64_t ReadInteger(const std::string& text) {
  std::string_view t = Trim(text);
  bool negative = !t.empty() && t.front() == '-';
  if (negative || (!t.empty() && t.front() == '+')) t.remove_prefix(1);
  int base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  std::string digits(t);
  // strtoull stops at the first character it cannot use, so text that is not a number reads as 0.
  std::uint64_t value = std::strtoull(digits.c_str(), nullptr, base);
  // A minus sign gives the two's complement: "-1" becomes all ones, which masking later narrows to
  // the insert's width.
  return negative ? ~value + 1 : value;
}

// Pads with spaces to the width, counting bytes rather than characters; right-aligned unless the
// '-' flag is present. The '0' flag has no effect on this path.
void AppendPadded(std::string& out, std::string_view text, const PrintfForm& form) {
  std::size_t width = form.width ? static_cast<std::size_t>(*form.width) : 0;
  std::size_t pad = text.size() < width ? width - text.size() : 0;
  bool left = form.flags.find('-') != std::string::npos;
  if (!left) out.append(pad, ' ');
  out.append(text);
  if (left) out.append(pad, ' ');
}

// Formats insert number (1-based, as in %1) from arguments[number - 1] and appends it; a '*' width
// or precision consumes the inserts that follow it.
std::optional<Failure> AppendInsert(std::string& out, unsigned number, std::string_view spec,
                                    std::span<const std::string> arguments) {
  std::optional<PrintfForm> parsed = spec.empty() ? PrintfForm{} : ParsePrintfForm(spec);
  if (!parsed) return Failure{ERROR_INVALID_PARAMETER};
  PrintfForm form = *parsed;
  // '*' takes its value from the inserts after this one, width first.
  unsigned next = number + 1;
  // Out of range, including insert 0, gives nullptr and so ERROR_INVALID_PARAMETER.
  auto argument = [&](unsigned n) -> const std::string* {
    return n >= 1 && n <= arguments.size() ? &arguments[n - 1] : nullptr;
  };
  if (form.widthFromArgument) {
    const std::string* a = argument(next++);
    if (!a) return Failure{ERROR_INVALID_PARAMETER};
    // The value is read as a 32-bit signed int; a negative width means left-justify with its
    // absolute value, as printf does.
    auto w = static_cast<long long>(static_cast<std::int32_t>(ReadInteger(*a)));
    if (w < 0) {
      form.flags.push_back('-');
      w = -w;
    }
    form.width = w;
  }
  if (form.precisionFromArgument) {
    const std::string* a = argument(next++);
    if (!a) return Failure{ERROR_INVALID_PARAMETER};
    auto p = static_cast<long long>(static_cast<std::int32_t>(ReadInteger(*a)));
    // A negative precision taken from an insert is ignored, leaving the precision unset.
    if (p >= 0) form.precision = p;
  }
  // Checked only once the '*' values are known, so a width taken from an insert is limited as
  // well.
  if ((form.width && *form.width > static_cast<long long>(kMaxResult)) ||
      (form.precision && *form.precision > static_cast<long long>(kMaxResult)))
    return Failure{ERROR_MORE_DATA};
  const std::string* value = argument(number);
  if (!value) return Failure{ERROR_INVALID_PARAMETER};

  switch (form.conversion) {
    case 's':
    case 'S': {
      std::string_view text = *value;
      // The precision limits the string to that many bytes, the cut placed by Utf8Boundary.
      if (form.precision) text = text.substr(0, Utf8Boundary(text, static_cast<std::size_t>(*form.precision)));
      AppendPadded(out, text, form);
      return std::nullopt;
    }
    case 'c':
    case 'C': {
      // 'c' reads the insert as a number and keeps its low 16 bits as one UTF-16 unit, which is
      // converted to UTF-8.
      std::u16string unit(1, static_cast<char16_t>(ReadInteger(*value)));
      AppendPadded(out, Utf16ToUtf8(unit), form);
      return std::nullopt;
    }
    default:
      break;
  }

  // Numbers go through the C library with a form rebuilt from the parsed parts only.
  std::string cform = "%" + form.flags;
  if (form.width) cform += std::to_string(*form.width);
  if (form.precision) cform += "." + std::to_string(*form.precision);
  std::string text(static_cast<std::size_t>(form.width.value_or(0) + form.precision.value_or(0)) + 400, '\0');
  int written;
  if (std::string_view("eEfgG").find(form.conversion) != std::string_view::npos) {
    cform.push_back(form.conversion);
    std::string digits(Trim(*value));
    written = std::snprintf(text.data(), text.size(), cform.c_str(), std::strtod(digits.c_str(), nullptr));
  } else {
    std::uint64_t raw = ReadInteger(*value);
    // Masked to the insert's width: "hX" of "0x12345" prints 2345.
    if (form.integerBits < 64) raw &= (std::uint64_t{1} << form.integerBits) - 1;
    cform += "ll";
    cform.push_back(form.conversion);
    // Signed conversions sign-extend from that width, so "hhd" of "255" prints -1.
    if (form.conversion == 'd' || form.conversion == 'i') {
      long long signedValue;
      switch (form.integerBits) {
        case 8: signedValue = static_cast<std::int8_t>(raw); break;
        case 16: signedValue = static_cast<std::int16_t>(raw); break;
        case 32: signedValue = static_cast<std::int32_t>(raw); break;
        default: signedValue = static_cast<long long>(raw); break;
      }
      written = std::snprintf(text.data(), text.size(), cform.c_str(), signedValue);
    } else {
      written = std::snprintf(text.data(), text.size(), cform.c_str(), static_cast<unsigned long long>(raw));
    }
  }
  if (written < 0) return Failure{ERROR_INVALID_PARAMETER};
  // snprintf returns the length it would have written, so the append is limited to what the buffer
  // holds.
  out.append(text.data(), std::min<std::size_t>(static_cast<std::size_t>(written), text.size() - 1));
  return std::nullopt;
}

// Breaks lines longer than width at blanks; a word longer than the width stays whole.
std::string WrapLines(const std::string& text, std::size_t width) {
  // Example with width 5: "aaa bbb" grows to "aaa bb", which is longer than 5, so the blank
  // becomes "\r\n" and the result is "aaa\r\nbbb".
  std::string out;
  std::size_t lineStart = 0;
  std::size_t lastBlank = std::string::npos;
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') {
      lineStart = out.size();
      lastBlank = std::string::npos;
      continue;
    }
    if (c == ' ') lastBlank = out.size() - 1;
    // Only a blank inside the current line is used; with no such blank the line stays long.
    if (out.size() - lineStart > width && lastBlank != std::string::npos && lastBlank >= lineStart) {
      out.replace(lastBlank, 1, "\r\n");
      lineStart = lastBlank + 2;
      lastBlank = std::string::npos;
    }
  }
  return out;
}

// Copies plain text, turns each % sequence into its insert or escape, and optionally wraps the
// result; out holds the text so far.
std::optional<Failure> FormatText(std::string_view text, DWORD flags,
                                  std::span<const std::string> arguments, std::string& out) {
  const bool ignoreInserts = flags & FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    // Checked on every step so a runaway message stops early instead of growing without limit.
    if (out.size() > kMaxResult) return Failure{ERROR_MORE_DATA};
    char c = text[i];
    if (c != '%') {
      if (width != 0 && (c == '\r' || c == '\n')) {
        // A regular line break of the message becomes one blank.
        i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        out.push_back(' ');
        continue;
      }
      out.push_back(c);
      ++i;
      continue;
    }
    // A lone '%' at the very end is kept as text.
    if (i + 1 >= text.size()) {
      out.push_back('%');
      break;
    }
    char next = text[i + 1];
    // "%0" ends the message: nothing after it is copied.
    if (next == '0') break;
    // Every '%' pair is copied unchanged, escapes such as %n included.
    if (ignoreInserts) {
      out.push_back('%');
      out.push_back(next);
      i += 2;
      continue;
    }
    if (next >= '1' && next <= '9') {
      unsigned number = static_cast<unsigned>(next - '0');
      std::size_t j = i + 2;
      // At most two digits are read, so "%123" is insert 12 followed by the text "3".
      if (j < text.size() && text[j] >= '0' && text[j] <= '9') number = number * 10 + static_cast<unsigned>(text[j++] - '0');
      std::string_view spec;
      if (j < text.size() && text[j] == '!') {
        // The printf form sits between two '!' marks; a missing closing mark fails the whole call.
        std::size_t close = text.find('!', j + 1);
        if (close == std::string_view::npos) return Failure{ERROR_INVALID_PARAMETER};
        spec = text.substr(j + 1, close - j - 1);
        j = close + 1;
      }
      if (auto failure = AppendInsert(out, number, spec, arguments)) return failure;
      i = j;
      continue;
    }
    switch (next) {
      case 'n': out += "\r\n"; break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'b': out.push_back(' '); break;
      default: out.push_back(next); break;  // %%, %space, %., %! and any other
    }
    i += 2;
  }
  if (out.size() > kMaxResult) return Failure{ERROR_MORE_DATA};
  // Wrapping runs after expansion, so breaks from %n are kept and only message line breaks were
  // replaced by blanks.
  if (width != 0 && width != FORMAT_MESSAGE_MAX_WIDTH_MASK) out = WrapLines(out, width);
  return std::nullopt;
}

bool IsDefaultLanguage(DWORD languageId) {
  return languageId == LANG_NEUTRAL || languageId == LANG_USER_DEFAULT || languageId == LANG_SYSTEM_DEFAULT;
}

// Returns the chosen table, or nullptr with *error set to the reason.
const MessageTable* PickTable(const MessageModule& module, DWORD languageId, DWORD* error) {
  const auto& resources = module.resources;
  if (resources.empty()) {
    *error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return nullptr;
  }
  // A raw blob carries no language: it is whatever language it was compiled for.
  if (module.raw) return &resources.front().table;

  // The message table is resource 1 of RT_MESSAGETABLE; another name only when 1 is absent.
  DWORD name = resources.front().nameId;
  for (const auto& r : resources)
    if (r.nameId == 1) name = 1;
  // Returns the first resource with the chosen name whose language passes the test given.
  auto find = [&](auto matches) -> const MessageTable* {
    for (const auto& r : resources)
      if (r.nameId == name && matches(r.languageId)) return &r.table;
    return nullptr;
  };
  const MessageTable* table = nullptr;
  // Default languages try neutral, then US English, then any English sublanguage (primary id in
  // the low 10 bits), and last any table of that name.
  if (IsDefaultLanguage(languageId)) {
    table = find([](DWORD l) { return l == LANG_NEUTRAL; });
    if (!table) table = find([](DWORD l) { return l == LANG_ENGLISH_US; });
    if (!table) table = find([](DWORD l) { return (l & 0x3FF) == (LANG_ENGLISH_US & 0x3FF); });
    if (!table) table = find([](DWORD) { return true; });
  } else {
    table = find([&](DWORD l) { return l == languageId; });
    // A language without a sublanguage accepts any of its sublanguages.
    if (!table && (languageId >> 10) == 0)
      table = find([&](DWORD l) { return (l & 0x3FF) == (languageId & 0x3FF); });
  }
  if (!table) *error = ERROR_RESOURCE_LANG_NOT_FOUND;
  return table;
}

// Sets the last error and returns 0, FormatMessage's failure value.
DWORD Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

// Takes the message text from a string, a module or the system table, formats it, and moves the
// result into buffer; returns its length without a terminator.
DWORD FormatMessage(DWORD flags, const MessageSource& source, DWORD messageId, DWORD languageId,
                    std::string& buffer, DWORD size, std::span<const std::string> arguments) {
  std::string message;
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    message = std::string(source.text);
  } else if (flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM)) {
    // Kept unless PickTable or Find replace it, and reported when no table holds the id.
    DWORD error = ERROR_MR_MID_NOT_FOUND;
    std::optional<std::string> found;
    // FROM_HMODULE with no module falls through to the system table when FROM_SYSTEM is also set;
    // otherwise the call fails with ERROR_INVALID_HANDLE.
    if ((flags & FORMAT_MESSAGE_FROM_HMODULE) && source.module) {
      if (const MessageTable* table = PickTable(*source.module, languageId, &error))
        found = table->Find(messageId, &error);
    } else if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
      return Fail(ERROR_INVALID_HANDLE);
    }
    // The system's table is searched after the module's, and only in English.
    if (!found && (flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
      // Any language other than a default or an English one fails here, before the system table is
      // consulted.
      if (!IsDefaultLanguage(languageId) && (languageId & 0x3FF) != (LANG_ENGLISH_US & 0x3FF))
        return Fail(ERROR_RESOURCE_LANG_NOT_FOUND);
      std::string text = SystemMessageText(messageId);
      // An empty system text counts as no message for that id.
      if (text.empty()) return Fail(ERROR_MR_MID_NOT_FOUND);
      found = std::move(text);
    }
    if (!found) return Fail(error);
    message = std::move(*found);
  } else {
    return Fail(ERROR_INVALID_PARAMETER);
  }

  std::string result;
  if (auto failure = FormatText(message, flags, arguments, result)) return Fail(failure->error);
  // size counts the terminator: a 10-byte result needs size 11 or more. With
  // FORMAT_MESSAGE_ALLOCATE_BUFFER size is not checked.
  if (!(flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) && result.size() + 1 > size)
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  buffer = std::move(result);
  // Success clears the last error as well as returning the length.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(buffer.size());
}

}  // namespace platform
