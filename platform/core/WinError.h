// Win32 status numbers that the system's programs test, and the errno translation.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;

// Each value must equal the Win32 number of its name, because SystemMessageText looks up its texts
// by value and programs test the numbers they get back.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
// ERROR_NOT_ENOUGH_MEMORY and ERROR_OUTOFMEMORY are distinct numbers; only the first has a text in
// SystemMessageText.
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_REM_NOT_LIST = 51;
inline constexpr DWORD ERROR_BAD_NETPATH = 53;
inline constexpr DWORD ERROR_NETWORK_BUSY = 54;
inline constexpr DWORD ERROR_UNEXP_NET_ERR = 59;
inline constexpr DWORD ERROR_BAD_NET_NAME = 67;
// ERROR_FILE_EXISTS and ERROR_ALREADY_EXISTS are different numbers; only ERROR_ALREADY_EXISTS has
// a system text.
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_DISK_FULL = 112;
// ERROR_SEM_TIMEOUT, WAIT_TIMEOUT and ERROR_TIMEOUT are three separate timeout numbers; a caller
// testing one does not catch the others.
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_BAD_PIPE = 230;
inline constexpr DWORD ERROR_PIPE_BUSY = 231;
inline constexpr DWORD ERROR_NO_DATA = 232;
inline constexpr DWORD ERROR_PIPE_NOT_CONNECTED = 233;
inline constexpr DWORD ERROR_MORE_DATA = 234;
// WAIT_TIMEOUT is both a WaitForSingleObject result and an error number, so it must not change
// without both uses agreeing.
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_NOT_OWNER = 288;
// The list is grouped, not sorted by value: this 487 comes before 317, and 1052 follows 1073
// below. Search by name before adding a constant; a duplicate name fails to compile, but a
// duplicate value does not.
inline constexpr DWORD ERROR_INVALID_ADDRESS = 487;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
inline constexpr DWORD ERROR_ARITHMETIC_OVERFLOW = 534;
inline constexpr DWORD ERROR_PIPE_CONNECTED = 535;
inline constexpr DWORD ERROR_PIPE_LISTENING = 536;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_NOACCESS = 998;
inline constexpr DWORD ERROR_BADDB = 1009;
inline constexpr DWORD ERROR_BADKEY = 1010;
inline constexpr DWORD ERROR_CANTOPEN = 1011;
inline constexpr DWORD ERROR_CANTREAD = 1012;
inline constexpr DWORD ERROR_CANTWRITE = 1013;
inline constexpr DWORD ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
inline constexpr DWORD ERROR_SERVICE_NO_THREAD = 1054;
inline constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr DWORD ERROR_INVALID_SERVICE_ACCOUNT = 1057;
inline constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
inline constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr DWORD ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
inline constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
inline constexpr DWORD ERROR_SERVICE_EXISTS = 1073;
inline constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
inline constexpr DWORD ERROR_EVENTLOG_FILE_CORRUPT = 1500;
inline constexpr DWORD ERROR_EVENTLOG_CANT_START = 1501;
inline constexpr DWORD ERROR_LOG_FILE_FULL = 1502;
inline constexpr DWORD ERROR_EVENTLOG_FILE_CHANGED = 1503;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
// 15105 sits among the resource numbers by topic, not by value.
inline constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 15105;
inline constexpr DWORD ERROR_NONE_MAPPED = 1332;
inline constexpr DWORD ERROR_INVALID_SID = 1337;
inline constexpr DWORD ERROR_NO_SUCH_DOMAIN = 1355;
inline constexpr DWORD ERROR_NO_TRUST_SAM_ACCOUNT = 1787;
inline constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;
inline constexpr DWORD RPC_S_INVALID_BOUND = 1734;
inline constexpr DWORD ERROR_NO_LOGON_SERVERS = 1311;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD NERR_ServerNotStarted = 2114;
inline constexpr DWORD NERR_DCNotFound = 2453;
// Directory services and server information.
inline constexpr DWORD ERROR_INVALID_LEVEL = 124;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_INVALID_DOMAIN_ROLE = 1354;
inline constexpr DWORD ERROR_NO_SITENAME = 1919;
inline constexpr DWORD ERROR_NO_BROWSER_SERVERS_FOUND = 6118;
inline constexpr DWORD ERROR_DS_DRA_BAD_NC = 8440;
// The event-log numbers are not in order either; 15002 follows 15029.
inline constexpr DWORD ERROR_EVT_INVALID_QUERY = 15001;
inline constexpr DWORD ERROR_EVT_CHANNEL_NOT_FOUND = 15007;
inline constexpr DWORD ERROR_EVT_MESSAGE_NOT_FOUND = 15027;
inline constexpr DWORD ERROR_EVT_MESSAGE_ID_NOT_FOUND = 15028;
inline constexpr DWORD ERROR_EVT_UNRESOLVED_VALUE_INSERT = 15029;
inline constexpr DWORD ERROR_EVT_PUBLISHER_METADATA_NOT_FOUND = 15002;
inline constexpr DWORD ERROR_EVT_MESSAGE_LOCALE_NOT_FOUND = 15033;

/// Translates an errno value into the Win32 number a Windows program would see.
/// Unknown values map to ERROR_INVALID_FUNCTION.
DWORD Win32FromErrno(int err);

/// A short English name for a Win32 number ("ERROR_FILE_NOT_FOUND"), for reports.
std::string_view Win32ErrorName(DWORD error);

}  // namespace platform
