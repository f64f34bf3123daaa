// The service-account dialog's rules without its window: what it shows when it opens,
// the account list, and what its OK does — the account checked before anything changes,
// its rights granted, the monitoring service's logon account set through the
// network-administration control and the service restarted under it. The password is
// handed to that one call and kept nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Reghack.h"
#include "platform/com/Com.h"

namespace vardel {

/// The network-administration control: existing when set, else a new one created by its
/// ProgID "VBNETAPILib.VBNetAPI" (empty when that fails).
platform::ComPtr<platform::IDispatch> NetAdministrationControl(const platform::ComPtr<platform::IDispatch>& existing);

/// The name of a controller of domain without "\\"; empty when none is found.
std::string FlatControllerName(std::string_view domain);

/// A message of the dialog: exclamation unless it reports a success.
struct AccountNotice {
  enum class Icon { Exclamation, Information } icon = Icon::Exclamation;
  std::string text;
};

/// What the dialog shows when it opens.
struct ServiceAccountForm {
  std::string info;          ///< lblInfo with APPNAME, DOMAINNAME and COMPUTERNAME replaced
  std::string domainOption;  ///< optAccountSource(0)
  std::string localOption;   ///< optAccountSource(1)
  bool localOptionEnabled = true;
  int selectedOption = 1;    ///< 0 the domain's accounts, 1 this computer's
  std::string accountText;   ///< the stored account when it is shown again, else empty
};

/// The accounts a server lists, each as prefix "\" name.
struct AccountList {
  std::vector<std::string> accounts;
  /// Nothing listed: the dialog tells the user to type the account.
  bool noneFound = false;
};

/// What the dialog does after OK.
enum class AccountOutcome { Stay, Close };

inline constexpr char kDomainLevelTitle[] = "Privileged Operation";
inline constexpr char kNoAccountsText[] =
    "No accounts were found.  You may have insufficient rights to enumerate accounts from the domain controller, or "
    "Vardel may be having difficulty locating your domain controller.  You may wish to type in the name of your "
    "desired service account by hand, using the form DOMAIN\\Account or LOCALCOMPUTER\\Account.";
inline constexpr char kFirstRunCancelText[] =
    "You must give the Vardel Service a valid service account before the software will function properly.  If you "
    "suspect that a network or permissions issue is preventing you from assigning a service account, press 'OK' to "
    "close this dialog and read a help topic explaining how to manually set your Vardel Service account.  Otherwise, "
    "press 'Cancel' and try again.";
/// The help topic of the dialog.
inline constexpr std::int32_t kServiceAccountHelpContext = 280;

class ServiceAccount {
 public:
  /// netApi: the network-administration control (may be empty: every call then fails).
  ServiceAccount(Reghack& registry, platform::ComPtr<platform::IDispatch> netApi);

  /// Reads the settings and asks the control whether this computer keeps local accounts.
  ServiceAccountForm Load();
  /// The accounts of this computer (local) or of the default domain's controller.
  AccountList FillAccountList(bool local);
  /// True while Created is not "1": the first run's dialog.
  bool FirstRun();

  /// OK. askDomainLevel puts the domain-level question (title kDomainLevelTitle) and
  /// answers true for Yes; tell shows each message in order.
  AccountOutcome Apply(std::string_view account, std::string_view password, std::string_view password2,
                       const std::function<bool(const std::string&)>& askDomainLevel,
                       const std::function<void(const AccountNotice&)>& tell);

 private:
  bool Grant(std::string_view server, std::string_view account, std::string_view right);
  bool SetServiceLogon(std::string_view account, std::string_view password);

  Reghack& registry_;
  platform::ComPtr<platform::IDispatch> netApi_;
};

}  // namespace vardel
