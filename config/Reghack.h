// The registry access class of the configuration program, the service and both engines:
// stateless, local or remote, texts and 32-bit numbers only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/RegValue.h"
#include "platform/registry/Registry.h"

namespace vardel {

using platform::DWORD;
using platform::HKEY;
using platform::LONG;

/// One class serves the four programs. The configuration program uses every member but
/// OpenKeyForReading, which only the scanning engine uses; OpenKeyForWriting serves the
/// configuration program's settings writes, whose failures it must learn of, and the
/// statistics key that the scanning engine and the service keep open for their stamps. The
/// service, the scanning engine and the notification engine call OpenRemoteReg with the
/// server name alone (HKEY_LOCAL_MACHINE), the configuration program with a root too.
/// Each program calls only the members of its own list.
///
/// Every member opens what it needs and closes it again, except those that return a key
/// handle, which the caller closes with CloseKeyHandle. Registry failures come back in
/// the results (0, an empty text, a status) and never as exceptions; the one exception
/// is TypeMismatch, when a value to be stored with type 4 is a text that is no number.
class Reghack {
 public:
  /// Rights for keys opened to be modified or deleted: query, set, create subkey,
  /// enumerate, notify, create link.
  static constexpr DWORD KEY_MODIFY = 0x3F;
  static constexpr DWORD KEY_READ_64 = platform::KEY_READ | platform::KEY_WOW64_64KEY;

  /// Creates (or opens) sNewKeyName below the root with KEY_MODIFY and closes it.
  /// 1 when created or opened, 0 on failure.
  LONG CreateNewRemoteKey(std::string_view sNewKeyName, HKEY RemoteKeyHandle);
  /// As CreateNewRemoteKey, with the create-subkey right only.
  LONG CreateNewKey(std::string_view sNewKeyName, HKEY lPredefinedKey);

  /// Writes a value into an existing key below HKEY_CLASSES_ROOT; a missing key or a
  /// failed write leaves the value unwritten without a report.
  void SetKeyValueHKCR(std::string_view sKeyName, std::string_view sValueName,
                       const RegValue& vValueSetting, LONG lValueType);
  /// The same below HKEY_LOCAL_MACHINE. The key is never created.
  void SetKeyValue(std::string_view sKeyName, std::string_view sValueName,
                   const RegValue& vValueSetting, LONG lValueType);
  /// The same below the given root. 1 when the key opened (whatever the write gave), 0
  /// when it did not.
  LONG SetRemoteKeyValue(std::string_view sKeyName, std::string_view sValueName,
                         const RegValue& vValueSetting, LONG lValueType, HKEY RemoteKey);
  /// Type 1: the text and one zero byte; type 4: a 32-bit number. Any other type writes
  /// nothing and returns 0. Otherwise the registry's status.
  LONG SetValueEx(HKEY hKey, std::string_view sValueName, LONG lType, const RegValue& vValue);

  /// A value below the root as text: a REG_SZ/REG_EXPAND_SZ with its terminating zero
  /// still at its end, a REG_DWORD as signed decimal text; empty when the key or value
  /// is missing or of another type.
  std::string GetRemoteKeyValue(std::string_view KeyName, std::string_view KeyValue,
                                HKEY RemoteHandle);
  std::string GetKeyValueHKCR(std::string_view KeyName, std::string_view KeyValue);
  std::string GetKeyValue64(std::string_view KeyName, std::string_view KeyValue);
  std::string GetKeyValue(std::string_view KeyName, std::string_view KeyValue);

  /// Reads a value of an open key. 0 on success with vValue the text (terminating zero
  /// included) or the number; the registry's status on failure (vValue unchanged when
  /// the value is missing, emptied when a text read fails); -1 for a type other than
  /// 1, 2 and 4 (vValue unchanged).
  LONG QueryValueEx(HKEY lhKey, std::string_view szValueName, RegValue& vValue);

  /// Open keys for the caller; 0 on failure. None of them creates the key; an empty
  /// OpenSubKey opens the root itself.
  HKEY OpenKey(std::string_view OpenSubKey, HKEY RegBranch);
  HKEY OpenKeyForWriting(std::string_view OpenSubKey, HKEY RegBranch);
  HKEY OpenKeyForReading(std::string_view OpenSubKey, HKEY RegBranch);

  /// The Windows folder ("C:\WINDOWS"); empty on failure.
  std::string WinDirectory();

  /// 1 when the key (which must have no subkeys) was deleted, 0 otherwise.
  std::int16_t DeleteKey(std::string_view SubKeyName, HKEY lPredefinedKey);
  std::int16_t DeleteRemoteKeyValue(std::string_view SubKeyName, std::string_view SubKeyValue,
                                    HKEY RemoteKey);
  std::int16_t DeleteKeyValue(std::string_view SubKeyName, std::string_view SubKeyValue);

  /// The text without its last character; an empty text comes back unchanged.
  static std::string DeNullString(std::string_view InString);

  /// The local computer's name; empty on failure.
  std::string FindCompName();

  /// Connects to Hive of ServerName's registry; a name that does not begin with "\"
  /// gets "\\" put in front of it in the caller's text. 0 on failure.
  HKEY OpenRemoteReg(std::string& ServerName, HKEY Hive);
  /// The service's and the engines' form: always HKEY_LOCAL_MACHINE.
  HKEY OpenRemoteReg(std::string& ServerName);

  void CloseKeyHandle(HKEY hKey);

  /// The text values (types 1 and 2) of an open key: names and data (data as read,
  /// terminating zero included) at indexes 0 to NumValues - 1. The arrays hold at least
  /// 201 entries and grow by 201. An enumeration error sets NumValues to 0.
  void EnumSubValues(std::vector<std::string>& ValueNameArray,
                     std::vector<std::string>& ValueDataArray, LONG& NumValues, HKEY hKey);
  /// The subkey names of an open key at indexes 0 to Numkeys - 1; the array holds at
  /// least 201 entries and grows by 201. An enumeration error sets Numkeys to 0.
  void EnumSubkeys(std::vector<std::string>& StringArray, LONG& Numkeys, HKEY hKey);
};

}  // namespace vardel
