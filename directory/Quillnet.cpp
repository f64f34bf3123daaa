// Directory-service calls behind the Quillnet object.
#include "directory/Quillnet.h"

#include <span>

namespace vardel {

using namespace platform;

namespace {

// A binding that ends with the scope, as every method unbinds before it returns.
class Binding {
 public:
  // The status starts as ERROR_INVALID_HANDLE and is overwritten by whatever DsBind returns, so a
  // binding is usable only after DsBind reports success.
  explicit Binding(std::string_view controller) { status_ = DsBind(controller, {}, &handle_); }
  ~Binding() {
    // The unbind call is skipped when DsBind never set a handle.
    if (handle_) DsUnBind(&handle_);
  }
  // Copying is deleted so that each handle is unbound exactly once, by the single Binding that
  // holds it.
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;
  // Both a success status and a non-null handle are required, so a success code without a handle
  // still counts as failure.
  bool ok() const { return status_ == ERROR_SUCCESS && handle_; }
  DsHandle get() const { return handle_; }

 private:
  DsHandle handle_ = nullptr;
  DWORD status_ = ERROR_INVALID_HANDLE;
};

// Text that does not parse gives a value-initialized GuidBytes, so a bad string still takes its
// place in a lookup instead of being dropped.
GuidBytes GuidOrNil(std::string_view text) {
  GuidBytes guid{};
  if (!ParseGuidText(text, &guid)) guid = GuidBytes{};
  return guid;
}

}  // namespace

// DsGetFlatDCName and DsGetDNSDCName both call this with different flags; any failure gives an
// empty string.
std::string Quillnet::DcName(std::string_view computer, std::string_view domain, DWORD flags) {
  DomainControllerInfo info;
  if (DsGetDcName(computer, domain, nullptr, {}, flags, &info) != ERROR_SUCCESS) return {};
  return info.DomainControllerName;
}

std::string Quillnet::DsGetFlatDCName(std::string_view ComputerName, std::string_view DomainName) {
  return DcName(ComputerName, DomainName, DS_RETURN_FLAT_NAME);
}

std::string Quillnet::DsGetDNSDCName(std::string_view ComputerName, std::string_view DomainName) {
  return DcName(ComputerName, DomainName, DS_RETURN_DNS_NAME);
}

// Binds to the given controller, cracks the single input name and returns an empty string if the
// bind or the call fails.
std::string Quillnet::DsConvertNames(std::string_view DomainController, std::int32_t FormatOffered,
                                     std::int32_t FormatDesired, std::string_view InputName) {
  Binding bind(DomainController);
  if (!bind.ok()) return {};
  std::string names[] = {std::string(InputName)};
  std::vector<DsNameResultItem> items;
  if (DsCrackNames(bind.get(), DS_NAME_NO_FLAGS, static_cast<DWORD>(FormatOffered), static_cast<DWORD>(FormatDesired),
                   names, &items) != ERROR_SUCCESS ||
      items.empty())
    return {};
  // The first item's name whatever its status: a name that did not crack is empty.
  return items.front().name;
}

// A failed enumeration also gives 0, so a caller cannot tell an error from a machine with no
// trusts.
std::int32_t Quillnet::DsGetNumberOfTrusts(std::string_view ComputerName, std::int32_t Flags) {
  std::vector<DsDomainTrust> trusts;
  if (DsEnumerateDomainTrusts(ComputerName, static_cast<DWORD>(Flags), &trusts) != ERROR_SUCCESS) return 0;
  return static_cast<std::int32_t>(trusts.size());
}

void Quillnet::DsGetDomainTrustInfo(std::string_view ComputerName, std::int32_t Flags, std::int32_t TrustIndex,
                                    std::string* NetbiosName, std::string* DNSName, std::int32_t* TrustType,
                                    std::int32_t* TrustAttributes) {
  *NetbiosName = {};
  *DNSName = {};
  *TrustType = 0;
  *TrustAttributes = 0;
  // The outputs were reset above, so every early return leaves empty names and zero numbers.
  std::vector<DsDomainTrust> trusts;
  if (DsEnumerateDomainTrusts(ComputerName, static_cast<DWORD>(Flags), &trusts) != ERROR_SUCCESS) return;
  // TrustIndex is 1-based: 1 reads trusts[0], while 0 or count+1 leaves the defaults. Each call
  // enumerates again, so the list can differ from the one DsGetNumberOfTrusts counted.
  if (TrustIndex < 1 || static_cast<std::size_t>(TrustIndex) > trusts.size()) return;
  const DsDomainTrust& t = trusts[TrustIndex - 1];
  *NetbiosName = t.NetbiosDomainName;
  *DNSName = t.DnsDomainName;
  *TrustType = static_cast<std::int32_t>(t.TrustType);
  *TrustAttributes = static_cast<std::int32_t>(t.TrustAttributes);
}

// The GUID is parsed before the bind, so a bad string is still looked up as the value-initialized
// GUID.
std::string Quillnet::DsMapSchemaGuidToName(std::string_view DomainController, std::string_view StringGUID) {
  GuidBytes guid = GuidOrNil(StringGUID);
  Binding bind(DomainController);
  if (!bind.ok()) return {};
  std::vector<DsSchemaGuidMap> map;
  if (DsMapSchemaGuids(bind.get(), std::span<const GuidBytes>(&guid, 1), &map) != ERROR_SUCCESS || map.empty())
    return {};
  return map.front().displayName;
}

void Quillnet::DsReplicateAll(std::string_view DomainController, std::string_view DistinguishedNameOfNamingContext,
                              std::int32_t Flags) {
  Binding bind(DomainController);
  if (!bind.ok()) return;
  // The outcome is not reported to the caller.
  DsReplicaSyncAll(bind.get(), DistinguishedNameOfNamingContext, static_cast<DWORD>(Flags));
}

std::int32_t Quillnet::DsGetDCSiteCoverageTotal(std::string_view DomainController) {
  std::vector<std::string> sites;
  if (DsGetDcSiteCoverage(DomainController, &sites) != ERROR_SUCCESS) return 0;
  return static_cast<std::int32_t>(sites.size());
}

// SiteIndex is 1-based, like TrustIndex: with three sites, indexes 1 to 3 are valid.
std::string Quillnet::DsGetDCSiteConverageName(std::string_view DomainController, std::int32_t SiteIndex) {
  std::vector<std::string> sites;
  if (DsGetDcSiteCoverage(DomainController, &sites) != ERROR_SUCCESS) return {};
  if (SiteIndex < 1 || static_cast<std::size_t>(SiteIndex) > sites.size()) return {};
  return sites[SiteIndex - 1];
}

std::string Quillnet::DsGetComputerSiteName(std::string_view ComputerName) {
  std::string site;
  if (DsGetSiteName(ComputerName, &site) != ERROR_SUCCESS) return {};
  return site;
}

// Batch conversion needs calls in order: AddGuidsForConversion for each GUID, then ConvertGuids,
// then RetrieveConvertedGuid. batch_, count_ and map_ carry the state between these calls.
bool Quillnet::AddGuidsForConversion(std::string_view StringGUID) {
  // The table has room for kMaxBatch entries; one more must not be written past it.
  if (count_ >= kMaxBatch) return false;
  batch_[count_] = GuidOrNil(StringGUID);
  ++count_;
  return true;
}

// Both the queued GUIDs and any earlier results are dropped, so the next batch starts at position
// 0.
void Quillnet::ClearGuidsForConversion() {
  count_ = 0;
  map_.reset();
}

void Quillnet::ConvertGuids(std::string_view DomainController) {
  // A failed conversion leaves no map, so no earlier batch's names are handed out for
  // this one.
  map_.reset();
  Binding bind(DomainController);
  if (!bind.ok()) return;
  std::vector<DsSchemaGuidMap> map;
  // The span covers only the first count_ entries, so slots from a larger earlier batch are not
  // sent.
  if (DsMapSchemaGuids(bind.get(), std::span<const GuidBytes>(batch_, static_cast<std::size_t>(count_)), &map) !=
      ERROR_SUCCESS)
    return;
  map_ = std::move(map);
}

// ArrayPosition is 0-based, unlike the trust and site indexes: 0 gives the name of the first GUID
// added.
std::string Quillnet::RetrieveConvertedGuid(std::int32_t ArrayPosition) {
  if (!map_ || ArrayPosition < 0 || static_cast<std::size_t>(ArrayPosition) >= map_->size()) return {};
  return (*map_)[ArrayPosition].displayName;
}

}  // namespace vardel
