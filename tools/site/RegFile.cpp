// Registry Editor file text and its application to a computer's registry.
#include "tools/site/RegFile.h"

#include <cstdio>
#include <cstring>

#include "platform/core/Text.h"

namespace vardel::site {

using namespace platform;

namespace {

// HexLines breaks a line once it reaches this many characters, counted from lineStart.
constexpr std::size_t kWrapColumn = 76;

// Only backslash and double quote get a backslash in front, which are exactly the two escapes
// ReadQuoted undoes, so names and texts read back unchanged; a"b becomes a\"b.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// An empty name is the key's default value, written as @; ParseRegFile reads a leading @ back as
// an empty name.
std::string QuotedName(std::string_view name) { return name.empty() ? "@" : "\"" + Escape(name) + "\""; }

// "hex:01,02" with the Registry Editor's wrapping: lines end with "\" and go on indented.
std::string HexLines(std::string prefix, std::string_view bytes) {
  std::string out = std::move(prefix);
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    out += hex;
    if (i + 1 < bytes.size()) {
      out.push_back(',');
      // The width is tested only after a comma, so the last byte never ends in a backslash.
      // lineStart is set to where the two-space indent begins, so the indent counts toward the
      // next line's width, just as the prefix counts on the first line.
      if (out.size() - lineStart >= kWrapColumn) {
        out += "\\\r\n  ";
        lineStart = out.size() - 2;
      }
    }
  }
  return out;
}

// Quoted form is allowed only when the data ends in one terminating NUL and holds no other NUL, CR
// or LF, which the line-based parser could not read back. Empty data fails, so an empty REG_SZ is
// written as hex(1):.
bool PlainText(std::string_view data) {
  if (data.empty() || data.back() != '\0') return false;
  data.remove_suffix(1);
  return data.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

std::string FormatValue(const RegFileValue& value) {
  std::string head = QuotedName(value.name) + "=";
  if (value.remove) return head + "-";
  switch (value.type) {
    case REG_SZ:
      // The terminating NUL is dropped before quoting; ParseData appends it again when reading
      // quoted text.
      if (PlainText(value.data)) return head + "\"" + Escape(value.data.substr(0, value.data.size() - 1)) + "\"";
      // ParseData decodes hex(1) and hex(2) bytes from UTF-16LE, so the UTF-8 data is converted to
      // UTF-16LE here.
      return HexLines(head + "hex(1):", Utf8ToUtf16LeBytes(value.data));
    case REG_EXPAND_SZ:
      return HexLines(head + "hex(2):", Utf8ToUtf16LeBytes(value.data));
    case REG_DWORD:
      // dword: is used only for exactly four bytes, read in host byte order by memcpy; on a
      // little-endian host 01 00 00 00 prints as dword:00000001. Any other length is written as
      // hex(4).
      if (value.data.size() == 4) {
        std::uint32_t number = 0;
        std::memcpy(&number, value.data.data(), 4);
        char text[16];
        std::snprintf(text, sizeof text, "%08x", number);
        return head + "dword:" + text;
      }
      return HexLines(head + "hex(4):", value.data);
    case REG_BINARY:
      return HexLines(head + "hex:", value.data);
    default: {
      char type[16];
      // Other types carry their number in lowercase hex, so type 11 is written as hex(b):.
      std::snprintf(type, sizeof type, "hex(%x):", value.type);
      return HexLines(head + type, value.data);
    }
  }
}

// Reads a quoted text starting at text[*pos] == '"'; leaves *pos after the closing quote.
bool ReadQuoted(std::string_view text, std::size_t* pos, std::string* out) {
  // Returns false without moving *pos when no closing quote is found. A backslash before anything
  // other than a backslash or quote is kept as an ordinary character.
  if (*pos >= text.size() || text[*pos] != '"') return false;
  out->clear();
  for (std::size_t i = *pos + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      out->push_back(text[++i]);
    } else if (c == '"') {
      *pos = i + 1;
      return true;
    } else {
      out->push_back(c);
    }
  }
  return false;
}

// Accepts items of one or two hex digits separated by any run of commas, spaces or tabs, so empty
// items in ",," are skipped; "1, ab,,0f" gives 01 ab 0f. Three digits in a row, or any other
// character, fail; empty input succeeds with no bytes.
bool ParseHexBytes(std::string_view text, std::string* out) {
  out->clear();
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
    if (i >= text.size()) break;
    std::size_t start = i;
    while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i - start == 0 || i - start > 2) return false;
    out->push_back(static_cast<char>(std::stoi(std::string(text.substr(start, i - start)), nullptr, 16)));
    if (i < text.size() && text[i] != ',' && text[i] != ' ' && text[i] != '\t') return false;
  }
  return true;
}

// Parses the data part of a value line into value; an error message when it cannot.
std::string ParseData(std::string_view data, RegFileValue* value) {
  // Tried in order: "-" for removal, quoted text, dword:, then hex; the dword and hex prefixes
  // match without regard to case.
  data = Trim(data);
  if (data == "-") {
    value->remove = true;
    return {};
  }
  if (!data.empty() && data.front() == '"') {
    std::size_t pos = 0;
    std::string text;
    // Anything but blanks after the closing quote is also reported as unterminated.
    if (!ReadQuoted(data, &pos, &text) || !Trim(data.substr(pos)).empty()) return "unterminated text";
    value->type = REG_SZ;
    value->data = text + std::string(1, '\0');
    return {};
  }
  if (StartsWithNoCase(data, "dword:")) {
    std::string_view digits = Trim(data.substr(6));
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
      return "a dword needs one to eight hexadecimal digits";
    // At most eight hex digits always fit in 32 bits; the four bytes are stored in host byte
    // order, as FormatValue reads them.
    auto number = static_cast<std::uint32_t>(std::stoul(std::string(digits), nullptr, 16));
    value->type = REG_DWORD;
    value->data.assign(reinterpret_cast<const char*>(&number), 4);
    return {};
  }
  if (StartsWithNoCase(data, "hex")) {
    std::string_view rest = data.substr(3);
    DWORD type = REG_BINARY;
    // "hex(2):" takes type 2 from the parenthesised hex digits; plain "hex:" stays REG_BINARY. A
    // missing ')' or a non-hex digit is an error.
    if (!rest.empty() && rest.front() == '(') {
      auto close = rest.find(')');
      std::string_view digits = rest.substr(1, close == std::string_view::npos ? 0 : close - 1);
      if (close == std::string_view::npos || digits.empty() || digits.size() > 8 ||
          digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return "bad hex(type)";
      type = static_cast<DWORD>(std::stoul(std::string(digits), nullptr, 16));
      rest = rest.substr(close + 1);
    }
    if (rest.empty() || rest.front() != ':') return "expected ':' after hex";
    std::string bytes;
    if (!ParseHexBytes(rest.substr(1), &bytes)) return "bad hexadecimal byte list";
    value->type = type;
    // String types are held as UTF-8 in memory, so their UTF-16LE bytes are decoded here; every
    // other type keeps the raw bytes.
    if (type == REG_SZ || type == REG_EXPAND_SZ)
      value->data = Utf16LeToUtf8({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    else
      value->data = std::move(bytes);
    return {};
  }
  return "unknown value data";
}

}  // namespace

std::string DecodeRegFileBytes(std::span<const std::uint8_t> bytes) {
  // FF FE marks UTF-16LE text and is dropped before conversion; any other input is taken as bytes,
  // with a leading UTF-8 byte-order mark removed.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return Utf16LeToUtf8(bytes.subspan(2));
  std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

std::string EncodeRegFileBytes(std::string_view text, bool utf16) {
  if (!utf16) return std::string(text);
  // The FF FE mark lets DecodeRegFileBytes recognise the UTF-16 form again.
  return std::string("\xFF\xFE", 2) + Utf8ToUtf16LeBytes(text);
}

RegFileDocument ParseRegFile(std::string_view text) {
  RegFileDocument document;
  // Each logical line keeps the number of its first physical line for problem reports.
  std::vector<std::pair<int, std::string>> lines;  // logical lines with their first line number
  {
    int number = 0;
    std::size_t pos = 0;
    std::string pending;
    int pendingLine = 0;
    while (pos <= text.size()) {
      std::size_t end = text.find('\n', pos);
      std::string_view raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      ++number;
      std::string_view line = Trim(raw);
      if (pending.empty()) pendingLine = number;
      if (!line.empty() && line.back() == '\\' && line.front() != '[' && line.front() != ';') {
        pending += line.substr(0, line.size() - 1);
      } else {
        pending += line;
        lines.emplace_back(pendingLine, std::move(pending));
        pending.clear();
      }
      if (end == std::string_view::npos) break;
      pos = end + 1;
    }
    // A continuation still open at the end of the text is kept as a last line.
    if (!pending.empty()) lines.emplace_back(pendingLine, std::move(pending));
  }

  std::size_t first = 0;
  while (first < lines.size() && lines[first].second.empty()) ++first;
  // The first non-empty logical line must be the header or REGEDIT4; otherwise the document holds
  // that single problem, numbered 1 when the text has no such line.
  if (first == lines.size() || (lines[first].second != kRegFileHeader && lines[first].second != "REGEDIT4")) {
    document.problems.push_back({first < lines.size() ? lines[first].first : 1,
                                 "not a registry file: the first line must be \"" + std::string(kRegFileHeader) + "\""});
    return document;
  }

  // After a rejected key line, its value lines are skipped without further problems, so a bad key
  // is reported once.
  bool skippingKey = false;
  for (std::size_t i = first + 1; i < lines.size(); ++i) {
    const auto& [number, line] = lines[i];
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      skippingKey = false;
      if (line.back() != ']') {
        document.problems.push_back({number, "key line without closing ']'"});
        skippingKey = true;
        continue;
      }
      RegFileKey key;
      std::string_view path(line);
      // The brackets are removed, and a leading '-' marks the key for deletion.
      path = path.substr(1, path.size() - 2);
      if (!path.empty() && path.front() == '-') {
        key.remove = true;
        path.remove_prefix(1);
      }
      HKEY root = 0;
      std::string sub;
      // SplitRootPath only checks the root here; the path is kept as written, e.g. HKLM\Software,
      // and split again in ApplyRegFile.
      if (!SplitRootPath(path, &root, &sub)) {
        document.problems.push_back({number, "unknown registry root in [" + std::string(path) + "]"});
        skippingKey = true;
        continue;
      }
      key.path = std::string(path);
      document.keys.push_back(std::move(key));
      continue;
    }
    if (skippingKey) continue;
    // Values following a key that is to be deleted are rejected as outside a key.
    if (document.keys.empty() || document.keys.back().remove) {
      document.problems.push_back({number, "value outside a key"});
      continue;
    }
    RegFileValue value;
    std::size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (!ReadQuoted(line, &pos, &value.name)) {
      document.problems.push_back({number, "expected a quoted value name or @"});
      continue;
    }
    std::string_view rest = Trim(std::string_view(line).substr(pos));
    if (rest.empty() || rest.front() != '=') {
      document.problems.push_back({number, "expected '=' after the value name"});
      continue;
    }
    std::string error = ParseData(rest.substr(1), &value);
    if (!error.empty()) {
      document.problems.push_back({number, error});
      continue;
    }
    // Values are appended in file order to the latest key; a repeated name is kept twice and
    // applied in that order.
    document.keys.back().values.push_back(std::move(value));
  }
  return document;
}

std::string FormatRegFile(std::span<const RegFileKey> keys) {
  // The header, a blank line, then each key block followed by a blank line, all with CRLF line
  // ends.
  std::string out = std::string(kRegFileHeader) + "\r\n\r\n";
  for (const auto& key : keys) {
    out += "[" + std::string(key.remove ? "-" : "") + key.path + "]\r\n";
    for (const auto& value : key.values) out += FormatValue(value) + "\r\n";
    out += "\r\n";
  }
  return out;
}

// Only HKEY_LOCAL_MACHINE or HKLM and HKEY_CLASSES_ROOT or HKCR are known, in any case. Trailing
// backslashes are dropped: "hklm\Software\" gives HKEY_LOCAL_MACHINE and "Software", and "HKCR"
// alone gives an empty subkey.
bool SplitRootPath(std::string_view full, HKEY* root, std::string* subKey) {
  std::string_view head = full.substr(0, full.find('\\'));
  std::string_view rest = head.size() < full.size() ? full.substr(head.size() + 1) : std::string_view{};
  if (EqualsNoCase(head, "HKEY_LOCAL_MACHINE") || EqualsNoCase(head, "HKLM"))
    *root = HKEY_LOCAL_MACHINE;
  else if (EqualsNoCase(head, "HKEY_CLASSES_ROOT") || EqualsNoCase(head, "HKCR"))
    *root = HKEY_CLASSES_ROOT;
  else
    return false;
  while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  *subKey = std::string(rest);
  return true;
}

std::string_view RootName(HKEY root) {
  // Any root other than HKEY_CLASSES_ROOT is named HKEY_LOCAL_MACHINE; SplitRootPath yields only
  // these two.
  return root == HKEY_CLASSES_ROOT ? "HKEY_CLASSES_ROOT" : "HKEY_LOCAL_MACHINE";
}

// Child names are gathered and the key closed before recursing. Each subtree is deleted
// depth-first before the key itself, and the first failure is returned at once.
LONG DeleteRegistryTree(HKEY root, std::string_view subKey) {
  HKEY key = 0;
  LONG status = RegOpenKeyEx(root, subKey, 0, KEY_ALL_ACCESS, &key);
  if (status != static_cast<LONG>(ERROR_SUCCESS)) return status;
  std::vector<std::string> children;
  char name[512];
  for (DWORD index = 0;; ++index) {
    DWORD length = sizeof name;
    if (RegEnumKeyEx(key, index, name, &length) != static_cast<LONG>(ERROR_SUCCESS)) break;
    children.emplace_back(name, length);
  }
  RegCloseKey(key);
  for (const auto& child : children) {
    status = DeleteRegistryTree(root, std::string(subKey) + "\\" + child);
    if (status != static_cast<LONG>(ERROR_SUCCESS)) return status;
  }
  return RegDeleteKey(root, subKey);
}

std::vector<RegFileProblem> ApplyRegFile(std::string_view computer, const RegFileDocument& document) {
  std::vector<RegFileProblem> problems;
  for (const auto& key : document.keys) {
    HKEY hive = 0;
    std::string sub;
    // The result is not checked: ParseRegFile keeps only keys whose root SplitRootPath accepted.
    SplitRootPath(key.path, &hive, &sub);
    HKEY root = 0;
    // Each key connects to the hive anew; a failed connection ends the whole apply with that one
    // problem.
    LONG status = RegConnectRegistry(computer, hive, &root);
    if (status != static_cast<LONG>(ERROR_SUCCESS)) {
      problems.push_back({0, "cannot open the registry of " + std::string(computer) + ": " +
                                 std::string(Win32ErrorName(static_cast<DWORD>(status)))});
      return problems;
    }
    if (key.remove) {
      status = DeleteRegistryTree(root, sub);
      // Deleting a key that does not exist is not reported.
      if (status != static_cast<LONG>(ERROR_SUCCESS) && status != static_cast<LONG>(ERROR_FILE_NOT_FOUND))
        problems.push_back({0, "cannot delete [" + key.path + "]: " + std::string(Win32ErrorName(static_cast<DWORD>(status)))});
      RegCloseKey(root);
      continue;
    }
    HKEY open = 0;
    status = RegCreateKeyEx(root, sub, KEY_ALL_ACCESS, &open);
    RegCloseKey(root);
    if (status != static_cast<LONG>(ERROR_SUCCESS)) {
      problems.push_back({0, "cannot create [" + key.path + "]: " + std::string(Win32ErrorName(static_cast<DWORD>(status)))});
      continue;
    }
    for (const auto& value : key.values) {
      status = value.remove ? RegDeleteValue(open, value.name)
                            : RegSetValueEx(open, value.name, value.type,
                                            {reinterpret_cast<const std::uint8_t*>(value.data.data()), value.data.size()});
      // Removing a value that is already absent is not reported either; other failures are
      // collected and the remaining values still written.
      if (status != static_cast<LONG>(ERROR_SUCCESS) &&
          !(value.remove && status == static_cast<LONG>(ERROR_FILE_NOT_FOUND)))
        problems.push_back({0, "cannot write \"" + value.name + "\" in [" + key.path +
                                   "]: " + std::string(Win32ErrorName(static_cast<DWORD>(status)))});
    }
    RegCloseKey(open);
  }
  return problems;
}

// Appends the key at fullPath, then each subkey depth-first, with paths rebuilt from the full root
// name. The first failing subtree's status is returned, and the keys read until then stay in
// *keys.
LONG ReadRegistryTree(std::string_view computer, std::string_view fullPath, std::vector<RegFileKey>* keys) {
  HKEY hive = 0;
  std::string sub;
  if (!SplitRootPath(fullPath, &hive, &sub)) return ERROR_INVALID_PARAMETER;
  HKEY root = 0;
  LONG status = RegConnectRegistry(computer, hive, &root);
  if (status != static_cast<LONG>(ERROR_SUCCESS)) return status;
  HKEY key = 0;
  status = RegOpenKeyEx(root, sub, 0, KEY_READ, &key);
  RegCloseKey(root);
  if (status != static_cast<LONG>(ERROR_SUCCESS)) return status;

  RegFileKey record;
  record.path = std::string(RootName(hive)) + (sub.empty() ? "" : "\\" + sub);
  std::vector<char> name(16384);
  std::vector<std::uint8_t> data(4096);
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD dataLength = static_cast<DWORD>(data.size());
    DWORD type = 0;
    status = RegEnumValue(key, index, name.data(), &nameLength, &type, data.data(), &dataLength);
    // The data buffer starts at 4096 bytes and grows to the size reported with ERROR_MORE_DATA
    // before the same index is read again; the name length is reset because the first call
    // overwrote it.
    if (status == static_cast<LONG>(ERROR_MORE_DATA)) {
      data.resize(dataLength);
      nameLength = static_cast<DWORD>(name.size());
      status = RegEnumValue(key, index, name.data(), &nameLength, &type, data.data(), &dataLength);
    }
    if (status != static_cast<LONG>(ERROR_SUCCESS)) break;
    record.values.push_back({std::string(name.data(), nameLength), type,
                             std::string(reinterpret_cast<const char*>(data.data()), dataLength), false});
  }
  std::vector<std::string> children;
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(name.size());
    if (RegEnumKeyEx(key, index, name.data(), &length) != static_cast<LONG>(ERROR_SUCCESS)) break;
    children.emplace_back(name.data(), length);
  }
  RegCloseKey(key);
  // The path is copied before the record is moved into keys, because the children's paths are
  // built from it.
  std::string path = record.path;
  keys->push_back(std::move(record));
  for (const auto& child : children) {
    status = ReadRegistryTree(computer, path + "\\" + child, keys);
    if (status != static_cast<LONG>(ERROR_SUCCESS)) return status;
  }
  return ERROR_SUCCESS;
}

}  // namespace vardel::site
