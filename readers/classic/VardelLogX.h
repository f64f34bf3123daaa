// The classic event-log reader control: opens a live log of a computer or a backup .evt
// file and hands back one record at a time as eight values, with descriptions, categories
// and account names resolved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"
#include "readers/classic/LogTexts.h"

namespace vardel {

/// Dispatch identifiers of the control's interface.
enum VardelLogXDispid : std::int32_t {
  DISPID_ServerName = 1,
  DISPID_LogType = 2,
  DISPID_RecordAccountInfo = 3,
  DISPID_LookupDescription = 4,
  DISPID_CurrentRecordNumber = 5,
  DISPID_TotalLogEntries = 6,
  DISPID_EVTFileName = 7,
  DISPID_ReadingBackup = 8,
  DISPID_RemoveCRLF = 9,
  DISPID_SeekMostRecent = 10,
  DISPID_SeekDisabled = 11,
  DISPID_LastError = 12,
  DISPID_EnableOrdinalSeek = 13,
  DISPID_OrdinalRecordNumber = 14,
  DISPID_LogHandle = 15,
  DISPID_CustomLogName = 16,
  DISPID_UseExternalHandle = 17,
  DISPID_RegHandle = 18,
  DISPID_SameRemotePlatform = 19,
  DISPID_OpenLog = 20,
  DISPID_CloseLog = 21,
  DISPID_ViewNextLogRecord = 22,
  DISPID_GetLogEntryTotal = 23,
  DISPID_GetOldestOrdinal = 24,
};

/// The error a setter of a read-only property gives (the control error for a property
/// that cannot be set).
inline constexpr std::uint32_t kPropertyReadOnly = 0x800A017F;

class CVardelLogXCtrl {
 public:
  CVardelLogXCtrl();
  ~CVardelLogXCtrl();
  CVardelLogXCtrl(const CVardelLogXCtrl&) = delete;
  CVardelLogXCtrl& operator=(const CVardelLogXCtrl&) = delete;

  // Properties, by DISPID 1 to 19. Every setter but those of LogHandle and RegHandle
  // marks the control as modified.
  const std::string& GetServerName() const { return serverName_; }
  void SetServerName(std::string_view value);
  std::int32_t GetLogType() const { return logType_; }
  void SetLogType(std::int32_t value) { logType_ = value; modified_ = true; }
  bool GetRecordAccountInfo() const { return recordAccountInfo_; }
  void SetRecordAccountInfo(bool value) { recordAccountInfo_ = value; modified_ = true; }
  bool GetLookupDescription() const { return lookupDescription_; }
  void SetLookupDescription(bool value) { lookupDescription_ = value; modified_ = true; }
  std::int32_t GetCurrentRecordNumber() const;
  void SetCurrentRecordNumber(std::int32_t value);
  std::int32_t GetTotalLogEntries() const { return totalLogEntries_; }
  const std::string& GetEVTFileName() const { return evtFileName_; }
  void SetEVTFileName(std::string_view value) { evtFileName_ = std::string(value); modified_ = true; }
  bool GetReadingBackup() const { return readingBackup_; }
  void SetReadingBackup(bool value) { readingBackup_ = value; modified_ = true; }
  bool GetRemoveCRLF() const { return removeCRLF_; }
  void SetRemoveCRLF(bool value) { removeCRLF_ = value; modified_ = true; }
  bool GetSeekMostRecent() const { return seekMostRecent_; }
  void SetSeekMostRecent(bool value) { seekMostRecent_ = value; modified_ = true; }
  bool GetSeekDisabled() const { return seekDisabled_; }
  std::int32_t GetLastError() const { return lastError_; }
  bool GetEnableOrdinalSeek() const { return enableOrdinalSeek_; }
  void SetEnableOrdinalSeek(bool value);
  std::int32_t GetOrdinalRecordNumber() const { return ordinalRecordNumber_; }
  void SetOrdinalRecordNumber(std::int32_t value) { ordinalRecordNumber_ = value; modified_ = true; }
  std::int32_t GetLogHandle() const { return static_cast<std::int32_t>(logHandle_); }
  void SetLogHandle(std::int32_t value) { logHandle_ = static_cast<platform::EventLogHandle>(value); }
  const std::string& GetCustomLogName() const { return customLogName_; }
  void SetCustomLogName(std::string_view value) { customLogName_ = std::string(value); modified_ = true; }
  bool GetUseExternalHandle() const { return useExternalHandle_; }
  void SetUseExternalHandle(bool value) { useExternalHandle_ = value; modified_ = true; }
  std::int32_t GetRegHandle() const { return static_cast<std::int32_t>(regHandle_); }
  void SetRegHandle(std::int32_t value) { regHandle_ = static_cast<platform::HKEY>(value); }
  bool GetSameRemotePlatform() const { return sameRemotePlatform_; }
  void SetSameRemotePlatform(bool value) { sameRemotePlatform_ = value; modified_ = true; }

  // Methods, DISPID 20 to 24.
  bool OpenLog();
  bool CloseLog();
  /// Fills the eight values with the next record; false when there is none. A record type
  /// without a text of its own leaves TypeOfEvent as the caller passed it.
  bool ViewNextLogRecord(std::string& DateTime, std::string& Source, std::string& TypeOfEvent,
                         std::string& Category, std::int32_t& EventID, std::string& AccountInfo,
                         std::string& Computer, std::string& Description);
  std::int32_t GetLogEntryTotal();
  std::int32_t GetOldestOrdinal();

  /// Whether computer runs the same Windows platform as this one; also decides whether
  /// message lookups are possible at all.
  bool ComputeSameRemotePlatform(std::string_view computer);

  bool IsModified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }

 private:
  LookupContext Context();
  void DropBuffer();
  bool FreshRead(bool forward);
  bool DecodeAt(std::string& DateTime, std::string& Source, std::string& TypeOfEvent, std::string& Category,
                std::int32_t& EventID, std::string& AccountInfo, std::string& Computer,
                std::string& Description);

  std::string serverName_;
  std::int32_t logType_ = 1;
  bool recordAccountInfo_ = true;
  bool lookupDescription_ = true;
  std::int32_t position_ = 1;  // P, the internal position behind CurrentRecordNumber
  std::int32_t totalLogEntries_ = 0;
  std::string evtFileName_;
  bool readingBackup_ = false;
  bool removeCRLF_ = true;
  bool seekMostRecent_ = false;
  bool seekDisabled_ = false;
  std::int32_t lastError_ = 0;
  bool enableOrdinalSeek_ = false;
  std::int32_t ordinalRecordNumber_ = 1;
  platform::EventLogHandle logHandle_ = 0;
  std::string customLogName_;
  bool useExternalHandle_ = false;
  platform::HKEY regHandle_ = 0;
  bool sameRemotePlatform_ = false;

  bool pendingSeek_ = false;
  std::uint32_t oldestBase_ = 0;
  std::vector<std::uint8_t> readBuffer_;
  std::uint32_t lastBatch_ = 0;       // size asked for by the last fresh read
  std::uint32_t recordsDecoded_ = 0;  // records decoded from readBuffer_
  bool modified_ = false;
};

/// The read state that every control of the process shares.
struct ClassicReadState {
  std::int32_t readPosition = 1;
  std::uint32_t bytesRead = 0;
  std::uint32_t bytesNeeded = 0;
  std::uint32_t bytesConsumed = 0;
  std::uint32_t recordCursor = 0;  // offset in the reading control's buffer
};
ClassicReadState& ReaderReadState();

/// The C library's ctime text of a time, in local time, without its line end; empty when
/// the time cannot be converted.
std::string CtimeText(std::uint32_t secondsSince1970);

}  // namespace vardel
