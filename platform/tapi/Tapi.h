// Telephony lines with the TAPI calls' shape over the data modems of this computer: each
// modem is a serial device that speaks Hayes AT commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/WinError.h"

namespace platform {

// Modems are the subkeys "0000", "0001", ... of the modem class key of the local
// registry; line device d is the subkey numbered d (four digits). Each names its serial
// device in "AttachedTo" (a path such as /dev/ttyS0 or /dev/pts/3) and its name for
// people in "FriendlyName". A modem is a data modem that passes data through and can
// make calls.
inline constexpr std::string_view kModemClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}";

using DWORD_PTR = std::uintptr_t;
using HLINEAPP = std::uintptr_t;
using HLINE = std::uintptr_t;
using HCALL = std::uintptr_t;
using HINSTANCE = void*;

/// Line events are delivered by PumpLineEvents on the thread that pumps.
using LINECALLBACK = void (*)(DWORD hDevice, DWORD dwMessage, DWORD_PTR dwCallbackInstance, DWORD_PTR dwParam1,
                              DWORD_PTR dwParam2, DWORD_PTR dwParam3);

// Results: 0 or a positive request identifier; failures are negative.
inline constexpr LONG LINEERR_ALLOCATED = static_cast<LONG>(0x80000001u);
inline constexpr LONG LINEERR_BADDEVICEID = static_cast<LONG>(0x80000002u);
inline constexpr LONG LINEERR_CALLUNAVAIL = static_cast<LONG>(0x80000005u);
inline constexpr LONG LINEERR_INCOMPATIBLEAPIVERSION = static_cast<LONG>(0x8000000Cu);
inline constexpr LONG LINEERR_INUSE = static_cast<LONG>(0x8000000Fu);
inline constexpr LONG LINEERR_INVALAPPHANDLE = static_cast<LONG>(0x80000014u);
inline constexpr LONG LINEERR_INVALCALLHANDLE = static_cast<LONG>(0x80000018u);
inline constexpr LONG LINEERR_INVALLINEHANDLE = static_cast<LONG>(0x8000002Bu);
inline constexpr LONG LINEERR_INVALPOINTER = static_cast<LONG>(0x80000035u);
inline constexpr LONG LINEERR_NODEVICE = static_cast<LONG>(0x80000043u);
inline constexpr LONG LINEERR_OPERATIONFAILED = static_cast<LONG>(0x80000048u);
inline constexpr LONG LINEERR_RESOURCEUNAVAIL = static_cast<LONG>(0x8000004Bu);
inline constexpr LONG LINEERR_STRUCTURETOOSMALL = static_cast<LONG>(0x8000004Du);

// Messages.
inline constexpr DWORD LINE_CALLSTATE = 2;
inline constexpr DWORD LINE_REPLY = 12;

// Call states (dwParam1 of LINE_CALLSTATE).
inline constexpr DWORD LINECALLSTATE_IDLE = 0x00000001;
inline constexpr DWORD LINECALLSTATE_DIALING = 0x00000010;
inline constexpr DWORD LINECALLSTATE_BUSY = 0x00000040;
inline constexpr DWORD LINECALLSTATE_CONNECTED = 0x00000100;
inline constexpr DWORD LINECALLSTATE_PROCEEDING = 0x00000200;
inline constexpr DWORD LINECALLSTATE_DISCONNECTED = 0x00004000;

// Disconnect modes (dwParam2 of LINE_CALLSTATE DISCONNECTED).
inline constexpr DWORD LINEDISCONNECTMODE_NORMAL = 0x00000001;
inline constexpr DWORD LINEDISCONNECTMODE_UNKNOWN = 0x00000002;
inline constexpr DWORD LINEDISCONNECTMODE_BUSY = 0x00000020;
inline constexpr DWORD LINEDISCONNECTMODE_NOANSWER = 0x00000040;
inline constexpr DWORD LINEDISCONNECTMODE_NODIALTONE = 0x00001000;

inline constexpr DWORD LINEMEDIAMODE_INTERACTIVEVOICE = 0x00000004;
inline constexpr DWORD LINEMEDIAMODE_DATAMODEM = 0x00000010;
inline constexpr DWORD LINEBEARERMODE_VOICE = 0x00000001;
inline constexpr DWORD LINEBEARERMODE_PASSTHROUGH = 0x00000040;
inline constexpr DWORD LINEFEATURE_MAKECALL = 0x00000008;
inline constexpr DWORD LINECALLPRIVILEGE_NONE = 0x00000001;
inline constexpr DWORD LINECALLPRIVILEGE_OWNER = 0x00000004;
inline constexpr DWORD LINEINITIALIZEEXOPTION_USEHIDDENWINDOW = 0x00000001;

inline constexpr DWORD TAPI_VERSION_1_3 = 0x00010003;
inline constexpr DWORD TAPI_VERSION_2_2 = 0x00020002;

struct LINEINITIALIZEEXPARAMS {
  DWORD dwTotalSize = sizeof(LINEINITIALIZEEXPARAMS);
  DWORD dwNeededSize = 0;
  DWORD dwUsedSize = 0;
  DWORD dwOptions = LINEINITIALIZEEXOPTION_USEHIDDENWINDOW;
  DWORD_PTR hEvent = 0;
};

struct LINEEXTENSIONID {
  DWORD dwExtensionID0 = 0, dwExtensionID1 = 0, dwExtensionID2 = 0, dwExtensionID3 = 0;
};

/// The fixed part of LINEDEVCAPS that callers read, followed by the line's name.
struct LINEDEVCAPS {
  DWORD dwTotalSize = sizeof(LINEDEVCAPS);
  DWORD dwNeededSize = 0;
  DWORD dwUsedSize = 0;
  DWORD dwBearerModes = 0;
  DWORD dwMediaModes = 0;
  DWORD dwLineFeatures = 0;
  DWORD dwMaxNumActiveCalls = 0;
  char szLineName[256] = {};
};

struct LINECALLPARAMS {
  DWORD dwTotalSize = sizeof(LINECALLPARAMS);
  DWORD dwBearerMode = LINEBEARERMODE_VOICE;
  DWORD dwMediaMode = LINEMEDIAMODE_DATAMODEM;
};

LONG lineInitializeExA(HLINEAPP* lphLineApp, HINSTANCE hInstance, LINECALLBACK lpfnCallback,
                       const char* lpszFriendlyAppName, DWORD* lpdwNumDevs, DWORD* lpdwAPIVersion,
                       LINEINITIALIZEEXPARAMS* lpLineInitializeExParams);
LONG lineShutdown(HLINEAPP hLineApp);
LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion, DWORD dwAPIHighVersion,
                             DWORD* lpdwAPIVersion, LINEEXTENSIONID* lpExtensionID);
LONG lineGetDevCapsA(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                     LINEDEVCAPS* lpLineDevCaps);
/// Opens the modem's serial device (raw, 8 data bits, no parity) for the line.
LONG lineOpen(HLINEAPP hLineApp, DWORD dwDeviceID, HLINE* lphLine, DWORD dwAPIVersion, DWORD dwExtVersion,
              DWORD_PTR dwCallbackInstance, DWORD dwPrivileges, DWORD dwMediaModes,
              const LINECALLPARAMS* lpCallParams);
LONG lineClose(HLINE hLine);
/// Dials lpszDestAddress ("ATDT" and the digits). Returns a request identifier; its
/// LINE_REPLY follows once the modem took the command. The call then goes DIALING,
/// CONNECTED at "CONNECT", DISCONNECTED at "NO CARRIER", "BUSY", "NO ANSWER",
/// "NO DIALTONE" or "ERROR".
LONG lineMakeCallA(HLINE hLine, HCALL* lphCall, const char* lpszDestAddress, DWORD dwCountryCode,
                   const LINECALLPARAMS* lpCallParams);
/// Hangs up: a call still dialling is ended by a key press, a connected one by the
/// escape sequence with its guard times; then "ATH0". Returns a request identifier;
/// LINE_REPLY follows when the modem has hung up, then LINE_CALLSTATE IDLE.
LONG lineDrop(HCALL hCall, const char* lpsUserUserInfo, DWORD dwSize);
LONG lineDeallocateCall(HCALL hCall);

/// Delivers the line events waiting for the applications of this process to their
/// callbacks, on the calling thread: the turn of a message pump. The number delivered.
int PumpLineEvents();

}  // namespace platform
