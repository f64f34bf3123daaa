// The registry of each computer of the site, with the Win32 registry calls' shape.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/WinError.h"

namespace platform {

/// Key handles are 32-bit values; the predefined roots carry their Windows numbers.
using HKEY = std::uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr DWORD KEY_WOW64_64KEY = 0x0100;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Every call returns a Win32 status (ERROR_SUCCESS = 0). Key and value names are
// compared without regard to case. A handle's rights are checked as Windows does:
// writing through a key opened for reading fails with ERROR_ACCESS_DENIED.

/// Opens hive (HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT) of machine ("\\NAME", "NAME"
/// or empty for the local computer). A computer without a site folder fails with
/// ERROR_BAD_NETPATH, as an unreachable server does.
LONG RegConnectRegistry(std::string_view machine, HKEY hive, HKEY* result);

LONG RegOpenKeyEx(HKEY key, std::string_view subKey, DWORD options, DWORD samDesired, HKEY* result);
LONG RegCreateKeyEx(HKEY key, std::string_view subKey, DWORD samDesired, HKEY* result,
                    DWORD* disposition = nullptr);
LONG RegCloseKey(HKEY key);

/// As RegQueryValueEx: type and data size first (data null), then the data. Text values
/// come back exactly as stored, so a text written with its terminating zero reads with
/// it. A buffer too small fails with ERROR_MORE_DATA and the needed size in *cbData.
LONG RegQueryValueEx(HKEY key, std::string_view valueName, DWORD* type, std::uint8_t* data,
                     DWORD* cbData);
LONG RegSetValueEx(HKEY key, std::string_view valueName, DWORD type,
                   std::span<const std::uint8_t> data);
/// A value for RegSetValuesEx.
struct RegValueWrite {
  std::string_view name;
  DWORD type = REG_SZ;
  std::span<const std::uint8_t> data;
};
/// Writes several values of one key as RegSetValueEx writes each, in one change of the
/// registry: a reader sees all of them or none, and many cost little more than one.
LONG RegSetValuesEx(HKEY key, std::span<const RegValueWrite> values);
LONG RegDeleteValue(HKEY key, std::string_view valueName);
/// Fails with ERROR_ACCESS_DENIED when the key has subkeys, as Windows does.
LONG RegDeleteKey(HKEY key, std::string_view subKey);

/// RegQueryChangeStamp for the registry that the open key belongs to: while two readings
/// give the same number, every lookup through key answers as it did.
LONG RegGetChangeStamp(HKEY key, std::uint64_t* stamp);

/// Subkeys in name order. *cchName holds the buffer size in characters on entry and the
/// name's length (without zero) on success; a short buffer gives ERROR_MORE_DATA.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* cchName);
/// Values in the order they were first written. Data as RegQueryValueEx.
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* type,
                  std::uint8_t* data, DWORD* cbData);

/// A number that changes whenever a key or value of machine's registry changes, written
/// by this process or any other, and when its file is replaced: two equal numbers prove
/// that nothing changed between the calls that gave them, so an answer worked out from
/// the registry may be kept while the number stands. Fails as RegConnectRegistry does.
LONG RegQueryChangeStamp(std::string_view machine, std::uint64_t* stamp);

// Convenience wrappers for the layer's own users (tools, other facilities).

/// A REG_SZ/REG_EXPAND_SZ value without its terminating zero, or a REG_DWORD as decimal
/// text; empty when missing.
std::string RegGetText(std::string_view machine, HKEY hive, std::string_view subKey,
                       std::string_view valueName);
/// Creates the key when missing and writes text with its terminating zero.
LONG RegSetText(std::string_view machine, HKEY hive, std::string_view subKey,
                std::string_view valueName, std::string_view text, DWORD type = REG_SZ);
LONG RegSetDword(std::string_view machine, HKEY hive, std::string_view subKey,
                 std::string_view valueName, DWORD value);
/// A REG_DWORD value, or fallback when missing or of another type.
DWORD RegGetDword(std::string_view machine, HKEY hive, std::string_view subKey,
                  std::string_view valueName, DWORD fallback = 0);

}  // namespace platform
