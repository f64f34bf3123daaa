// The Vista event-log reader: reads a channel of a computer, or a log file, through the
// Vista event-log calls and hands back one record at a time as its XML and fifteen
// values, with level, task, opcode, keyword, description and account texts resolved.
// Everything it caches lives in the object.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/wevt/WinEvt.h"
#include "readers/vista/MessageFiles.h"

namespace vardel {

/// Booleans of the reader's interface: -1 true, 0 false.
inline constexpr std::int16_t kVariantTrue = -1;
inline constexpr std::int16_t kVariantFalse = 0;

/// The fifteen values of one record, as ViewNextLogRecordXML hands them back.
struct VistaRecord {
  std::string xmlText;
  std::string dateTime;
  std::string source;
  std::int32_t level = 0;
  std::int32_t keywordsHi = 0;
  std::int32_t keywordsLo = 0;
  std::int32_t opcode = 0;
  std::string levelText;
  std::string keywordText;
  std::string opcodeText;
  std::string task;
  std::int32_t eventId = 0;
  std::string accountInfo;
  std::string computer;
  std::string description;
};

class CWinEVTReader {
 public:
  CWinEVTReader() = default;
  ~CWinEVTReader();
  CWinEVTReader(const CWinEVTReader&) = delete;
  CWinEVTReader& operator=(const CWinEVTReader&) = delete;

  // Text properties: an empty text leaves the property unset.
  std::string GetServerName() const { return serverName_; }
  void SetServerName(std::string_view value);
  std::string GetEVTFileName() const { return evtFileName_; }
  void SetEVTFileName(std::string_view value) { evtFileName_ = value; }
  std::string GetChannelName() const { return channelName_; }
  void SetChannelName(std::string_view value) { channelName_ = value; }
  std::string GetQueryString() const { return queryString_; }
  void SetQueryString(std::string_view value) { queryString_ = value; }
  std::string GetErrorDescription() const { return errorDescription_; }

  // Booleans: setters store true only for -1.
  std::int16_t GetReadingBackup() const { return Flag(readingBackup_); }
  void SetReadingBackup(std::int16_t v) { readingBackup_ = v == kVariantTrue; }
  std::int16_t GetSeekMostRecent() const { return Flag(seekMostRecent_); }
  void SetSeekMostRecent(std::int16_t v) { seekMostRecent_ = v == kVariantTrue; }
  std::int16_t GetRemoveCRLF() const { return Flag(removeCRLF_); }
  void SetRemoveCRLF(std::int16_t v) { removeCRLF_ = v == kVariantTrue; }
  std::int16_t GetRecordAccountInfo() const { return Flag(recordAccountInfo_); }
  void SetRecordAccountInfo(std::int16_t v) { recordAccountInfo_ = v == kVariantTrue; }
  std::int16_t GetLookupDescription() const { return Flag(lookupDescription_); }
  void SetLookupDescription(std::int16_t v) { lookupDescription_ = v == kVariantTrue; }

  std::int32_t GetQueryTimeout() const { return queryTimeout_; }
  void SetQueryTimeout(std::int32_t v) { queryTimeout_ = v; }
  std::int32_t GetElementArraySize() const { return elementArraySize_; }
  void SetElementArraySize(std::int32_t v) { elementArraySize_ = v; }
  /// Set only by reading; the setters accept a value and change nothing.
  std::int32_t GetCurrentRecordNumber() const { return static_cast<std::int32_t>(currentRecord_ & 0xFFFFFFFFu); }
  std::int32_t GetCurrentRecordNumberHi() const { return static_cast<std::int32_t>(currentRecord_ >> 32); }

  bool OpenLog();
  bool CloseLog();
  bool ReQuery();
  /// The ten value paths: creation time, provider, level, keywords, task, event id,
  /// user, computer, opcode, record id.
  bool InitRC(const std::vector<std::string>& paths);
  bool Seek(std::int32_t offset);
  bool ViewNextLogRecordXML(VistaRecord& record);
  bool RenderEventData(std::string_view elementName, std::int32_t& hi, std::int32_t& lo, std::string& text);

  std::int32_t TotalLogEntries() { return Half(platform::EvtLogNumberOfLogRecords, false); }
  std::int32_t TotalLogEntriesHi() { return Half(platform::EvtLogNumberOfLogRecords, true); }
  std::int32_t OldestOrdinal() { return Half(platform::EvtLogOldestRecordNumber, false); }
  std::int32_t OldestOrdinalHi() { return Half(platform::EvtLogOldestRecordNumber, true); }

  std::int32_t GetLogFileHandle(std::string_view serverName, std::string_view channelName);
  std::int32_t GetChannelConfigHandle(std::string_view serverName, std::string_view channelName);
  void CloseChannelConfigHandle(std::int32_t handle);
  bool GetLogProperty(std::int32_t handle, std::int32_t propId, std::int32_t& hi, std::int32_t& lo,
                      std::string& text);
  bool GetChannelConfigProperty(std::int32_t handle, std::int32_t propId, std::int32_t& hi, std::int32_t& lo,
                                std::string& text);
  /// True when the computer runs Windows Vista or later, or its version cannot be read.
  bool IsVista(std::string_view serverName);

 private:
  static std::int16_t Flag(bool v) { return v ? kVariantTrue : kVariantFalse; }
  std::int32_t Half(platform::DWORD property, bool high);
  void DropBatch();
  // Opens a handle through the cached session of serverName (none for this computer);
  // a cached session that no longer answers is opened anew. limit: the entries the
  // cache may hold for this caller.
  platform::EVT_HANDLE OpenThroughSession(std::string_view serverName, std::size_t limit,
                                          const std::function<platform::EVT_HANDLE(platform::EVT_HANDLE)>& open);
  // The publisher's metadata through the cache; a cached handle that no longer answers
  // is opened anew. event: the record being read, to ask the handle with.
  platform::EVT_HANDLE Metadata(const std::string& provider, platform::EVT_HANDLE event);
  platform::EVT_HANDLE OpenMetadata(const std::string& provider) const;
  bool MetadataAnswers(platform::EVT_HANDLE metadata, platform::EVT_HANDLE event) const;
  std::string MetadataText(platform::EVT_HANDLE metadata, platform::EVT_HANDLE event, platform::DWORD flags,
                           std::uint64_t value);
  std::string AccountText(const platform::EVT_VARIANT& sid, const std::string& computer);
  std::string FallbackDescription(const std::string& xml, bool withPrefix) const;
  MessageFileLookup MessageLookup() const { return {serverName_, channelName_, removeCRLF_}; }
  bool PropertyOut(const platform::EVT_VARIANT& v, std::int32_t& hi, std::int32_t& lo, std::string& text) const;

  std::string serverName_, evtFileName_, channelName_, queryString_, errorDescription_;
  bool readingBackup_ = false, seekMostRecent_ = true, removeCRLF_ = false, recordAccountInfo_ = true,
       lookupDescription_ = true, oldEventLogFile_ = false;
  std::int32_t queryTimeout_ = -1, elementArraySize_ = 50;
  std::uint64_t currentRecord_ = 0;

  platform::EVT_HANDLE session_ = 0, query_ = 0, renderContext_ = 0;
  std::vector<platform::EVT_HANDLE> batch_;
  std::size_t batchPosition_ = 0;
  bool batchFetched_ = false;
  platform::EVT_HANDLE lastEvent_ = 0;
  std::vector<platform::EVT_VARIANT> values_;  // the render context's values of the record being read

  std::map<std::string, platform::EVT_HANDLE> metadata_;  // provider → handle (0: none)
  // Level, task, opcode and keyword texts by kind, value and metadata handle.
  std::map<std::tuple<platform::DWORD, std::uint64_t, platform::EVT_HANDLE>, std::string> texts_;
  std::map<std::string, std::string> accounts_;           // SID text → account text
  VistaMessageFiles messageFiles_;                        // texts of old-format files
  std::vector<std::pair<std::string, platform::EVT_HANDLE>> sessions_;
};

}  // namespace vardel
