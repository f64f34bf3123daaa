// A computer's event audit policy as the audit dialog edits it: the target (the
// computer, or one controller of its domain when it is a domain controller), the
// packing of the nine categories into three words, and a write that never leaves the
// policy cleared when it fails half way.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Com.h"

namespace vardel {

inline constexpr int kAuditCategories = 9;
/// Categories 7 and 8 exist from Windows 2000 on.
inline constexpr int kNt4AuditCategories = 7;

using AuditPolicyWords = std::array<std::int32_t, 3>;

/// The boxes of the dialog.
struct AuditPolicy {
  bool auditingOn = false;
  std::array<bool, kAuditCategories> success{};
  std::array<bool, kAuditCategories> failure{};
  bool operator==(const AuditPolicy&) const = default;
};

/// The boxes that words mean: in a category's byte, bit 1 checks success, bit 2
/// failure, and bit 4 clears both.
AuditPolicy UnpackAuditPolicy(bool auditingOn, const AuditPolicyWords& words);
/// The words for the boxes of the first categories: 1 success only, 2 failure only, 3
/// both, 4 neither.
AuditPolicyWords PackAuditPolicy(const AuditPolicy& policy, int categories);
/// The words as the wizard sends one policy to many computers: every category byte the
/// audit option flags, 4 (none) plus 1 for successes and 2 for failures, over the first
/// categories; every other byte, the unused ones of the last word included, stays 4.
AuditPolicyWords PackAuditOptionFlags(const AuditPolicy& policy, int categories);

/// How WriteAuditPolicy packs the policy asked for.
enum class AuditPacking { Plain, OptionFlags };

/// Whose policy the dialog edits.
struct AuditTarget {
  std::string name;        ///< the computer, or the controller's name as the control gives it
  bool isDomainController = false;  ///< name is a controller chosen for domain
  bool isWin2000 = false;  ///< categories 7 and 8 exist
};

/// The account flag of a domain controller's computer account (server trust).
inline constexpr std::int64_t kServerTrustAccount = 0x2000;

/// Finds the target for computer of domain: when its account "WinNT://<domain>/<NAME>$"
/// carries the server-trust flag, a controller of the domain from the control
/// (dispatch 9, server type 8, asked once); otherwise, and when no controller is named
/// or the account cannot be read, the computer itself. isWin2000 from the control's
/// version of the target.
AuditTarget FindAuditTarget(const platform::ComPtr<platform::IDispatch>& netApi, std::string_view domain,
                            std::string_view computer);

/// Reads target's policy (dispatch 67). False when the control cannot read it.
bool ReadAuditPolicy(const platform::ComPtr<platform::IDispatch>& netApi, std::string_view target, bool* auditingOn,
                     AuditPolicyWords* words);

/// What writing a policy did.
enum class AuditWrite {
  Written,        ///< the policy asked for is in place
  NothingChanged, ///< the clearing write failed; the policy is as it was
  Restored,       ///< the second write failed; the policy read before was written back
  LeftCleared,    ///< the second write and the restore failed: auditing is off
};

/// Writes wanted to target as two writes, the cleared policy with auditing off and
/// then the policy asked for (dispatch 66). When the second fails, the policy read
/// before (previousOn, previous) is written back.
AuditWrite WriteAuditPolicy(const platform::ComPtr<platform::IDispatch>& netApi, const AuditTarget& target,
                            const AuditPolicy& wanted, bool previousOn, const AuditPolicyWords& previous,
                            AuditPacking packing = AuditPacking::Plain);

/// What the dialog tells the user after a write that did not do what was asked; empty
/// for Written.
std::string AuditWriteText(AuditWrite outcome, std::string_view target);

}  // namespace vardel
