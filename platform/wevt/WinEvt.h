// The Windows Event Log API (the Vista-era calls) over the site's computers: a channel is
// served from hosts/<NAME>/logs/<Log>.evtx when that file exists, otherwise from the
// classic <Log>.evt, whose records are rendered as Windows renders a classic record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/WinError.h"

namespace platform {

/// Handles are nonzero 32-bit numbers; 0 is no handle. Every call that fails sets the
/// thread's last error (platform/core/LastError.h).
using EVT_HANDLE = std::uint32_t;

// EvtQuery flags.
inline constexpr DWORD EvtQueryChannelPath = 0x1;
inline constexpr DWORD EvtQueryFilePath = 0x2;
inline constexpr DWORD EvtQueryForwardDirection = 0x100;
inline constexpr DWORD EvtQueryReverseDirection = 0x200;
inline constexpr DWORD EvtQueryTolerateQueryErrors = 0x1000;

// EvtSeek flags.
inline constexpr DWORD EvtSeekRelativeToFirst = 1;
inline constexpr DWORD EvtSeekRelativeToLast = 2;
inline constexpr DWORD EvtSeekRelativeToCurrent = 3;
inline constexpr DWORD EvtSeekRelativeToBookmark = 4;
inline constexpr DWORD EvtSeekStrict = 0x10000;

// EvtCreateRenderContext flags.
inline constexpr DWORD EvtRenderContextValues = 0;
inline constexpr DWORD EvtRenderContextSystem = 1;
inline constexpr DWORD EvtRenderContextUser = 2;

// EvtRender flags.
inline constexpr DWORD EvtRenderEventValues = 0;
inline constexpr DWORD EvtRenderEventXml = 1;

// EvtOpenLog flags.
inline constexpr DWORD EvtOpenChannelPath = 0x1;
inline constexpr DWORD EvtOpenFilePath = 0x2;

// EvtGetLogInfo properties.
inline constexpr DWORD EvtLogCreationTime = 0;
inline constexpr DWORD EvtLogLastAccessTime = 1;
inline constexpr DWORD EvtLogLastWriteTime = 2;
inline constexpr DWORD EvtLogFileSize = 3;
inline constexpr DWORD EvtLogAttributes = 4;
inline constexpr DWORD EvtLogNumberOfLogRecords = 5;
inline constexpr DWORD EvtLogOldestRecordNumber = 6;
inline constexpr DWORD EvtLogFull = 7;

// The system properties of EvtRenderContextSystem, in their order.
inline constexpr DWORD EvtSystemProviderName = 0;
inline constexpr DWORD EvtSystemProviderGuid = 1;
inline constexpr DWORD EvtSystemEventID = 2;
inline constexpr DWORD EvtSystemQualifiers = 3;
inline constexpr DWORD EvtSystemLevel = 4;
inline constexpr DWORD EvtSystemTask = 5;
inline constexpr DWORD EvtSystemOpcode = 6;
inline constexpr DWORD EvtSystemKeywords = 7;
inline constexpr DWORD EvtSystemTimeCreated = 8;
inline constexpr DWORD EvtSystemEventRecordId = 9;
inline constexpr DWORD EvtSystemActivityID = 10;
inline constexpr DWORD EvtSystemRelatedActivityID = 11;
inline constexpr DWORD EvtSystemProcessID = 12;
inline constexpr DWORD EvtSystemThreadID = 13;
inline constexpr DWORD EvtSystemChannel = 14;
inline constexpr DWORD EvtSystemComputer = 15;
inline constexpr DWORD EvtSystemUserID = 16;
inline constexpr DWORD EvtSystemVersion = 17;
inline constexpr DWORD EvtSystemPropertyIdEND = 18;

enum EVT_VARIANT_TYPE : DWORD {
  EvtVarTypeNull = 0,
  EvtVarTypeString = 1,
  EvtVarTypeAnsiString = 2,
  EvtVarTypeSByte = 3,
  EvtVarTypeByte = 4,
  EvtVarTypeInt16 = 5,
  EvtVarTypeUInt16 = 6,
  EvtVarTypeInt32 = 7,
  EvtVarTypeUInt32 = 8,
  EvtVarTypeInt64 = 9,
  EvtVarTypeUInt64 = 10,
  EvtVarTypeSingle = 11,
  EvtVarTypeDouble = 12,
  EvtVarTypeBoolean = 13,
  EvtVarTypeBinary = 14,
  EvtVarTypeGuid = 15,
  EvtVarTypeSizeT = 16,
  EvtVarTypeFileTime = 17,
  EvtVarTypeSysTime = 18,
  EvtVarTypeSid = 19,
  EvtVarTypeHexInt32 = 20,
  EvtVarTypeHexInt64 = 21,
};

/// One rendered value. Numbers, times (FILETIME) and Booleans are in number; strings,
/// GUIDs ("{...}") and SIDs ("S-1-...") in text; binary data in bytes.
struct EVT_VARIANT {
  EVT_VARIANT_TYPE type = EvtVarTypeNull;
  std::uint64_t number = 0;
  std::string text;
  std::vector<std::uint8_t> bytes;
};

/// A session with a computer of the site ("\\NAME", "NAME"; empty is this computer, which
/// EVT_HANDLE 0 also stands for in the calls below). ERROR_BAD_NETPATH when unreachable.
EVT_HANDLE EvtOpenSession(std::string_view computer);

/// Opens the records of a channel or of a log file (a Windows path seen from the session's
/// computer, or a Linux path). query "*" or empty selects every record; any other query
/// is refused with ERROR_EVT_INVALID_QUERY. With EvtQueryTolerateQueryErrors damaged
/// records are skipped; without it a damaged log fails with ERROR_EVENTLOG_FILE_CORRUPT.
/// A channel the computer does not have gives ERROR_EVT_CHANNEL_NOT_FOUND; a missing file
/// ERROR_FILE_NOT_FOUND.
EVT_HANDLE EvtQuery(EVT_HANDLE session, std::string_view path, std::string_view query, DWORD flags);

/// Up to count event handles from the current position (events is replaced). False with
/// ERROR_NO_MORE_ITEMS when none is left.
BOOL EvtNext(EVT_HANDLE resultSet, DWORD count, std::vector<EVT_HANDLE>& events, DWORD timeout, DWORD flags);

/// Moves to position relative to the first, the last or the current record (in the
/// query's direction). A position outside the records fails with ERROR_NOT_FOUND
/// semantics as ERROR_INVALID_PARAMETER and leaves the position unchanged.
BOOL EvtSeek(EVT_HANDLE resultSet, std::int64_t position, EVT_HANDLE bookmark, DWORD timeout, DWORD flags);

/// A context of value paths ("Event/System/Provider/@Name",
/// "Event/EventData/Data[@Name='TargetUserName']", "Event/System/TimeCreated/@SystemTime",
/// ...), or of the system or user values. A malformed path gives ERROR_INVALID_PARAMETER.
EVT_HANDLE EvtCreateRenderContext(std::span<const std::string> valuePaths, DWORD flags);

/// EvtRenderEventXml fills *xml with the event's XML (context 0); EvtRenderEventValues
/// fills *values with the context's values, EvtVarTypeNull where the event has none.
/// EvtRenderEventXml without xml and with bufferUsed asks for the size alone, as a call
/// with an empty buffer does on Windows: it fails with ERROR_INSUFFICIENT_BUFFER and
/// *bufferUsed set to the bytes of the XML as UTF-16 with its terminating zero, or with
/// ERROR_EVENTLOG_FILE_CORRUPT when the event's XML cannot be rendered at all.
BOOL EvtRender(EVT_HANDLE context, EVT_HANDLE event, DWORD flags, std::vector<EVT_VARIANT>* values,
               std::string* xml, DWORD* bufferUsed = nullptr);

/// A log's facts: a channel of the session's computer or a log file.
EVT_HANDLE EvtOpenLog(EVT_HANDLE session, std::string_view path, DWORD flags);
BOOL EvtGetLogInfo(EVT_HANDLE log, DWORD propertyId, EVT_VARIANT* value);

// EvtGetChannelConfigProperty properties.
inline constexpr DWORD EvtChannelConfigEnabled = 0;
inline constexpr DWORD EvtChannelConfigIsolation = 1;
inline constexpr DWORD EvtChannelConfigType = 2;
inline constexpr DWORD EvtChannelConfigOwningPublisher = 3;
inline constexpr DWORD EvtChannelConfigClassicEventlog = 4;
inline constexpr DWORD EvtChannelConfigAccess = 5;
inline constexpr DWORD EvtChannelLoggingConfigRetention = 6;
inline constexpr DWORD EvtChannelLoggingConfigAutoBackup = 7;
inline constexpr DWORD EvtChannelLoggingConfigMaxSize = 8;
inline constexpr DWORD EvtChannelLoggingConfigLogFilePath = 9;

/// The configuration of a channel of the session's computer: the channel's log file
/// and its settings under SYSTEM\CurrentControlSet\Services\EventLog\<channel>
/// (MaxSize, Retention, File). ERROR_EVT_CHANNEL_NOT_FOUND when the computer has
/// neither the file nor the key.
EVT_HANDLE EvtOpenChannelConfig(EVT_HANDLE session, std::string_view channel, DWORD flags);
/// Enabled (Boolean true), Isolation and Type (UInt32 0), OwningPublisher (empty text),
/// ClassicEventlog (Boolean: served from a classic .evt), Retention (Boolean: Retention
/// is not 0), AutoBackup (Boolean false), MaxSize (UInt64), LogFilePath (text). Access
/// is not kept: ERROR_NOT_SUPPORTED; an unknown id ERROR_INVALID_PARAMETER.
BOOL EvtGetChannelConfigProperty(EVT_HANDLE config, DWORD propertyId, DWORD flags, EVT_VARIANT* value);

// EvtFormatMessage flags.
inline constexpr DWORD EvtFormatMessageEvent = 1;
inline constexpr DWORD EvtFormatMessageLevel = 2;
inline constexpr DWORD EvtFormatMessageTask = 3;
inline constexpr DWORD EvtFormatMessageOpcode = 4;
inline constexpr DWORD EvtFormatMessageKeyword = 5;

/// A publisher's metadata. The publishers of the site are the event sources registered
/// under SYSTEM\CurrentControlSet\Services\EventLog\<log>\<source> of the
/// session's computer, with their message files. ERROR_EVT_PUBLISHER_METADATA_NOT_FOUND
/// for a source that no log registers.
EVT_HANDLE EvtOpenPublisherMetadata(EVT_HANDLE session, std::string_view publisher, std::string_view logFilePath,
                                    DWORD locale, DWORD flags);
/// The event's message (EventMessageFile, its insertion strings from values when given,
/// else from the event's own), the task's text (CategoryMessageFile), or the level,
/// opcode or keyword names that Windows gives classic events ("Error", "Info",
/// "Classic", "Audit Success", ...). ERROR_EVT_MESSAGE_NOT_FOUND when the publisher has
/// no such message.
BOOL EvtFormatMessage(EVT_HANDLE publisherMetadata, EVT_HANDLE event, DWORD messageId,
                      std::span<const EVT_VARIANT> values, DWORD flags, std::string* text);

/// Closes any handle of this API.
BOOL EvtClose(EVT_HANDLE handle);

}  // namespace platform
