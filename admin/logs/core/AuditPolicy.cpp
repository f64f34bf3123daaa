// The audit policy through the network-administration control.
#include "admin/logs/core/AuditPolicy.h"

#include "admin/core/AdsiQueries.h"
#include "admin/core/Domains.h"
#include "platform/core/Text.h"

namespace vardel {

namespace {

using platform::Variant;

constexpr platform::DISPID kEnumServers = 9;
constexpr platform::DISPID kSetAuditPolicy = 66;
constexpr platform::DISPID kGetAuditPolicy = 67;
constexpr std::int32_t kDomainControllers = 8;
// Each of the four bytes is 4, which clears both boxes of a category. It serves as the cleared
// policy and as the starting value for option-flag packing.
constexpr std::int32_t kClearedWord = 0x04040404;

// A null object counts as a failed call, as does a failing result from the dispatch itself.
bool Invoke(const platform::ComPtr<platform::IDispatch>& object, platform::DISPID id, std::span<const Variant> args,
            Variant* result) {
  return object && platform::SUCCEEDED(object->Invoke(id, platform::DISPATCH_METHOD, args, result));
}

// The name and the three words are passed by reference. Success needs both the call to succeed and
// its result to read as true.
bool Write(const platform::ComPtr<platform::IDispatch>& netApi, const std::string& target, bool on,
           const AuditPolicyWords& words, bool win2000) {
  Variant name{target}, w0{words[0]}, w1{words[1]}, w2{words[2]}, result;
  const Variant args[] = {Variant::Ref(name), Variant(on), Variant::Ref(w0), Variant::Ref(w1), Variant::Ref(w2),
                          Variant(win2000)};
  bool ok = false;
  return Invoke(netApi, kSetAuditPolicy, args, &result) && platform::SUCCEEDED(result.Get(ok)) && ok;
}

}  // namespace

AuditPolicy UnpackAuditPolicy(bool auditingOn, const AuditPolicyWords& words) {
  AuditPolicy policy;
  policy.auditingOn = auditingOn;
  for (int i = 0; i < kAuditCategories; ++i) {
    // Category i sits in byte i % 4 of word i / 4, lowest byte first: category 5 is bits 8 to 15
    // of words[1]. The unsigned cast keeps the right shift from carrying in the sign bit.
    const auto byte = static_cast<std::uint32_t>(words[static_cast<std::size_t>(i / 4)]) >> (8 * (i % 4)) & 0xFFu;
    bool success = byte & 1u, failure = byte & 2u;
    // Bit 4 overrides bits 1 and 2, so byte 7 reads as neither success nor failure.
    if (byte & 4u) success = failure = false;
    policy.success[static_cast<std::size_t>(i)] = success;
    policy.failure[static_cast<std::size_t>(i)] = failure;
  }
  return policy;
}

AuditPolicyWords PackAuditPolicy(const AuditPolicy& policy, int categories) {
  AuditPolicyWords words{};
  // Bytes past categories, and the unused bytes of the last word, stay 0 because words starts
  // zeroed.
  for (int i = 0; i < categories && i < kAuditCategories; ++i) {
    const bool s = policy.success[static_cast<std::size_t>(i)], f = policy.failure[static_cast<std::size_t>(i)];
    // For example, success only gives 1, both give 3, and neither gives 4 rather than 0.
    const std::uint32_t byte = s && f ? 3u : s ? 1u : f ? 2u : 4u;
    auto& word = words[static_cast<std::size_t>(i / 4)];
    word = static_cast<std::int32_t>(static_cast<std::uint32_t>(word) | byte << (8 * (i % 4)));
  }
  return words;
}

AuditPolicyWords PackAuditOptionFlags(const AuditPolicy& policy, int categories) {
  AuditPolicyWords words{kClearedWord, kClearedWord, kClearedWord};
  for (int i = 0; i < categories && i < kAuditCategories; ++i) {
    const bool s = policy.success[static_cast<std::size_t>(i)], f = policy.failure[static_cast<std::size_t>(i)];
    // The flags are ORed onto a byte that is already 4: success only gives 5, failure only 6, both
    // 7, and neither stays 4.
    const std::uint32_t flags = (s ? 1u : 0u) | (f ? 2u : 0u);
    auto& word = words[static_cast<std::size_t>(i / 4)];
    word = static_cast<std::int32_t>(static_cast<std::uint32_t>(word) | flags << (8 * (i % 4)));
  }
  return words;
}

AuditTarget FindAuditTarget(const platform::ComPtr<platform::IDispatch>& netApi, std::string_view domain,
                            std::string_view computer) {
  AuditTarget target;
  target.name = std::string(computer);
  // The version is asked of the computer written as \\name, unless a controller is found. In that
  // case the controller's name is used exactly as the control returned it.
  std::string versionName = "\\\\" + target.name;
  // The computer account is the upper-case name followed by $. A missing or unreadable account
  // leaves the computer itself as the target.
  auto flags = WinNTUserFlags(domain, platform::ToUpperAscii(computer) + "$");
  if (flags && (*flags & kServerTrustAccount)) {
    // One call names a controller; the enumeration is not continued.
    Variant domainText{std::string(domain)}, name{std::string()}, type{kDomainControllers}, result;
    // domainText, name and type are passed by reference. The controller is read back from name,
    // not from result, and an empty name keeps the computer as the target.
    const Variant args[] = {Variant::Ref(domainText), Variant::Ref(name), Variant::Ref(type), Variant(std::int32_t{1})};
    std::string controller;
    if (Invoke(netApi, kEnumServers, args, &result) && platform::SUCCEEDED(name.Get(controller)) &&
        !controller.empty()) {
      target.name = controller;
      target.isDomainController = true;
      versionName = controller;
    }
  }
  // A major version of 5 or above marks the target as having categories 7 and 8.
  target.isWin2000 = TargetMajorVersion(netApi, versionName) >= 5;
  return target;
}

bool ReadAuditPolicy(const platform::ComPtr<platform::IDispatch>& netApi, std::string_view target, bool* auditingOn,
                     AuditPolicyWords* words) {
  Variant name{std::string(target)}, on{false}, w0{std::int32_t{0}}, w1{std::int32_t{0}}, w2{std::int32_t{0}}, result;
  const Variant args[] = {Variant::Ref(name), Variant::Ref(on), Variant::Ref(w0), Variant::Ref(w1), Variant::Ref(w2)};
  bool ok = false;
  // The outputs are read only after both the call and its result succeed. If a later conversion
  // fails, outputs already set, such as *auditingOn, keep their new values even though false is
  // returned.
  if (!Invoke(netApi, kGetAuditPolicy, args, &result) || platform::FAILED(result.Get(ok)) || !ok) return false;
  return platform::SUCCEEDED(on.Get(*auditingOn)) && platform::SUCCEEDED(w0.Get((*words)[0])) &&
         platform::SUCCEEDED(w1.Get((*words)[1])) && platform::SUCCEEDED(w2.Get((*words)[2]));
}

AuditWrite WriteAuditPolicy(const platform::ComPtr<platform::IDispatch>& netApi, const AuditTarget& target,
                            const AuditPolicy& wanted, bool previousOn, const AuditPolicyWords& previous,
                            AuditPacking packing) {
  // Clearing first, with auditing off, means a failed first write leaves the old policy untouched;
  // that case is reported as NothingChanged.
  const AuditPolicyWords cleared{kClearedWord, kClearedWord, kClearedWord};
  if (!Write(netApi, target.name, false, cleared, target.isWin2000)) return AuditWrite::NothingChanged;
  // A target without the Windows 2000 flag packs only the first seven categories; the remaining
  // bytes keep the packing's starting value.
  const int categories = target.isWin2000 ? kAuditCategories : kNt4AuditCategories;
  const AuditPolicyWords words = packing == AuditPacking::OptionFlags ? PackAuditOptionFlags(wanted, categories)
                                                                       : PackAuditPolicy(wanted, categories);
  if (Write(netApi, target.name, wanted.auditingOn, words, target.isWin2000))
    return AuditWrite::Written;
  // The restore writes previousOn and previous exactly as given. If it fails, the cleared policy
  // stays in place with auditing off.
  return Write(netApi, target.name, previousOn, previous, target.isWin2000) ? AuditWrite::Restored
                                                                          : AuditWrite::LeftCleared;
}

std::string AuditWriteText(AuditWrite outcome, std::string_view target) {
  const std::string t(target);
  switch (outcome) {
    case AuditWrite::Written:
      return {};
    case AuditWrite::NothingChanged:
      return "Vardel could not change the audit policy of " + t + ".  The policy was left as it was.";
    case AuditWrite::Restored:
      return "Vardel could not write the new audit policy of " + t +
             ".  The policy that was in place before has been restored.";
    case AuditWrite::LeftCleared:
      return "Vardel could not write the new audit policy of " + t +
             ", nor restore the one that was in place before.  Auditing on " + t +
             " is now OFF; please set its audit policy again.";
  }
  return {};
}

}  // namespace vardel
