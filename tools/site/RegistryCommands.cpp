// vardel-site reg: get, set, delete, import and export registry values of a computer.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/registry/Registry.h"
#include "tools/site/Commands.h"
#include "tools/site/RegFile.h"

namespace vardel::site {

using namespace platform;

namespace {

// ERROR_SUCCESS as the LONG that the registry calls return, so statuses compare with it without a
// cast at each use.
constexpr LONG kSuccess = static_cast<LONG>(ERROR_SUCCESS);

// On the command line "@" names the key's default value, which the registry calls take as the
// empty name; any other text is used as given.
std::string ValueName(const std::string& given) { return given == "@" ? std::string() : given; }

// Turns a Win32 status into its symbolic name for messages; the status goes back to DWORD because
// that is what Win32ErrorName takes.
std::string StatusText(LONG status) { return std::string(Win32ErrorName(static_cast<DWORD>(status))); }

// Opens KEY ("HKLM\...") of computer; the status on failure.
LONG OpenFull(Invocation& call, const std::string& computer, const std::string& full, bool create, HKEY* key) {
  // Splits the root from the path, connects to that root of computer, then opens the key below it
  // or, with create, creates it, with full access. The connected root is closed after the open
  // whether or not it succeeded, so only *key, set on success, is left for the caller to close.
  HKEY hive = 0;
  std::string sub;
  // A path whose root SplitRootPath does not know fails before any connection is made.
  if (!SplitRootPath(full, &hive, &sub)) return ERROR_BAD_PATHNAME;
  HKEY root = 0;
  LONG status = RegConnectRegistry(computer, hive, &root);
  if (status != kSuccess) return status;
  status = create ? RegCreateKeyEx(root, sub, KEY_ALL_ACCESS, key) : RegOpenKeyEx(root, sub, 0, KEY_ALL_ACCESS, key);
  RegCloseKey(root);
  return status;
}

int Get(Invocation& call) {
  HKEY key = 0;
  LONG status = OpenFull(call, call.args[0], call.args[1], false, &key);
  if (status != kSuccess) return Fail(call, call.args[1] + ": " + StatusText(status));
  // Without a third argument the key's default value is read.
  std::string name = call.args.size() > 2 ? ValueName(call.args[2]) : std::string();
  DWORD type = 0, size = 0;
  // The first query passes no buffer and only learns the type and byte size; data is sized from it
  // and filled by the second query, which runs only when the first succeeded.
  status = RegQueryValueEx(key, name, &type, nullptr, &size);
  std::string data(size, '\0');
  if (status == kSuccess)
    status = RegQueryValueEx(key, name, &type, reinterpret_cast<std::uint8_t*>(data.data()), &size);
  RegCloseKey(key);
  if (status != kSuccess) return Fail(call, "value \"" + name + "\" of " + call.args[1] + ": " + StatusText(status));
  // The second query sets size to the bytes it wrote, so data keeps only those.
  data.resize(size);
  // Texts are stored with their terminating zero, which is dropped before printing, e.g. "abc\0"
  // prints abc.
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && !data.empty() && data.back() == '\0') data.pop_back();
  // A DWORD prints in decimal only when exactly 4 bytes came back; any other type or size falls
  // through to the hex dump, e.g. bytes 01 ff print as 01,ff.
  if (type == REG_DWORD && data.size() == 4) {
    std::uint32_t number = 0;
    std::memcpy(&number, data.data(), 4);
    call.out << number << "\n";
  } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
    call.out << data << "\n";
  } else {
    for (std::size_t i = 0; i < data.size(); ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(data[i]));
      call.out << (i ? "," : "") << hex;
    }
    call.out << "\n";
  }
  return 0;
}

// Turns the set command's DATA into a registry type and the bytes to store; false when the type
// name is unknown or the text does not fit it. Type names match without regard to case, and texts
// get a terminating zero appended, the form the registry stores.
bool ParseTypedData(const std::string& typeName, const std::string& text, DWORD* type, std::string* data) {
  if (EqualsNoCase(typeName, "REG_SZ") || EqualsNoCase(typeName, "REG_EXPAND_SZ")) {
    *type = EqualsNoCase(typeName, "REG_SZ") ? REG_SZ : REG_EXPAND_SZ;
    *data = text + std::string(1, '\0');
    return true;
  }
  if (EqualsNoCase(typeName, "REG_DWORD")) {
    std::string_view digits = Trim(text);
    if (digits.empty()) return false;
    char* end = nullptr;
    errno = 0;
    std::string copy(digits);
    // Base 0 takes decimal, 0x hex and leading-0 octal. Trailing characters, overflow, and values
    // outside INT32_MIN..UINT32_MAX are refused; negatives wrap into the unsigned 32 bits, so -1
    // is stored as 0xffffffff.
    long long number = std::strtoll(copy.c_str(), &end, 0);
    if (errno || *end || number < INT32_MIN || number > static_cast<long long>(UINT32_MAX)) return false;
    auto value = static_cast<std::uint32_t>(number);
    *type = REG_DWORD;
    // The 4 bytes are copied in the host's byte order.
    data->assign(reinterpret_cast<const char*>(&value), 4);
    return true;
  }
  if (EqualsNoCase(typeName, "REG_BINARY")) {
    // The hex bytes are parsed by wrapping them in a one-value .reg text, so "01,02" reads exactly
    // as a hex: line of an imported file would; any parser problem refuses the data.
    RegFileDocument parsed = ParseRegFile(std::string(kRegFileHeader) + "\n[HKLM\\x]\n\"v\"=hex:" + text + "\n");
    if (!parsed.problems.empty() || parsed.keys.empty() || parsed.keys[0].values.empty()) return false;
    *type = REG_BINARY;
    *data = parsed.keys[0].values[0].data;
    return true;
  }
  return false;
}

// The data is checked before the key is opened, so bad data never creates the key.
int Set(Invocation& call) {
  DWORD type = 0;
  std::string data;
  std::string typeName = call.Option("--type", "REG_SZ");
  if (!ParseTypedData(typeName, call.args[3], &type, &data))
    return Fail(call, "\"" + call.args[3] + "\" is no " + typeName + " data (types: REG_SZ, REG_EXPAND_SZ, "
                      "REG_DWORD, REG_BINARY as hex bytes 01,02,...)");
  HKEY key = 0;
  // With create set, a missing key and its missing parents are made.
  LONG status = OpenFull(call, call.args[0], call.args[1], true, &key);
  if (status != kSuccess) return Fail(call, call.args[1] + ": " + StatusText(status));
  status = RegSetValueEx(key, ValueName(call.args[2]), type,
                         {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  RegCloseKey(key);
  if (status != kSuccess) return Fail(call, "cannot write \"" + call.args[2] + "\": " + StatusText(status));
  return 0;
}

int Delete(Invocation& call) {
  // Three arguments name a value to delete; two name a key, which is removed with everything below
  // it.
  if (call.args.size() == 3) {
    HKEY key = 0;
    LONG status = OpenFull(call, call.args[0], call.args[1], false, &key);
    if (status == kSuccess) {
      status = RegDeleteValue(key, ValueName(call.args[2]));
      RegCloseKey(key);
    }
    if (status != kSuccess) return Fail(call, "cannot delete \"" + call.args[2] + "\": " + StatusText(status));
    return 0;
  }
  HKEY hive = 0;
  std::string sub;
  // An empty path below the root is refused, so the tree deletion is never aimed at a whole root
  // such as HKLM.
  if (!SplitRootPath(call.args[1], &hive, &sub) || sub.empty())
    return Fail(call, "\"" + call.args[1] + "\" names no key below a root");
  HKEY root = 0;
  LONG status = RegConnectRegistry(call.args[0], hive, &root);
  if (status == kSuccess) {
    status = DeleteRegistryTree(root, sub);
    RegCloseKey(root);
  }
  if (status != kSuccess) return Fail(call, "cannot delete " + call.args[1] + ": " + StatusText(status));
  return 0;
}

int Import(Invocation& call) {
  std::ifstream in(call.args[1], std::ios::binary);
  if (!in) return Fail(call, "cannot read " + call.args[1]);
  // The whole file is read as bytes; DecodeRegFileBytes chooses UTF-16LE or UTF-8 from them.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  RegFileDocument document =
      ParseRegFile(DecodeRegFileBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
  // No keys but at least one problem means there is nothing to apply, e.g. a missing header; the
  // problems are still printed before exiting with 1.
  bool refused = document.keys.empty() && !document.problems.empty();
  for (const auto& problem : document.problems)
    call.err << call.args[1] << ":" << problem.line << ": " << problem.message << " (skipped)\n";
  if (refused) return 1;
  // The computer is checked only after parsing, so problems in the file are reported even for an
  // unknown computer.
  if (!FindComputer(call.args[0])) return Fail(call, "no computer " + call.args[0] + " on this site");
  auto problems = ApplyRegFile(call.args[0], document);
  for (const auto& problem : problems) call.err << "vardel-site: " << problem.message << "\n";
  // Exits 1 when any line was skipped or any value refused, even though the rest was applied.
  return document.problems.empty() && problems.empty() ? 0 : 1;
}

int Export(Invocation& call) {
  std::vector<RegFileKey> keys;
  LONG status = ReadRegistryTree(call.args[0], call.args[1], &keys);
  if (status != kSuccess) return Fail(call, call.args[1] + ": " + StatusText(status));
  std::string text = FormatRegFile(keys);
  // Without FILE the text goes to standard output as it is, with no UTF-16 encoding.
  if (call.args.size() < 3) {
    call.out << text;
    return 0;
  }
  std::ofstream out(call.args[2], std::ios::binary | std::ios::trunc);
  // UTF-16LE with its byte-order mark unless --utf8 was given.
  out << EncodeRegFileBytes(text, !call.Has("--utf8"));
  // The flush check also catches a file that could not be opened, since a failed open leaves the
  // stream failed.
  if (!out.flush()) return Fail(call, "cannot write " + call.args[2]);
  return 0;
}

// Each entry holds verb, usage, summary, the options that take no value, and the least and most
// positional arguments; main checks the counts before run is called. --utf8 is listed as a flag so
// main does not take the next word as its value.
constexpr Command kCommands[] = {
    {"get", "COMPUTER KEY [VALUE]", "prints a value (texts without their zero, numbers in decimal); @ or no "
     "VALUE is the key's default value", "", 2, 3, Get},
    {"set", "COMPUTER KEY VALUE DATA [--type REG_SZ|REG_EXPAND_SZ|REG_DWORD|REG_BINARY]",
     "writes a value, creating the key", "", 4, 4, Set},
    {"delete", "COMPUTER KEY [VALUE]", "deletes a value, or the key with everything below it", "", 2, 3, Delete},
    {"import", "COMPUTER FILE.reg", "applies a Registry Editor file (UTF-16LE or UTF-8); bad lines are reported "
     "and skipped", "", 2, 2, Import},
    {"export", "COMPUTER KEY [FILE.reg] [--utf8]", "writes the key and its subkeys as a Registry Editor file "
     "(UTF-16LE unless --utf8; standard output as UTF-8)", "--utf8", 2, 3, Export},
};

constexpr Topic kTopic{"reg", "registry values of a computer; KEY begins with HKLM or HKCR", kCommands};

}  // namespace

const Topic& RegistryTopic() { return kTopic; }

}  // namespace vardel::site
