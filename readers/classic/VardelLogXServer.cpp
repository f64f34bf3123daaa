// VardelLogX as an in-process server: the control's dispatch interface by DISPID, the
// older reader interface that the configuration program's service log view calls, and
// the library's registration.
#include "platform/com/DispatchObject.h"
#include "platform/com/ServerModule.h"
#include "readers/classic/EventLogReaderIds.h"
#include "readers/classic/VardelLogX.h"

namespace vardel {
namespace {

using platform::HRESULT;
using platform::MemberKind;
using platform::Variant;

// The members both interfaces share, over one reader control per object.
template <typename Self>
class ReaderObject : public platform::DispatchObject<Self> {
 public:
  template <auto Getter>
  HRESULT Get(std::span<const Variant>, Variant* result) {
    *result = Variant((control_.*Getter)());
    return platform::S_OK;
  }
  template <typename T, auto Setter>
  HRESULT Put(std::span<const Variant> args, Variant*) {
    T value{};
    if (HRESULT hr = args[0].Get(value); platform::FAILED(hr)) return hr;
    (control_.*Setter)(value);
    return platform::S_OK;
  }
  HRESULT ReadOnly(std::span<const Variant>, Variant*) { return platform::CTL_E_SETNOTSUPPORTED; }

  HRESULT OpenLog(std::span<const Variant>, Variant* result) {
    *result = control_.OpenLog();
    return platform::S_OK;
  }
  HRESULT CloseLog(std::span<const Variant>, Variant* result) {
    *result = control_.CloseLog();
    return platform::S_OK;
  }
  HRESULT GetLogEntryTotal(std::span<const Variant>, Variant* result) {
    *result = control_.GetLogEntryTotal();
    return platform::S_OK;
  }
  HRESULT GetOldestOrdinal(std::span<const Variant>, Variant* result) {
    *result = control_.GetOldestOrdinal();
    return platform::S_OK;
  }
  // ViewNextLogRecord(DateTime, Source, TypeOfEvent, Category, EventID, AccountInfo,
  // Computer, Description), all by reference.
  HRESULT ViewNextLogRecord(std::span<const Variant> args, Variant* result) {
    for (const Variant& arg : args)
      if (!arg.IsRef()) return platform::DISP_E_TYPEMISMATCH;
    std::string texts[7];
    std::int32_t eventId = 0;
    // TypeOfEvent keeps the caller's text for a record type without one of its own.
    if (!args[2].Value().IsEmpty())
      if (HRESULT hr = args[2].Get(texts[2]); platform::FAILED(hr)) return hr;
    const bool found = control_.ViewNextLogRecord(texts[0], texts[1], texts[2], texts[3], eventId, texts[4],
                                                  texts[5], texts[6]);
    if (found) {
      const std::size_t textArg[] = {0, 1, 2, 3, 5, 6, 7};
      for (std::size_t i = 0; i < 7; ++i) args[textArg[i]].SetOut(texts[i]);
      args[4].SetOut(eventId);
    }
    *result = found;
    return platform::S_OK;
  }

 protected:
  CVardelLogXCtrl control_;
};

class VardelLogX : public ReaderObject<VardelLogX> {
 public:
  static std::span<const platform::Member<VardelLogX>> Members();
};

// The older reader: the control's first properties under the same numbers, the three
// calls of a read under 15 to 17, and the day of a record's time always in two digits.
class EventLogReader : public ReaderObject<EventLogReader> {
 public:
  static std::span<const platform::Member<EventLogReader>> Members();

  HRESULT ViewNextRecord(std::span<const Variant> args, Variant* result) {
    HRESULT hr = ViewNextLogRecord(args, result);
    if (platform::FAILED(hr) || !(*result == Variant(true))) return hr;
    std::string when;
    if (platform::SUCCEEDED(args[0].Get(when)) && when.size() > 8 && when[8] == ' ') {
      when[8] = '0';
      args[0].SetOut(when);
    }
    return hr;
  }
};

using C = CVardelLogXCtrl;
using X = VardelLogX;

std::span<const platform::Member<VardelLogX>> VardelLogX::Members() {
  using std::int32_t;
  using std::string;
  static const platform::Member<X> members[] = {
      {"ServerName", DISPID_ServerName, MemberKind::PropertyGet, &X::Get<&C::GetServerName>},
      {"ServerName", DISPID_ServerName, MemberKind::PropertyPut, &X::Put<string, &C::SetServerName>, 1},
      {"LogType", DISPID_LogType, MemberKind::PropertyGet, &X::Get<&C::GetLogType>},
      {"LogType", DISPID_LogType, MemberKind::PropertyPut, &X::Put<int32_t, &C::SetLogType>, 1},
      {"RecordAccountInfo", DISPID_RecordAccountInfo, MemberKind::PropertyGet, &X::Get<&C::GetRecordAccountInfo>},
      {"RecordAccountInfo", DISPID_RecordAccountInfo, MemberKind::PropertyPut, &X::Put<bool, &C::SetRecordAccountInfo>, 1},
      {"LookupDescription", DISPID_LookupDescription, MemberKind::PropertyGet, &X::Get<&C::GetLookupDescription>},
      {"LookupDescription", DISPID_LookupDescription, MemberKind::PropertyPut, &X::Put<bool, &C::SetLookupDescription>, 1},
      {"CurrentRecordNumber", DISPID_CurrentRecordNumber, MemberKind::PropertyGet, &X::Get<&C::GetCurrentRecordNumber>},
      {"CurrentRecordNumber", DISPID_CurrentRecordNumber, MemberKind::PropertyPut, &X::Put<int32_t, &C::SetCurrentRecordNumber>, 1},
      {"TotalLogEntries", DISPID_TotalLogEntries, MemberKind::PropertyGet, &X::Get<&C::GetTotalLogEntries>},
      {"TotalLogEntries", DISPID_TotalLogEntries, MemberKind::PropertyPut, &X::ReadOnly, 1},
      {"EVTFileName", DISPID_EVTFileName, MemberKind::PropertyGet, &X::Get<&C::GetEVTFileName>},
      {"EVTFileName", DISPID_EVTFileName, MemberKind::PropertyPut, &X::Put<string, &C::SetEVTFileName>, 1},
      {"ReadingBackup", DISPID_ReadingBackup, MemberKind::PropertyGet, &X::Get<&C::GetReadingBackup>},
      {"ReadingBackup", DISPID_ReadingBackup, MemberKind::PropertyPut, &X::Put<bool, &C::SetReadingBackup>, 1},
      {"RemoveCRLF", DISPID_RemoveCRLF, MemberKind::PropertyGet, &X::Get<&C::GetRemoveCRLF>},
      {"RemoveCRLF", DISPID_RemoveCRLF, MemberKind::PropertyPut, &X::Put<bool, &C::SetRemoveCRLF>, 1},
      {"SeekMostRecent", DISPID_SeekMostRecent, MemberKind::PropertyGet, &X::Get<&C::GetSeekMostRecent>},
      {"SeekMostRecent", DISPID_SeekMostRecent, MemberKind::PropertyPut, &X::Put<bool, &C::SetSeekMostRecent>, 1},
      {"SeekDisabled", DISPID_SeekDisabled, MemberKind::PropertyGet, &X::Get<&C::GetSeekDisabled>},
      {"SeekDisabled", DISPID_SeekDisabled, MemberKind::PropertyPut, &X::ReadOnly, 1},
      {"LastError", DISPID_LastError, MemberKind::PropertyGet, &X::Get<&C::GetLastError>},
      {"LastError", DISPID_LastError, MemberKind::PropertyPut, &X::ReadOnly, 1},
      {"EnableOrdinalSeek", DISPID_EnableOrdinalSeek, MemberKind::PropertyGet, &X::Get<&C::GetEnableOrdinalSeek>},
      {"EnableOrdinalSeek", DISPID_EnableOrdinalSeek, MemberKind::PropertyPut, &X::Put<bool, &C::SetEnableOrdinalSeek>, 1},
      {"OrdinalRecordNumber", DISPID_OrdinalRecordNumber, MemberKind::PropertyGet, &X::Get<&C::GetOrdinalRecordNumber>},
      {"OrdinalRecordNumber", DISPID_OrdinalRecordNumber, MemberKind::PropertyPut, &X::Put<int32_t, &C::SetOrdinalRecordNumber>, 1},
      {"LogHandle", DISPID_LogHandle, MemberKind::PropertyGet, &X::Get<&C::GetLogHandle>},
      {"LogHandle", DISPID_LogHandle, MemberKind::PropertyPut, &X::Put<int32_t, &C::SetLogHandle>, 1},
      {"CustomLogName", DISPID_CustomLogName, MemberKind::PropertyGet, &X::Get<&C::GetCustomLogName>},
      {"CustomLogName", DISPID_CustomLogName, MemberKind::PropertyPut, &X::Put<string, &C::SetCustomLogName>, 1},
      {"UseExternalHandle", DISPID_UseExternalHandle, MemberKind::PropertyGet, &X::Get<&C::GetUseExternalHandle>},
      {"UseExternalHandle", DISPID_UseExternalHandle, MemberKind::PropertyPut, &X::Put<bool, &C::SetUseExternalHandle>, 1},
      {"RegHandle", DISPID_RegHandle, MemberKind::PropertyGet, &X::Get<&C::GetRegHandle>},
      {"RegHandle", DISPID_RegHandle, MemberKind::PropertyPut, &X::Put<int32_t, &C::SetRegHandle>, 1},
      {"SameRemotePlatform", DISPID_SameRemotePlatform, MemberKind::PropertyGet, &X::Get<&C::GetSameRemotePlatform>},
      {"SameRemotePlatform", DISPID_SameRemotePlatform, MemberKind::PropertyPut, &X::Put<bool, &C::SetSameRemotePlatform>, 1},
      {"OpenLog", DISPID_OpenLog, MemberKind::Method, &X::OpenLog},
      {"CloseLog", DISPID_CloseLog, MemberKind::Method, &X::CloseLog},
      {"ViewNextLogRecord", DISPID_ViewNextLogRecord, MemberKind::Method, &X::ViewNextLogRecord, 8},
      {"GetLogEntryTotal", DISPID_GetLogEntryTotal, MemberKind::Method, &X::GetLogEntryTotal},
      {"GetOldestOrdinal", DISPID_GetOldestOrdinal, MemberKind::Method, &X::GetOldestOrdinal},
  };
  return members;
}

std::span<const platform::Member<EventLogReader>> EventLogReader::Members() {
  using std::int32_t;
  using std::string;
  using R = EventLogReader;
  static const platform::Member<R> members[] = {
      {"ServerName", DISPID_Reader_ServerName, MemberKind::PropertyPut, &R::Put<string, &C::SetServerName>, 1},
      {"LogType", DISPID_Reader_LogType, MemberKind::PropertyPut, &R::Put<int32_t, &C::SetLogType>, 1},
      {"RecordAccountInfo", DISPID_Reader_RecordAccountInfo, MemberKind::PropertyPut, &R::Put<bool, &C::SetRecordAccountInfo>, 1},
      {"LookupDescription", DISPID_Reader_LookupDescription, MemberKind::PropertyPut, &R::Put<bool, &C::SetLookupDescription>, 1},
      {"CurrentRecordNumber", DISPID_Reader_CurrentRecordNumber, MemberKind::PropertyPut, &R::Put<int32_t, &C::SetCurrentRecordNumber>, 1},
      {"ReadingBackup", DISPID_Reader_ReadingBackup, MemberKind::PropertyPut, &R::Put<bool, &C::SetReadingBackup>, 1},
      {"RemoveCRLF", DISPID_Reader_RemoveCRLF, MemberKind::PropertyPut, &R::Put<bool, &C::SetRemoveCRLF>, 1},
      {"SeekMostRecent", DISPID_Reader_SeekMostRecent, MemberKind::PropertyPut, &R::Put<bool, &C::SetSeekMostRecent>, 1},
      {"OpenLog", DISPID_Reader_OpenLog, MemberKind::Method, &R::OpenLog},
      {"CloseLog", DISPID_Reader_CloseLog, MemberKind::Method, &R::CloseLog},
      {"ViewNextLogRecord", DISPID_Reader_ViewNextLogRecord, MemberKind::Method, &R::ViewNextRecord, 8},
  };
  return members;
}

// The keys that make the class an ActiveX control: invisible at run time, inside-out,
// activated when visible.
const platform::RegistryText kControlKeys[] = {
    {"Control", "", ""},
    {"MiscStatus", "", "0"},
    {"MiscStatus\\1", "", "132497"},
};

const platform::ServerClass kClasses[] = {
    {{.clsid = "{FB04BAB8-E0F5-4642-BFCC-E7C2005A97AD}",
      .description = "VardelLogX Control",
      .progId = "VARDELLOGX.VardelLogXCtrl.1",
      .versionIndependentProgId = "",
      .threadingModel = "Apartment",
      .typeLib = "{51F738FD-B24B-450C-879A-87897D6BEC12}",
      .typeLibVersion = "1.0",
      .typeLibName = "QuillonSoft",
      .extra = kControlKeys},
     [] { return static_cast<platform::IDispatch*>(new VardelLogX); }},
    // Known to its callers by its class identifier alone.
    {{.clsid = std::string_view(kEventLogReaderClsid),
      .description = "Vardel Event Log Reader",
      .progId = "",
      .versionIndependentProgId = "",
      .threadingModel = "Apartment",
      .typeLib = "",
      .typeLibVersion = "",
      .typeLibName = ""},
     [] { return static_cast<platform::IDispatch*>(new EventLogReader); }},
};

}  // namespace
}  // namespace vardel

VARDEL_SERVER_EXPORTS(vardel::kClasses)
