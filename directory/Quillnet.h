// The directory-services object: domain controllers, name cracking, trusts, schema GUID
// names (one at a time or in a batch), replication requests and sites. Every method
// follows one pattern: bind when needed, make the call, copy the wanted value, unbind; a
// failure shows only as an empty text or 0 in what is returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory/DsApi.h"

namespace vardel {

class Quillnet {
 public:
  /// The batch holds at most this many GUIDs.
  static constexpr std::int32_t kMaxBatch = 250;

  std::string DsGetFlatDCName(std::string_view ComputerName, std::string_view DomainName);
  std::string DsGetDNSDCName(std::string_view ComputerName, std::string_view DomainName);
  std::string DsConvertNames(std::string_view DomainController, std::int32_t FormatOffered,
                             std::int32_t FormatDesired, std::string_view InputName);
  std::int32_t DsGetNumberOfTrusts(std::string_view ComputerName, std::int32_t Flags);
  void DsGetDomainTrustInfo(std::string_view ComputerName, std::int32_t Flags, std::int32_t TrustIndex,
                            std::string* NetbiosName, std::string* DNSName, std::int32_t* TrustType,
                            std::int32_t* TrustAttributes);
  std::string DsMapSchemaGuidToName(std::string_view DomainController, std::string_view StringGUID);
  void DsReplicateAll(std::string_view DomainController, std::string_view DistinguishedNameOfNamingContext,
                      std::int32_t Flags);
  std::int32_t DsGetDCSiteCoverageTotal(std::string_view DomainController);
  std::string DsGetDCSiteConverageName(std::string_view DomainController, std::int32_t SiteIndex);
  std::string DsGetComputerSiteName(std::string_view ComputerName);

  /// Appends the GUID to the batch. A text that is not a GUID still takes a place (as the
  /// nil GUID, which no schema object has). Returns false, leaving the batch as it is,
  /// when the batch already holds kMaxBatch GUIDs.
  bool AddGuidsForConversion(std::string_view StringGUID);
  void ClearGuidsForConversion();
  void ConvertGuids(std::string_view DomainController);
  /// Empty while no map is held and for a position outside 0 to the count converted - 1.
  std::string RetrieveConvertedGuid(std::int32_t ArrayPosition);

  std::int32_t GuidCount() const { return count_; }

 private:
  std::string DcName(std::string_view computer, std::string_view domain, platform::DWORD flags);

  platform::GuidBytes batch_[kMaxBatch] = {};
  std::int32_t count_ = 0;
  std::optional<std::vector<platform::DsSchemaGuidMap>> map_;
};

}  // namespace vardel
