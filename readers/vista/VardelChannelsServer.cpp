// VardelChannels as an in-process server: the WinEVTReader class, its dispatch interface
// IWinEVTReader by DISPID, and the library's registration.
#include "platform/com/DispatchObject.h"
#include "platform/com/ServerModule.h"
#include "readers/vista/WinEVTReader.h"

namespace vardel {
namespace {

using platform::HRESULT;
using platform::MemberKind;
using platform::S_OK;
using platform::Variant;

// Callers name members by these numbers, so changing a value changes which handler a call reaches.
// A property get and its put share one number and are told apart by MemberKind in Members().
enum WinEVTReaderDispid : std::int32_t {
  DISPID_ServerName = 1,
  DISPID_EVTFileName = 2,
  DISPID_ChannelName = 3,
  DISPID_QueryString = 4,
  DISPID_ReadingBackup = 5,
  DISPID_SeekMostRecent = 6,
  DISPID_ErrorDescription = 7,
  DISPID_OpenLog = 8,
  DISPID_CloseLog = 9,
  DISPID_ViewNextLogRecordXML = 10,
  DISPID_QueryTimeout = 11,
  DISPID_ElementArraySize = 12,
  DISPID_RemoveCRLF = 13,
  DISPID_RecordAccountInfo = 14,
  DISPID_GetChannelConfigHandle = 15,
  DISPID_CloseChannelConfigHandle = 16,
  DISPID_GetLogFileHandle = 17,
  DISPID_GetChannelConfigProperty = 18,
  DISPID_GetLogProperty = 19,
  DISPID_RenderEventData = 20,
  DISPID_IsVista = 21,
  DISPID_InitRC = 22,
  DISPID_CurrentRecordNumber = 23,
  DISPID_CurrentRecordNumberHi = 24,
  DISPID_ReQuery = 25,
  DISPID_TotalLogEntries = 26,
  DISPID_TotalLogEntriesHi = 27,
  DISPID_OldestOrdinal = 28,
  DISPID_OldestOrdinalHi = 29,
  DISPID_LookupDescription = 30,
  DISPID_Seek = 31,
};

// Every handler that returns a success flag passes it back as one of these two variant boolean
// constants.
Variant Boolean(bool value) { return Variant(value ? kVariantTrue : kVariantFalse); }

// Each handler reads its arguments from args, calls the wrapped reader, and writes the result.
// Handlers return S_OK even when the reader reports failure, which is passed back as a false
// result. An error code is returned only when a required argument fails to convert.
class WinEVTReader : public platform::DispatchObject<WinEVTReader> {
 public:
  static std::span<const platform::Member<WinEVTReader>> Members();

  // Getter is a member function of CWinEVTReader that takes no arguments; whatever it returns is
  // wrapped in a Variant.
  template <auto Getter>
  HRESULT Get(std::span<const Variant>, Variant* result) {
    *result = Variant((reader_.*Getter)());
    return S_OK;
  }
  // T is chosen per property in Members (string, int16_t or int32_t). The table gives these
  // entries one argument, which args[0] relies on. A failed conversion returns its error and
  // leaves the reader unchanged.
  template <typename T, auto Setter>
  HRESULT Put(std::span<const Variant> args, Variant*) {
    T value{};
    if (HRESULT hr = args[0].Get(value); platform::FAILED(hr)) return hr;
    (reader_.*Setter)(value);
    return S_OK;
  }
  // The record-number setters take the value and change nothing.
  HRESULT Accept(std::span<const Variant>, Variant*) { return S_OK; }
  // Has the same shape as Get; Members uses it for the total-entries and oldest-ordinal readings.
  template <auto Method>
  HRESULT Count(std::span<const Variant>, Variant* result) {
    *result = Variant((reader_.*Method)());
    return S_OK;
  }

  HRESULT OpenLog(std::span<const Variant>, Variant* result) {
    *result = Boolean(reader_.OpenLog());
    return S_OK;
  }
  HRESULT CloseLog(std::span<const Variant>, Variant* result) {
    *result = Boolean(reader_.CloseLog());
    return S_OK;
  }
  HRESULT ReQuery(std::span<const Variant>, Variant* result) {
    *result = Boolean(reader_.ReQuery());
    return S_OK;
  }
  // The offset is converted as a signed 32-bit value before it reaches the reader.
  HRESULT Seek(std::span<const Variant> args, Variant* result) {
    std::int32_t offset = 0;
    if (HRESULT hr = args[0].Get(offset); platform::FAILED(hr)) return hr;
    *result = Boolean(reader_.Seek(offset));
    return S_OK;
  }
  // Exactly ten string arguments are required. A failure to convert any of them stops the call
  // before the reader sees any paths.
  HRESULT InitRC(std::span<const Variant> args, Variant* result) {
    std::vector<std::string> paths(10);
    for (std::size_t i = 0; i < 10; ++i)
      if (HRESULT hr = args[i].Get(paths[i]); platform::FAILED(hr)) return hr;
    *result = Boolean(reader_.InitRC(paths));
    return S_OK;
  }
  // The server name is converted to a string first; a failed conversion returns its error without
  // asking the reader.
  HRESULT IsVista(std::span<const Variant> args, Variant* result) {
    std::string server;
    if (HRESULT hr = args[0].Get(server); platform::FAILED(hr)) return hr;
    *result = Boolean(reader_.IsVista(server));
    return S_OK;
  }

  // The fifteen in/out values, in their order.
  HRESULT ViewNextLogRecordXML(std::span<const Variant> args, Variant* result) {
    // Every argument must be passed by reference, because all fifteen are written back. A single
    // value argument rejects the call before anything is read.
    for (const Variant& arg : args)
      if (!arg.IsRef()) return platform::DISP_E_TYPEMISMATCH;
    VistaRecord r;
    // Two parallel tables map the record's fields to argument positions: text fields to 0, 1, 2,
    // 7–10, 12, 13 and 14, and numbers to 3–6 and 11. For example, argument 11 carries eventId and
    // argument 14 carries description.
    std::string* texts[] = {&r.xmlText, &r.dateTime, &r.source, &r.levelText, &r.keywordText, &r.opcodeText,
                            &r.task, &r.accountInfo, &r.computer, &r.description};
    const std::size_t textArgs[] = {0, 1, 2, 7, 8, 9, 10, 12, 13, 14};
    std::int32_t* numbers[] = {&r.level, &r.keywordsHi, &r.keywordsLo, &r.opcode, &r.eventId};
    const std::size_t numberArgs[] = {3, 4, 5, 6, 11};
    // An empty incoming argument leaves the field at its default. The conversion result is not
    // checked, so a value that does not convert also leaves the default.
    for (std::size_t i = 0; i < 10; ++i)
      if (!args[textArgs[i]].Value().IsEmpty()) args[textArgs[i]].Get(*texts[i]);
    for (std::size_t i = 0; i < 5; ++i)
      if (!args[numberArgs[i]].Value().IsEmpty()) args[numberArgs[i]].Get(*numbers[i]);
    const bool found = reader_.ViewNextLogRecordXML(r);
    // All fifteen values are written back whether or not a record was found. The texts are moved,
    // since r is not used afterwards.
    for (std::size_t i = 0; i < 10; ++i) args[textArgs[i]].SetOut(std::move(*texts[i]));
    for (std::size_t i = 0; i < 5; ++i) args[numberArgs[i]].SetOut(*numbers[i]);
    *result = Boolean(found);
    return S_OK;
  }

  // The name is required. Arguments 1–3 are in/out: they are read only when not empty and written
  // back even when rendering fails.
  HRESULT RenderEventData(std::span<const Variant> args, Variant* result) {
    std::string name, text;
    std::int32_t hi = 0, lo = 0;
    if (HRESULT hr = args[0].Get(name); platform::FAILED(hr)) return hr;
    if (!args[3].Value().IsEmpty()) args[3].Get(text);
    if (!args[1].Value().IsEmpty()) args[1].Get(hi);
    if (!args[2].Value().IsEmpty()) args[2].Get(lo);
    const bool ok = reader_.RenderEventData(name, hi, lo, text);
    args[1].SetOut(hi);
    args[2].SetOut(lo);
    args[3].SetOut(text);
    *result = Boolean(ok);
    return S_OK;
  }

  // Config chooses between a channel configuration handle and a log file handle; both take a
  // server and a channel, in that order.
  template <bool Config>
  HRESULT OpenHandle(std::span<const Variant> args, Variant* result) {
    std::string server, channel;
    if (HRESULT hr = args[0].Get(server); platform::FAILED(hr)) return hr;
    if (HRESULT hr = args[1].Get(channel); platform::FAILED(hr)) return hr;
    *result = Variant(Config ? reader_.GetChannelConfigHandle(server, channel) : reader_.GetLogFileHandle(server, channel));
    return S_OK;
  }
  // The handle is passed to CloseChannelConfigHandle; the call gives no result value.
  HRESULT CloseHandle(std::span<const Variant> args, Variant*) {
    std::int32_t handle = 0;
    if (HRESULT hr = args[0].Get(handle); platform::FAILED(hr)) return hr;
    reader_.CloseChannelConfigHandle(handle);
    return S_OK;
  }
  // The handle and property id are required. The hi, lo and text outputs are written back only on
  // success, so on failure the caller's values stay as they were.
  template <bool Config>
  HRESULT Property(std::span<const Variant> args, Variant* result) {
    std::int32_t handle = 0, propId = 0, hi = 0, lo = 0;
    std::string text;
    if (HRESULT hr = args[0].Get(handle); platform::FAILED(hr)) return hr;
    if (HRESULT hr = args[1].Get(propId); platform::FAILED(hr)) return hr;
    if (!args[2].Value().IsEmpty()) args[2].Get(hi);
    if (!args[3].Value().IsEmpty()) args[3].Get(lo);
    if (!args[4].Value().IsEmpty()) args[4].Get(text);
    const bool ok = Config ? reader_.GetChannelConfigProperty(handle, propId, hi, lo, text)
                           : reader_.GetLogProperty(handle, propId, hi, lo, text);
    if (ok) {
      args[2].SetOut(hi);
      args[3].SetOut(lo);
      args[4].SetOut(text);
    }
    *result = Boolean(ok);
    return S_OK;
  }

 private:
  // Each dispatch object owns its own reader, and all log state lives in it.
  CWinEVTReader reader_;
};

using C = CWinEVTReader;
using X = WinEVTReader;

// Entries are listed by name, not by dispatch number. The last field, where given, is the number
// of arguments the handler reads.
std::span<const platform::Member<WinEVTReader>> WinEVTReader::Members() {
  using std::int16_t;
  using std::int32_t;
  using std::string;
  constexpr auto Get = MemberKind::PropertyGet;
  constexpr auto Put = MemberKind::PropertyPut;
  constexpr auto Method = MemberKind::Method;
  // The table is static, so the span returned below stays valid after the call returns.
  static const platform::Member<X> members[] = {
      {"ServerName", DISPID_ServerName, Get, &X::Get<&C::GetServerName>},
      {"ServerName", DISPID_ServerName, Put, &X::Put<string, &C::SetServerName>, 1},
      {"EVTFileName", DISPID_EVTFileName, Get, &X::Get<&C::GetEVTFileName>},
      {"EVTFileName", DISPID_EVTFileName, Put, &X::Put<string, &C::SetEVTFileName>, 1},
      {"ChannelName", DISPID_ChannelName, Get, &X::Get<&C::GetChannelName>},
      {"ChannelName", DISPID_ChannelName, Put, &X::Put<string, &C::SetChannelName>, 1},
      {"QueryString", DISPID_QueryString, Get, &X::Get<&C::GetQueryString>},
      {"QueryString", DISPID_QueryString, Put, &X::Put<string, &C::SetQueryString>, 1},
      {"ReadingBackup", DISPID_ReadingBackup, Get, &X::Get<&C::GetReadingBackup>},
      {"ReadingBackup", DISPID_ReadingBackup, Put, &X::Put<int16_t, &C::SetReadingBackup>, 1},
      {"SeekMostRecent", DISPID_SeekMostRecent, Get, &X::Get<&C::GetSeekMostRecent>},
      {"SeekMostRecent", DISPID_SeekMostRecent, Put, &X::Put<int16_t, &C::SetSeekMostRecent>, 1},
      {"ErrorDescription", DISPID_ErrorDescription, Get, &X::Get<&C::GetErrorDescription>},
      {"OpenLog", DISPID_OpenLog, Method, &X::OpenLog},
      {"CloseLog", DISPID_CloseLog, Method, &X::CloseLog},
      {"ViewNextLogRecordXML", DISPID_ViewNextLogRecordXML, Method, &X::ViewNextLogRecordXML, 15},
      {"QueryTimeout", DISPID_QueryTimeout, Get, &X::Get<&C::GetQueryTimeout>},
      {"QueryTimeout", DISPID_QueryTimeout, Put, &X::Put<int32_t, &C::SetQueryTimeout>, 1},
      {"ElementArraySize", DISPID_ElementArraySize, Get, &X::Get<&C::GetElementArraySize>},
      {"ElementArraySize", DISPID_ElementArraySize, Put, &X::Put<int32_t, &C::SetElementArraySize>, 1},
      {"RemoveCRLF", DISPID_RemoveCRLF, Get, &X::Get<&C::GetRemoveCRLF>},
      {"RemoveCRLF", DISPID_RemoveCRLF, Put, &X::Put<int16_t, &C::SetRemoveCRLF>, 1},
      {"RecordAccountInfo", DISPID_RecordAccountInfo, Get, &X::Get<&C::GetRecordAccountInfo>},
      {"RecordAccountInfo", DISPID_RecordAccountInfo, Put, &X::Put<int16_t, &C::SetRecordAccountInfo>, 1},
      {"GetChannelConfigHandle", DISPID_GetChannelConfigHandle, Method, &X::OpenHandle<true>, 2},
      {"CloseChannelConfigHandle", DISPID_CloseChannelConfigHandle, Method, &X::CloseHandle, 1},
      {"GetLogFileHandle", DISPID_GetLogFileHandle, Method, &X::OpenHandle<false>, 2},
      {"GetChannelConfigProperty", DISPID_GetChannelConfigProperty, Method, &X::Property<true>, 5},
      {"GetLogProperty", DISPID_GetLogProperty, Method, &X::Property<false>, 5},
      {"RenderEventData", DISPID_RenderEventData, Method, &X::RenderEventData, 4},
      {"IsVista", DISPID_IsVista, Method, &X::IsVista, 1},
      {"InitRC", DISPID_InitRC, Method, &X::InitRC, 10},
      {"CurrentRecordNumber", DISPID_CurrentRecordNumber, Get, &X::Get<&C::GetCurrentRecordNumber>},
      {"CurrentRecordNumber", DISPID_CurrentRecordNumber, Put, &X::Accept, 1},
      {"CurrentRecordNumberHi", DISPID_CurrentRecordNumberHi, Get, &X::Get<&C::GetCurrentRecordNumberHi>},
      {"CurrentRecordNumberHi", DISPID_CurrentRecordNumberHi, Put, &X::Accept, 1},
      {"ReQuery", DISPID_ReQuery, Method, &X::ReQuery},
      {"TotalLogEntries", DISPID_TotalLogEntries, Get, &X::Count<&C::TotalLogEntries>},
      {"TotalLogEntriesHi", DISPID_TotalLogEntriesHi, Get, &X::Count<&C::TotalLogEntriesHi>},
      {"OldestOrdinal", DISPID_OldestOrdinal, Get, &X::Count<&C::OldestOrdinal>},
      {"OldestOrdinalHi", DISPID_OldestOrdinalHi, Get, &X::Count<&C::OldestOrdinalHi>},
      {"LookupDescription", DISPID_LookupDescription, Get, &X::Get<&C::GetLookupDescription>},
      {"LookupDescription", DISPID_LookupDescription, Put, &X::Put<int16_t, &C::SetLookupDescription>, 1},
      {"Seek", DISPID_Seek, Method, &X::Seek, 1},
  };
  return members;
}

// Extra registry entries for the class, passed as the extra field of the class entry below.
const platform::RegistryText kClassKeys[] = {
    {"", "AppID", "{786F45F2-453E-4C30-B559-13296BB09E86}"},
    {"Programmable", "", ""},
};

// The one class the library serves. Its factory creates a new WinEVTReader and hands it out as
// IDispatch.
const platform::ServerClass kClasses[] = {
    {{.clsid = "{263E8E38-EA25-4F0E-B746-C8CFFC7CD3FE}",
      .description = "WinEVTReader Class",
      .progId = "VardelChannels.WinEVTReader.1",
      .versionIndependentProgId = "VardelChannels.WinEVTReader",
      .threadingModel = "Apartment",
      .typeLib = "{0B3CA113-CB18-4763-ACA3-8018F7DC5DA5}",
      .typeLibVersion = "1.0",
      .typeLibName = "Quillon Software WinEVT Reader Library",
      .extra = kClassKeys},
     [] { return static_cast<platform::IDispatch*>(new WinEVTReader); }},
};

}  // namespace
}  // namespace vardel

// Produces the library's server entry points over kClasses.
VARDEL_SERVER_EXPORTS(vardel::kClasses)
