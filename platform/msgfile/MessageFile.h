// Message files loaded as data modules and formatted as FormatMessage does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/WinError.h"

namespace platform {

/// A message file loaded as a data module. Only the layer looks inside.
struct MessageModule;
using HMODULE = MessageModule*;

// LoadLibraryEx flags that load a file as data (no code runs).
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
inline constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
inline constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;

// FormatMessage flags.
inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

// Language identifiers with a meaning of their own.
inline constexpr DWORD LANG_NEUTRAL = 0x0000;
inline constexpr DWORD LANG_USER_DEFAULT = 0x0400;
inline constexpr DWORD LANG_SYSTEM_DEFAULT = 0x0800;
/// The language this system's users and system have: English (United States).
inline constexpr DWORD LANG_ENGLISH_US = 0x0409;

/// Loads a message file as a data module: a PE image (its RT_MESSAGETABLE resources) or a
/// raw message-table blob as a message compiler writes it, told apart by their first
/// bytes. fileName is a Windows path as seen from this computer ("C:\...",
/// "\\NAME\ADMIN$\...", "\\NAME\C$\...") or a Linux path; it is mapped onto the site with
/// MapWindowsPath. flags must hold one of the LOAD_LIBRARY_AS_* data flags (code cannot
/// run here: otherwise ERROR_NOT_SUPPORTED). Returns nullptr and sets the last error on
/// failure: ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND for a missing file,
/// ERROR_BAD_NETPATH for an unreachable computer, ERROR_BAD_EXE_FORMAT for a damaged PE
/// image or a file too large to be a message file, ERROR_INVALID_DATA for a damaged
/// message table.
HMODULE LoadLibraryEx(std::string_view fileName, DWORD flags);

/// The same for bytes already in memory (tests, tools).
HMODULE LoadMessageModule(std::span<const std::uint8_t> bytes);

/// Releases a module. False with ERROR_INVALID_HANDLE for nullptr.
bool FreeLibrary(HMODULE module);

/// Where FormatMessage takes its message from: a module (FORMAT_MESSAGE_FROM_HMODULE)
/// or a text (FORMAT_MESSAGE_FROM_STRING); FORMAT_MESSAGE_FROM_SYSTEM needs neither.
struct MessageSource {
  MessageSource(HMODULE m) : module(m) {}
  MessageSource(std::string_view t) : text(t) {}
  MessageSource(const char* t) : text(t) {}
  MessageSource(const std::string& t) : text(t) {}
  HMODULE module = nullptr;
  std::string_view text;
};

/// Formats message messageId of a module (or the text given) into buffer, as Windows'
/// FormatMessage does with an argument array of strings. FORMAT_MESSAGE_FROM_SYSTEM
/// takes the system's English text of a Win32 error (platform/core/SystemMessages.h),
/// after the module's table when FORMAT_MESSAGE_FROM_HMODULE names one too. Returns the length of the result
/// in bytes (UTF-8), or 0 with the last error set:
/// - ERROR_MR_MID_NOT_FOUND (317) when the module has no such message,
/// - ERROR_RESOURCE_TYPE_NOT_FOUND when the module holds no message table,
/// - ERROR_RESOURCE_LANG_NOT_FOUND when languageId names a language the module lacks
///   (0, LANG_USER_DEFAULT and LANG_SYSTEM_DEFAULT choose: neutral, then English (United
///   States), then any English, then the first language present; a raw blob serves every
///   language),
/// - ERROR_INVALID_PARAMETER when an insert refers to an argument not given (Windows would
///   read past the caller's array) or an insert is malformed,
/// - ERROR_INSUFFICIENT_BUFFER when, without FORMAT_MESSAGE_ALLOCATE_BUFFER, the result and
///   its terminating zero do not fit in size bytes.
/// Inserts: %1..%99 with an optional !printf! form (s, S, c, C, d, i, u, x, X, o, e, E, f,
/// g, G with flags, width, precision and '*' taking the next argument; numbers are read
/// from the argument text), %0 ends the message without its line break, %n is a line break
/// (CR LF), %r a bare CR, %t a tab, %b a space, %% a percent sign, and any other character
/// after % stands for itself (%space, %., %!). With FORMAT_MESSAGE_IGNORE_INSERTS every
/// sequence but %0 passes through unchanged. The low byte of flags
/// (FORMAT_MESSAGE_MAX_WIDTH_MASK) chooses line breaks: 0 keeps those of the message, 0xFF
/// turns them into spaces (keeping %n and %r), any other value also breaks lines at that
/// width.
DWORD FormatMessage(DWORD flags, const MessageSource& source, DWORD messageId, DWORD languageId,
                    std::string& buffer, DWORD size = 0,
                    std::span<const std::string> arguments = {});

/// Expands %VAR% in text as computer's environment would: SystemRoot and windir from
/// SOFTWARE\Microsoft\Windows NT\CurrentVersion SystemRoot of its registry (default
/// "C:\WINDOWS"), SystemDrive from its drive, ProgramFiles and CommonProgramFiles from
/// SOFTWARE\Microsoft\Windows\CurrentVersion, anything else from the system environment
/// key SYSTEM\CurrentControlSet\Control\Session Manager\Environment. Names are compared
/// without regard to case; an unknown variable is left as written, as
/// ExpandEnvironmentStrings leaves it.
std::string ExpandComputerEnvironment(std::string_view text, std::string_view computer = {});

/// A message-file registry value (EventMessageFile, CategoryMessageFile,
/// ParameterMessageFile) of computer as site paths: the list is split at ";", blanks
/// around each entry dropped, variables expanded against computer's registry and each
/// path mapped onto computer's folder with MapWindowsPath; entries that map to no file
/// (relative paths, unknown shares) are left out.
std::vector<std::filesystem::path> ResolveMessageFiles(std::string_view value,
                                                       std::string_view computer = {});

/// Reads value (EventMessageFile, CategoryMessageFile or ParameterMessageFile) of source
/// in log of computer (SYSTEM\CurrentControlSet\Services\EventLog\<log>\<source>) and
/// resolves it as above; empty when the key or the value is missing.
std::vector<std::filesystem::path> SourceMessageFiles(std::string_view computer, std::string_view log,
                                                      std::string_view source,
                                                      std::string_view value);

}  // namespace platform
