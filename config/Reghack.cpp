// Registry access through the platform's registry calls.
#include "config/Reghack.h"

#include <algorithm>
#include <cstring>

#include "platform/sysinfo/SysInfo.h"

namespace vardel {

using namespace platform;

namespace {

constexpr LONG kSuccess = static_cast<LONG>(ERROR_SUCCESS);
constexpr LONG kMoreData = static_cast<LONG>(ERROR_MORE_DATA);
constexpr LONG kNoMoreItems = static_cast<LONG>(ERROR_NO_MORE_ITEMS);
// Both the enumeration arrays' first size and their growth step.
constexpr std::size_t kFirstArraySize = 201;
constexpr std::size_t kArrayGrowth = 201;
// The first name buffer for enumerations; kLongestName is the size used for the retry when the
// registry reports more data.
constexpr DWORD kNameBuffer = 256;
constexpr DWORD kLongestName = 16384;

// Closes a key this class opened for one call.
class ScopedKey {
 public:
  // Holds a key opened for the length of one call and closes it on every exit path, including a
  // TypeMismatch thrown while writing; copying is deleted so each handle is closed once.
  ScopedKey() = default;
  ~ScopedKey() {
    if (key_ != 0) RegCloseKey(key_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = 0;
};

// Returns the opened handle for the caller to close, or 0 when the open fails.
HKEY OpenWith(std::string_view subKey, HKEY root, DWORD rights) {
  HKEY key = 0;
  if (RegOpenKeyEx(root, subKey, 0, rights, &key) != kSuccess) return 0;
  return key;
}

// The key is created or opened and then closed at once, so callers get only 1 or 0 and never the
// handle or the registry's status.
LONG CreateWith(std::string_view subKey, HKEY root, DWORD rights) {
  HKEY key = 0;
  if (RegCreateKeyEx(root, subKey, rights, &key) != kSuccess) return 0;
  RegCloseKey(key);
  return 1;
}

// Grows in whole steps until index fits; for example, index 201 in an array of 201 makes it 402.
void GrowToHold(std::vector<std::string>& array, std::size_t index) {
  while (index >= array.size()) array.resize(array.size() + kArrayGrowth);
}

}  // namespace

LONG Reghack::CreateNewRemoteKey(std::string_view sNewKeyName, HKEY RemoteKeyHandle) {
  return CreateWith(sNewKeyName, RemoteKeyHandle, KEY_MODIFY);
}

LONG Reghack::CreateNewKey(std::string_view sNewKeyName, HKEY lPredefinedKey) {
  return CreateWith(sNewKeyName, lPredefinedKey, KEY_CREATE_SUB_KEY);
}

void Reghack::SetKeyValueHKCR(std::string_view sKeyName, std::string_view sValueName,
                              const RegValue& vValueSetting, LONG lValueType) {
  SetRemoteKeyValue(sKeyName, sValueName, vValueSetting, lValueType, HKEY_CLASSES_ROOT);
}

void Reghack::SetKeyValue(std::string_view sKeyName, std::string_view sValueName,
                          const RegValue& vValueSetting, LONG lValueType) {
  SetRemoteKeyValue(sKeyName, sValueName, vValueSetting, lValueType, HKEY_LOCAL_MACHINE);
}

// The write's own status is dropped, so 1 means only that the key opened with write rights.
LONG Reghack::SetRemoteKeyValue(std::string_view sKeyName, std::string_view sValueName,
                                const RegValue& vValueSetting, LONG lValueType, HKEY RemoteKey) {
  ScopedKey key;
  if (RegOpenKeyEx(RemoteKey, sKeyName, 0, KEY_WRITE, key.out()) != kSuccess) return 0;
  SetValueEx(key.get(), sValueName, lValueType, vValueSetting);
  return 1;
}

LONG Reghack::SetValueEx(HKEY hKey, std::string_view sValueName, LONG lType, const RegValue& vValue) {
  // The zero byte is appended so that the stored size counts the terminator. A number given for a
  // text value is stored as its signed decimal text.
  if (lType == static_cast<LONG>(REG_SZ)) {
    std::string text = vValue.Text();
    text.push_back('\0');
    return RegSetValueEx(hKey, sValueName, REG_SZ,
                         {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  // Number() may throw TypeMismatch before anything is written. The four bytes are laid out least
  // significant first.
  if (lType == static_cast<LONG>(REG_DWORD)) {
    auto number = static_cast<std::uint32_t>(vValue.Number());
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                             static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
    return RegSetValueEx(hKey, sValueName, REG_DWORD, bytes);
  }
  return 0;
}

// A missing value leaves value default-constructed, which holds an empty text, so both a failed
// open and a failed query give "".
std::string Reghack::GetRemoteKeyValue(std::string_view KeyName, std::string_view KeyValue,
                                       HKEY RemoteHandle) {
  ScopedKey key;
  if (RegOpenKeyEx(RemoteHandle, KeyName, 0, KEY_READ, key.out()) != kSuccess) return {};
  RegValue value;
  QueryValueEx(key.get(), KeyValue, value);
  return value.Text();
}

std::string Reghack::GetKeyValueHKCR(std::string_view KeyName, std::string_view KeyValue) {
  return GetRemoteKeyValue(KeyName, KeyValue, HKEY_CLASSES_ROOT);
}

// Reads the 64-bit registry view of HKEY_LOCAL_MACHINE through KEY_READ_64.
std::string Reghack::GetKeyValue64(std::string_view KeyName, std::string_view KeyValue) {
  ScopedKey key;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, KeyName, 0, KEY_READ_64, key.out()) != kSuccess) return {};
  RegValue value;
  QueryValueEx(key.get(), KeyValue, value);
  return value.Text();
}

std::string Reghack::GetKeyValue(std::string_view KeyName, std::string_view KeyValue) {
  return GetRemoteKeyValue(KeyName, KeyValue, HKEY_LOCAL_MACHINE);
}

// The first query passes no buffer and learns only the type and the byte size. The second query
// reads into a buffer of that size, which is then cut to the size the registry reports, terminator
// included.
LONG Reghack::QueryValueEx(HKEY lhKey, std::string_view szValueName, RegValue& vValue) {
  DWORD type = 0;
  DWORD size = 0;
  LONG status = RegQueryValueEx(lhKey, szValueName, &type, nullptr, &size);
  if (status != kSuccess) return status;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::string text(size, '\0');
    status = RegQueryValueEx(lhKey, szValueName, &type, reinterpret_cast<std::uint8_t*>(text.data()), &size);
    if (status == kSuccess) {
      text.resize(size);
      vValue = RegValue(std::move(text));
    } else {
      // A failed second read replaces vValue with an empty text rather than leaving the caller's
      // earlier value.
      vValue = RegValue();
    }
    return status;
  }
  if (type == REG_DWORD) {
    std::uint8_t bytes[4] = {};
    DWORD length = sizeof bytes;
    status = RegQueryValueEx(lhKey, szValueName, &type, bytes, &length);
    if (status == kSuccess) {
      // bytes[3] is widened before the shift by 24, because the promoted int would otherwise
      // overflow into its sign bit for bytes of 0x80 and above.
      std::uint32_t number = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
      vValue = RegValue(static_cast<std::int32_t>(number));
    }
    return status;
  }
  // Binary and other types leave vValue as it was.
  return -1;
}

HKEY Reghack::OpenKey(std::string_view OpenSubKey, HKEY RegBranch) {
  return OpenWith(OpenSubKey, RegBranch, KEY_MODIFY);
}

HKEY Reghack::OpenKeyForWriting(std::string_view OpenSubKey, HKEY RegBranch) {
  return OpenWith(OpenSubKey, RegBranch, KEY_WRITE);
}

HKEY Reghack::OpenKeyForReading(std::string_view OpenSubKey, HKEY RegBranch) {
  return OpenWith(OpenSubKey, RegBranch, KEY_QUERY_VALUE);
}

std::string Reghack::WinDirectory() {
  char buffer[144] = {};
  // A result of 0 is a failure, and one at least the buffer's size is the size the path needs, so
  // both give an empty text rather than a cut path.
  UINT length = GetWindowsDirectory(buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return {};
  return std::string(buffer, length);
}

std::int16_t Reghack::DeleteKey(std::string_view SubKeyName, HKEY lPredefinedKey) {
  return RegDeleteKey(lPredefinedKey, SubKeyName) == kSuccess ? 1 : 0;
}

std::int16_t Reghack::DeleteRemoteKeyValue(std::string_view SubKeyName, std::string_view SubKeyValue,
                                           HKEY RemoteKey) {
  ScopedKey key;
  if (RegOpenKeyEx(RemoteKey, SubKeyName, 0, KEY_MODIFY, key.out()) != kSuccess) return 0;
  return RegDeleteValue(key.get(), SubKeyValue) == kSuccess ? 1 : 0;
}

std::int16_t Reghack::DeleteKeyValue(std::string_view SubKeyName, std::string_view SubKeyValue) {
  return DeleteRemoteKeyValue(SubKeyName, SubKeyValue, HKEY_LOCAL_MACHINE);
}

// Meant for the texts that GetKeyValue returns with their terminating zero; it removes whatever
// the last character is.
std::string Reghack::DeNullString(std::string_view InString) {
  if (InString.empty()) return {};
  return std::string(InString.substr(0, InString.size() - 1));
}

std::string Reghack::FindCompName() {
  char buffer[50] = {};
  DWORD size = sizeof buffer;
  // On success size holds the name's length without its terminating zero.
  if (!GetComputerName(buffer, &size)) return {};
  return std::string(buffer, size);
}

HKEY Reghack::OpenRemoteReg(std::string& ServerName, HKEY Hive) {
  // The prefix is written into the caller's text, so a second call with the same variable does not
  // add it again. Any name that already starts with one backslash is left alone.
  if (ServerName.empty() || ServerName.front() != '\\') ServerName.insert(0, "\\\\");
  HKEY handle = 0;
  if (RegConnectRegistry(ServerName, Hive, &handle) != kSuccess) return 0;
  return handle;
}

HKEY Reghack::OpenRemoteReg(std::string& ServerName) {
  return OpenRemoteReg(ServerName, HKEY_LOCAL_MACHINE);
}

void Reghack::CloseKeyHandle(HKEY hKey) { RegCloseKey(hKey); }

void Reghack::EnumSubkeys(std::vector<std::string>& StringArray, LONG& Numkeys, HKEY hKey) {
  // Earlier contents are discarded and 201 empty entries are set before the first read.
  StringArray.assign(kFirstArraySize, std::string());
  std::vector<char> name(kNameBuffer);
  DWORD length = kNameBuffer;
  for (DWORD index = 0;; ++index) {
    // The slot is made before the read, so the array always has room for index.
    GrowToHold(StringArray, index);
    LONG status = RegEnumKeyEx(hKey, index, name.data(), &length);
    if (status == kMoreData) {
      // The buffer of 255 misses a name of 255 characters; the name is read whole
      // rather than stored from a stale buffer.
      std::vector<char> large(kLongestName);
      length = kLongestName;
      status = RegEnumKeyEx(hKey, index, large.data(), &length);
      if (status == kSuccess) {
        StringArray[index].assign(large.data(), length);
        length = kNameBuffer - 1;
        continue;
      }
    }
    // The first index with no key is the count; for example, three subkeys end at index 3.
    if (status == kNoMoreItems) {
      Numkeys = static_cast<LONG>(index);
      return;
    }
    if (status != kSuccess) {
      // Any other error reports no keys, although the array may still hold the names already read.
      Numkeys = 0;
      return;
    }
    StringArray[index].assign(name.data(), length);
    // RegEnumKeyEx wrote the name's length into length, so the buffer size must be restored before
    // the next call.
    length = kNameBuffer - 1;
  }
}

void Reghack::EnumSubValues(std::vector<std::string>& ValueNameArray,
                            std::vector<std::string>& ValueDataArray, LONG& NumValues, HKEY hKey) {
  // stored counts only the text values, so array positions need not match the registry's own value
  // indexes.
  ValueNameArray.assign(kFirstArraySize, std::string());
  ValueDataArray.assign(kFirstArraySize, std::string());
  std::vector<char> name(kNameBuffer);
  std::vector<std::uint8_t> data(kNameBuffer);
  std::size_t stored = 0;
  for (DWORD index = 0;; ++index) {
    // The name buffer and its length go back to the small size on each pass, but the data buffer
    // keeps any size it has grown to.
    name.resize(kNameBuffer);
    DWORD nameLength = kNameBuffer - 1;
    DWORD dataLength = static_cast<DWORD>(data.size());
    DWORD type = 0;
    LONG status = RegEnumValue(hKey, index, name.data(), &nameLength, &type, data.data(), &dataLength);
    if (status == kMoreData) {
      // A name or a text longer than the buffers is read whole rather than lost.
      name.resize(kLongestName);
      // The data buffer takes the larger of the reported size and double its size; for example,
      // 256 bytes and a value of 1000 give 1000.
      data.resize(std::max<std::size_t>(dataLength, data.size() * 2));
      // Up to eight retries while the registry still reports more data; after that the status
      // falls through and the error branch reports no values.
      for (int attempt = 0; status == kMoreData && attempt < 8; ++attempt) {
        nameLength = kLongestName;
        DWORD needed = static_cast<DWORD>(data.size());
        status = RegEnumValue(hKey, index, name.data(), &nameLength, &type, data.data(), &needed);
        dataLength = needed;
        if (status == kMoreData) data.resize(std::max<std::size_t>(needed, data.size() * 2));
      }
    }
    if (status == kNoMoreItems) break;
    if (status != kSuccess) {
      NumValues = 0;
      return;
    }
    // Values that are not text are skipped before any slot is taken, so they leave no gaps.
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    GrowToHold(ValueNameArray, stored);
    GrowToHold(ValueDataArray, stored);
    ValueNameArray[stored].assign(name.data(), nameLength);
    ValueDataArray[stored].assign(reinterpret_cast<const char*>(data.data()), dataLength);
    ++stored;
  }
  NumValues = static_cast<LONG>(stored);
}

}  // namespace vardel
