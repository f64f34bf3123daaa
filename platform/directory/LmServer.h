// Server information calls: the browse list of a domain, a server's information and its
// time of day. Computers are the site's folders; versions and comments come from each
// computer's registry, the clock offset from its host.ini.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/WinError.h"

namespace platform {

inline constexpr DWORD NERR_Success = 0;
inline constexpr DWORD PLATFORM_ID_NT = 500;

// Server-type bits.
inline constexpr DWORD SV_TYPE_WORKSTATION = 0x00000001;
inline constexpr DWORD SV_TYPE_SERVER = 0x00000002;
inline constexpr DWORD SV_TYPE_DOMAIN_CTRL = 0x00000008;
inline constexpr DWORD SV_TYPE_DOMAIN_BAKCTRL = 0x00000010;
inline constexpr DWORD SV_TYPE_TIME_SOURCE = 0x00000020;
inline constexpr DWORD SV_TYPE_DOMAIN_MEMBER = 0x00000100;
inline constexpr DWORD SV_TYPE_NT = 0x00001000;
inline constexpr DWORD SV_TYPE_SERVER_NT = 0x00008000;
inline constexpr DWORD SV_TYPE_ALL = 0xFFFFFFFF;

/// SERVER_INFO_101 (level 100 fills platform_id and name only).
struct ServerInfo101 {
  DWORD platform_id = PLATFORM_ID_NT;
  std::string name;
  DWORD version_major = 0;
  DWORD version_minor = 0;
  DWORD type = 0;
  std::string comment;
};

/// The server-type bits of a reachable computer: workstation, server and NT always; a
/// domain controller (its account carries the server-trust bit) is SV_TYPE_DOMAIN_CTRL
/// when it is its domain's first controller (the PDC) and SV_TYPE_DOMAIN_BAKCTRL
/// otherwise, with SV_TYPE_SERVER_NT and SV_TYPE_TIME_SOURCE; other members of a domain
/// are SV_TYPE_DOMAIN_MEMBER; a ProductName containing "Server" adds SV_TYPE_SERVER_NT.
DWORD ServerTypeOf(std::string_view computer);

/// As NetServerEnum at level 100 or 101: the computers of the site that belong to
/// domain (empty: the domain of serverName, the computer asked) and whose type has any
/// of serverType's bits, in name order. ERROR_INVALID_LEVEL, ERROR_BAD_NETPATH (server
/// unreachable), ERROR_NO_BROWSER_SERVERS_FOUND (no such computer in that domain).
DWORD NetServerEnum(std::string_view serverName, DWORD level, std::vector<ServerInfo101>* servers,
                    DWORD serverType, std::string_view domain);

/// As NetServerGetInfo at level 100 or 101: version from CurrentVersion ("5.2") and
/// comment from srvcomment of LanmanServer\Parameters in the computer's registry.
DWORD NetServerGetInfo(std::string_view serverName, DWORD level, ServerInfo101* info);

/// TIME_OF_DAY_INFO. Hours, minutes, seconds and the date are UTC; timezone is the
/// server's offset in minutes west of UTC (-1 when it has none).
struct TimeOfDayInfo {
  DWORD tod_elapsedt = 0;  // seconds since 1970-01-01 UTC
  DWORD tod_msecs = 0;     // milliseconds since an arbitrary point
  DWORD tod_hours = 0;
  DWORD tod_mins = 0;
  DWORD tod_secs = 0;
  DWORD tod_hunds = 0;
  LONG tod_timezone = -1;
  DWORD tod_tinterval = 310;  // clock tick, in 0.0001 s
  DWORD tod_day = 0;
  DWORD tod_month = 0;
  DWORD tod_year = 0;
  DWORD tod_weekday = 0;   // 0 = Sunday
};

/// As NetRemoteTOD: this machine's clock plus the server's ClockOffset (whole seconds,
/// may be negative) from its host.ini; its time zone is the Bias of
/// SYSTEM\CurrentControlSet\Control\TimeZoneInformation in its registry.
/// ERROR_BAD_NETPATH for an unreachable server, ERROR_INVALID_DATA when ClockOffset is
/// not a whole number.
DWORD NetRemoteTOD(std::string_view serverName, TimeOfDayInfo* info);

}  // namespace platform
