// The Quillnet in-process server: the IQuillnet dispatch interface over the directory
// object, its class factory and its self-registration.
#include "directory/Quillnet.h"
#include "platform/com/DispatchObject.h"
#include "platform/com/ServerModule.h"

namespace {

using platform::HRESULT;
using platform::MemberKind;
using platform::Variant;
using vardel::Quillnet;

// Every method returns S_OK; a failed directory call shows only in the values returned.
class QuillnetDispatch : public platform::DispatchObject<QuillnetDispatch> {
 public:
  // Gives the member table defined after the class. In each row, the number after the method
  // pointer matches the count of arguments that method reads.
  static std::span<const platform::Member<QuillnetDispatch>> Members();

  // Reads the computer and domain texts in that order. A conversion failure returns its HRESULT
  // before the directory is called; otherwise the text, empty on failure, becomes the result.
  HRESULT DsGetFlatDCName(std::span<const Variant> args, Variant* result) {
    std::string computer, domain;
    RETURN_IF_FAILED(platform::GetArgs(args, computer, domain));
    *result = object_.DsGetFlatDCName(computer, domain);
    return platform::S_OK;
  }
  HRESULT DsGetDNSDCName(std::span<const Variant> args, Variant* result) {
    std::string computer, domain;
    RETURN_IF_FAILED(platform::GetArgs(args, computer, domain));
    *result = object_.DsGetDNSDCName(computer, domain);
    return platform::S_OK;
  }
  // The arguments arrive as controller, offered format, desired format and input name. GetArgs
  // fills its parameters in the order they are listed in the call.
  HRESULT DsConvertNames(std::span<const Variant> args, Variant* result) {
    std::string controller, input;
    std::int32_t offered = 0, desired = 0;
    RETURN_IF_FAILED(platform::GetArgs(args, controller, offered, desired, input));
    *result = object_.DsConvertNames(controller, offered, desired, input);
    return platform::S_OK;
  }
  // A count of 0 stands both for no trusts and for a failed call.
  HRESULT DsGetNumberOfTrusts(std::span<const Variant> args, Variant* result) {
    std::string computer;
    std::int32_t flags = 0;
    RETURN_IF_FAILED(platform::GetArgs(args, computer, flags));
    *result = object_.DsGetNumberOfTrusts(computer, flags);
    return platform::S_OK;
  }
  // Unlike the other handlers, this one indexes args 0 to 6 directly; the member table lists 7
  // arguments for it. The last four are written back through SetOut, so the caller must pass them
  // by reference, and the call's own result stays empty.
  HRESULT DsGetDomainTrustInfo(std::span<const Variant> args, Variant*) {
    std::string computer;
    std::int32_t flags = 0, index = 0;
    RETURN_IF_FAILED(args[0].Get(computer));
    RETURN_IF_FAILED(args[1].Get(flags));
    RETURN_IF_FAILED(args[2].Get(index));
    std::string netbios, dns;
    std::int32_t type = 0, attributes = 0;
    // The locals start empty and zero. The tests show that after a failure all four outs hold
    // empty texts and 0, replacing whatever the caller had in them.
    object_.DsGetDomainTrustInfo(computer, flags, index, &netbios, &dns, &type, &attributes);
    // The outs are written in order, and the first SetOut that fails returns at once, leaving the
    // later outs unwritten.
    RETURN_IF_FAILED(args[3].SetOut(netbios));
    RETURN_IF_FAILED(args[4].SetOut(dns));
    RETURN_IF_FAILED(args[5].SetOut(type));
    return args[6].SetOut(attributes);
  }
  HRESULT DsMapSchemaGuidToName(std::span<const Variant> args, Variant* result) {
    std::string controller, guid;
    RETURN_IF_FAILED(platform::GetArgs(args, controller, guid));
    *result = object_.DsMapSchemaGuidToName(controller, guid);
    return platform::S_OK;
  }
  // The result is never written, so the caller gets an empty value whether or not replication was
  // recorded.
  HRESULT DsReplicateAll(std::span<const Variant> args, Variant*) {
    std::string controller, context;
    std::int32_t flags = 0;
    RETURN_IF_FAILED(platform::GetArgs(args, controller, context, flags));
    object_.DsReplicateAll(controller, context, flags);
    return platform::S_OK;
  }
  HRESULT DsGetDCSiteCoverageTotal(std::span<const Variant> args, Variant* result) {
    std::string controller;
    RETURN_IF_FAILED(platform::GetArgs(args, controller));
    *result = object_.DsGetDCSiteCoverageTotal(controller);
    return platform::S_OK;
  }
  HRESULT DsGetDCSiteConverageName(std::span<const Variant> args, Variant* result) {
    std::string controller;
    std::int32_t index = 0;
    RETURN_IF_FAILED(platform::GetArgs(args, controller, index));
    *result = object_.DsGetDCSiteConverageName(controller, index);
    return platform::S_OK;
  }
  HRESULT DsGetComputerSiteName(std::span<const Variant> args, Variant* result) {
    std::string computer;
    RETURN_IF_FAILED(platform::GetArgs(args, computer));
    *result = object_.DsGetComputerSiteName(computer);
    return platform::S_OK;
  }
  HRESULT AddGuidsForConversion(std::span<const Variant> args, Variant*) {
    std::string guid;
    RETURN_IF_FAILED(platform::GetArgs(args, guid));
    // A GUID beyond the batch's 250 is refused without a COM error, like every failure.
    object_.AddGuidsForConversion(guid);
    return platform::S_OK;
  }
  // Takes no arguments. Afterwards RetrieveConvertedGuid gives an empty text for every position,
  // as the tests show.
  HRESULT ClearGuidsForConversion(std::span<const Variant>, Variant*) {
    object_.ClearGuidsForConversion();
    return platform::S_OK;
  }
  // Converts the whole batch against one controller. The results are read back one position at a
  // time through RetrieveConvertedGuid.
  HRESULT ConvertGuids(std::span<const Variant> args, Variant*) {
    std::string controller;
    RETURN_IF_FAILED(platform::GetArgs(args, controller));
    object_.ConvertGuids(controller);
    return platform::S_OK;
  }
  // Positions count from 0. A position with no result, or a call made while no map is held, gives
  // an empty text and not an error.
  HRESULT RetrieveConvertedGuid(std::span<const Variant> args, Variant* result) {
    std::int32_t position = 0;
    RETURN_IF_FAILED(platform::GetArgs(args, position));
    *result = object_.RetrieveConvertedGuid(position);
    return platform::S_OK;
  }

 private:
  // There is one directory object per dispatch object, so each COM instance has its own GUID batch
  // and map.
  Quillnet object_;
};

// DISPIDs run from 1 to 14 in the order of the table, and callers, such as the tests, bind by
// these numbers. Renumbering a row therefore changes which method an existing DISPID reaches.
std::span<const platform::Member<QuillnetDispatch>> QuillnetDispatch::Members() {
  using Q = QuillnetDispatch;
  // A static local is built once and lives for the whole program, so the span returned over it
  // stays valid after the function returns.
  static const platform::Member<Q> members[] = {
      {"DsGetFlatDCName", 1, MemberKind::Method, &Q::DsGetFlatDCName, 2},
      {"DsGetDNSDCName", 2, MemberKind::Method, &Q::DsGetDNSDCName, 2},
      {"DsConvertNames", 3, MemberKind::Method, &Q::DsConvertNames, 4},
      {"DsGetNumberOfTrusts", 4, MemberKind::Method, &Q::DsGetNumberOfTrusts, 2},
      {"DsGetDomainTrustInfo", 5, MemberKind::Method, &Q::DsGetDomainTrustInfo, 7},
      {"DsMapSchemaGuidToName", 6, MemberKind::Method, &Q::DsMapSchemaGuidToName, 2},
      {"DsReplicateAll", 7, MemberKind::Method, &Q::DsReplicateAll, 3},
      {"DsGetDCSiteCoverageTotal", 8, MemberKind::Method, &Q::DsGetDCSiteCoverageTotal, 1},
      {"DsGetDCSiteConverageName", 9, MemberKind::Method, &Q::DsGetDCSiteConverageName, 2},
      {"DsGetComputerSiteName", 10, MemberKind::Method, &Q::DsGetComputerSiteName, 1},
      {"AddGuidsForConversion", 11, MemberKind::Method, &Q::AddGuidsForConversion, 1},
      {"ClearGuidsForConversion", 12, MemberKind::Method, &Q::ClearGuidsForConversion, 0},
      {"ConvertGuids", 13, MemberKind::Method, &Q::ConvertGuids, 1},
      {"RetrieveConvertedGuid", 14, MemberKind::Method, &Q::RetrieveConvertedGuid, 1},
  };
  return members;
}

// This is the only class the server exposes. Its fields are the identity strings that registration
// writes, and the lambda creates a new dispatch object for each instance requested.
const platform::ServerClass kClasses[] = {
    {{.clsid = "{5157E56A-7762-4723-87DA-575DF726C4D9}",
      .description = "Quillnet Class",
      .progId = "Quillnet.Quillnet.1",
      .versionIndependentProgId = "Quillnet.Quillnet",
      .threadingModel = "Apartment",
      .typeLib = "{9F14835D-F2A5-4A4A-9092-946ACBB2E07F}",
      .typeLibVersion = "1.0",
      .typeLibName = "QUILLNETLib"},
     [] { return static_cast<platform::IDispatch*>(new QuillnetDispatch); }},
};

}  // namespace

// Hands kClasses to the macro that produces the server's exported entry points.
VARDEL_SERVER_EXPORTS(kClasses)
