// The identifiers of the older event-log reader class that the classic reader library
// serves beside its control; callers know the class by these alone.
#pragma once

#include <cstdint>
#include <string_view>

namespace vardel {

/// The class identifier. Its callers bind late, through the dispatch interface
/// {40A32983-0ADA-11D3-BBB4-0080C895A6E2}, by the numbers below.
inline constexpr std::string_view kEventLogReaderClsid = "{40A32985-0ADA-11D3-BBB4-0080C895A6E2}";

/// Dispatch identifiers of the older reader: the properties a read sets, then its calls.
enum EventLogReaderDispid : std::int32_t {
  DISPID_Reader_ServerName = 1,
  DISPID_Reader_LogType = 2,
  DISPID_Reader_RecordAccountInfo = 3,
  DISPID_Reader_LookupDescription = 4,
  DISPID_Reader_CurrentRecordNumber = 5,
  DISPID_Reader_ReadingBackup = 8,
  DISPID_Reader_RemoveCRLF = 9,
  DISPID_Reader_SeekMostRecent = 10,
  DISPID_Reader_OpenLog = 15,
  DISPID_Reader_CloseLog = 16,
  DISPID_Reader_ViewNextLogRecord = 17,
};

}  // namespace vardel
