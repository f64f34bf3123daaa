// The service-account dialog's flow over the network-administration control and the
// service procedures.
#include "admin/core/ServiceAccount.h"

#include <cctype>

#include "admin/core/ComputerNames.h"
#include "admin/core/ServiceControl.h"
#include "config/Settings.h"
#include "platform/accounts/Accounts.h"
#include "platform/com/ComObject.h"
#include "platform/directory/DsApi.h"

namespace vardel {
namespace {

using platform::Variant;

// The control's members by dispatch identifier.
constexpr platform::DISPID kEnumServerUsers = 8;
// Invoked by Apply to set the service's logon account and password.
constexpr platform::DISPID kSetServiceLogon = 32;
// Invoked by Grant to give one user right on a given server.
constexpr platform::DISPID kGrantUserRight = 64;
// Invoked by Load to learn whether this computer has no local accounts.
constexpr platform::DISPID kHasNoLocalAccounts = 90;

// APPNAME, DOMAINNAME and COMPUTERNAME are placeholders that Load replaces.
constexpr char kInfoTemplate[] =
    "Please choose the account you would like the APPNAME service to run under.  If you are watching logs across a "
    "domain, make sure this account has domain-wide or organizational unit-wide administrator privileges, and is in "
    "the form DOMAINNAME\\Account.  If you are only watching logs on this machine, make sure the account has local "
    "administrator rights, and is in the form COMPUTERNAME\\Account.";
constexpr char kDomainOptionTemplate[] = "&I want to choose a domain account from domain DOMAINNAME";
constexpr char kLocalOptionTemplate[] = "I &want to choose a local account from computer COMPUTERNAME";

// The cast to unsigned char keeps toupper defined for characters above 127.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The search resumes after the inserted text, so a replacement that contains from is not replaced
// again. For example, replacing "A" with "AA" in "A" gives "AA" and stops.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // Returns text unchanged when from is absent.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string ConfigureFailedText(std::string_view account) {
  return "There was an error configuring the Vardel Service to run under account " + std::string(account) +
         ".  Are you sure that this account exists, and that your account has sufficient rights to perform this "
         "operation?";
}

// The SCM answers a stop as soon as it is accepted; a start right after it is refused
// while the service is still stopping, so the restart waits (bounded) for the stop.
/// Stops the running service and waits until it has stopped (at most 30 s). A service
/// that is still starting refuses the stop control, so the stop is asked again until it
/// is taken; otherwise a restart right after a start would find it still running.
}  // namespace

// An existing control is returned as it is. Otherwise a new one is created by its ProgID, and a
// failed creation gives an empty pointer, which every caller tests.
platform::ComPtr<platform::IDispatch> NetAdministrationControl(const platform::ComPtr<platform::IDispatch>& existing) {
  if (existing) return existing;
  platform::ComPtr<platform::IDispatch> created;
  if (platform::FAILED(platform::CreateObject("VBNETAPILib.VBNetAPI", &created))) return {};
  return created;
}

std::string FlatControllerName(std::string_view domain) {
  platform::DomainControllerInfo info;
  // Asks for the domain's flat name. Failure gives an empty text, and callers take that to mean
  // there is no controller.
  if (platform::DsGetDcName({}, domain, nullptr, {}, platform::DS_RETURN_FLAT_NAME, &info) != 0) return {};
  // The leading backslashes are removed, and FillAccountList adds them back when it needs a server
  // path.
  return StripBackslashes(info.DomainControllerName);
}

ServiceAccount::ServiceAccount(Reghack& registry, platform::ComPtr<platform::IDispatch> netApi)
    : registry_(registry), netApi_(std::move(netApi)) {}

// Any value of Created other than "1", including a missing one, counts as a first run.
bool ServiceAccount::FirstRun() { return Settings(registry_).Text("Created") != "1"; }

ServiceAccountForm ServiceAccount::Load() {
  const std::string computer = StripBackslashes(LocalComputerName());
  // Starts as false, so without a control, or when the call leaves it unchanged, local accounts
  // count as present.
  Variant answer(false);
  if (netApi_)
    platform::ComObject(netApi_).Invoke(kHasNoLocalAccounts, platform::DISPATCH_METHOD,
                                        {Variant(computer), Variant(computer + "$"), Variant::Ref(answer)});
  bool noLocalAccounts = false;
  answer.Get(noLocalAccounts);

  Settings settings(registry_);
  const std::string domain = settings.Text("DefaultDomain");
  // A missing ManagingADomain does not equal 1. A computer with no local accounts always starts on
  // the domain option.
  const bool managing = settings.Number("ManagingADomain") == 1 || noLocalAccounts;

  ServiceAccountForm form;
  form.info = ReplaceAll(ReplaceAll(ReplaceAll(kInfoTemplate, "APPNAME", "Vardel"), "DOMAINNAME", domain),
                         "COMPUTERNAME", computer);
  form.domainOption = ReplaceAll(kDomainOptionTemplate, "DOMAINNAME", domain);
  form.localOption = ReplaceAll(kLocalOptionTemplate, "COMPUTERNAME", computer);
  // Option 0 is the domain account and option 1 is the local account.
  form.selectedOption = managing ? 0 : 1;
  form.localOptionEnabled = !noLocalAccounts;
  const std::string stored = settings.Text("ServiceAccount");
  // The stored account is shown only after the first run, and only if it contains the default
  // domain's text. An empty DefaultDomain matches any stored account.
  if (!FirstRun() && stored.find(domain) != std::string::npos) form.accountText = stored;
  return form;
}

AccountList ServiceAccount::FillAccountList(bool local) {
  std::string server, prefix;
  if (local) {
    server = LocalComputerName();
    prefix = StripBackslashes(server);
  } else {
    prefix = Settings(registry_).Text("DefaultDomain");
    server = FlatControllerName(prefix);
    if (!server.empty()) server = "\\\\" + server;
  }
  AccountList list;
  // Without a controller the control would list this computer's own accounts under the
  // domain's name.
  if (!netApi_ || server.empty()) {
    list.noneFound = true;
    return list;
  }
  platform::ComObject control(netApi_);
  Variant serverArg(server);
  // Passing 1 starts the enumeration and 0 continues it. Each call writes one name into *name and
  // returns whether more follow.
  auto next = [&](std::int32_t first, std::string* name) {
    Variant nameArg(std::string{}), more;
    control.Invoke(kEnumServerUsers, platform::DISPATCH_METHOD,
                   {Variant::Ref(serverArg), Variant::Ref(nameArg), Variant(first)}, &more);
    nameArg.Get(*name);
    bool result = false;
    more.Get(result);
    return result;
  };
  std::string name;
  bool more = next(1, &name);
  // Only a first call that gives neither a name nor more names counts as none found.
  if (!more && name.empty()) {
    list.noneFound = true;
    return list;
  }
  list.accounts.push_back(prefix + "\\" + name);
  while (more) {
    more = next(0, &name);
    // Empty names from later calls are skipped.
    if (!name.empty()) list.accounts.push_back(prefix + "\\" + name);
  }
  return list;
}

// Returns false when there is no control, when the call fails, or when the control's answer is not
// true.
bool ServiceAccount::Grant(std::string_view server, std::string_view account, std::string_view right) {
  if (!netApi_) return false;
  Variant granted;
  if (platform::FAILED(platform::ComObject(netApi_).Invoke(
          kGrantUserRight, platform::DISPATCH_METHOD, {Variant(server), Variant(account), Variant(right)}, &granted)))
    return false;
  bool ok = false;
  granted.Get(ok);
  return ok;
}

// The logon is always set on this computer's service.
bool ServiceAccount::SetServiceLogon(std::string_view account, std::string_view password) {
  if (!netApi_) return false;
  Variant set;
  if (platform::FAILED(platform::ComObject(netApi_).Invoke(
          kSetServiceLogon, platform::DISPATCH_METHOD,
          {Variant(LocalComputerName()), Variant(kVardelServiceName), Variant(account), Variant(password)}, &set)))
    return false;
  bool ok = false;
  set.Get(ok);
  return ok;
}

AccountOutcome ServiceAccount::Apply(std::string_view account, std::string_view password, std::string_view password2,
                                     const std::function<bool(const std::string&)>& askDomainLevel,
                                     const std::function<void(const AccountNotice&)>& tell) {
  using Icon = AccountNotice::Icon;
  if (password != password2) {
    tell({Icon::Exclamation, "The passwords you have entered do not match.  Please retype them, and try again."});
    return AccountOutcome::Stay;
  }
  // The account is checked before anything changes: the service keeps running, under
  // its old account, until the new one is in place.
  const std::size_t slash = account.find('\\');
  if (slash == std::string_view::npos) {
    tell({Icon::Exclamation, "You must type in a valid service account name before continuing."});
    return AccountOutcome::Stay;
  }
  const std::string localName = LocalComputerName();
  // The lookup is done on this computer. An account it cannot resolve is refused before any right
  // is granted.
  if (!platform::LookupAccountName(StripBackslashes(localName), account, nullptr, nullptr, nullptr)) {
    tell({Icon::Exclamation, ConfigureFailedText(account)});
    return AccountOutcome::Stay;
  }
  const std::string prefix = Upper(account.substr(0, slash));
  // The comparison ignores case. For example, "host\svc" counts as local on a computer named HOST.
  const bool isLocal = prefix == Upper(StripBackslashes(localName));
  const std::string name(account);

  bool allGranted = true;
  bool domainLevel = false;
  if (isLocal) {
    // Grant is evaluated before allGranted, so the second right is still tried after the first
    // fails.
    allGranted = Grant(prefix, account, "SeServiceLogonRight") && allGranted;
    allGranted = Grant(prefix, account, "SeTcbPrivilege") && allGranted;
  } else {
    // The local grants of a domain account are not reported; the domain level is asked.
    Grant(localName, account, "SeServiceLogonRight");
    Grant(localName, account, "SeTcbPrivilege");
    domainLevel = askDomainLevel(
        "Vardel has added the 'Act as part of the operating system' and 'Logon as a Service' user rights to the " +
        name + " account on this local system (" + localName + ").  Would you also like to add these user rights to " +
        name + " at the domain level (If Vardel will ever be running on domain controllers, this is recommended.)");
    if (domainLevel) {
      // The domain-level rights go to the flat controller name of the account's domain.
      const std::string server = FlatControllerName(prefix);
      allGranted = Grant(server, account, "SeServiceLogonRight") && allGranted;
      allGranted = Grant(server, account, "SeTcbPrivilege") && allGranted;
    }
  }

  // Rights already granted above stay in place when this fails and the dialog stays open.
  if (!SetServiceLogon(account, password)) {
    tell({Icon::Exclamation, ConfigureFailedText(account)});
    return AccountOutcome::Stay;
  }

  // Exactly one notice is chosen. A domain account whose user declined the domain level gets none.
  if (isLocal && !allGranted) {
    tell({Icon::Exclamation,
          "Vardel could not grant the 'Log on as a service' and 'Act as part of the operating system' user rights to "
          "account " + name + " on " + localName +
              ".  This may be due to your currently logged-on account having insufficient rights to perform this "
              "operation on the local machine.  While Vardel has configured the Vardel Service to run under the "
              "account you selected, verify that this account has both of those user rights.  These user rights are "
              "required at the machine level in order for the Vardel Service to function properly."});
  } else if (isLocal) {
    tell({Icon::Information, "The " + name + " account has been granted two user rights on " + localName +
                                 " so that the Vardel Service can work correctly:\r\n1.) Log on as a service\r\n2.) "
                                 "Act as part of the operating system"});
  } else if (domainLevel && !allGranted) {
    tell({Icon::Exclamation,
          "Vardel could not grant the 'Log on as a service' and 'Act as part of the operating system' user rights to "
          "account " + name +
              " at the domain level.  This may be due to your currently logged-on account having insufficient rights "
              "to perform this operation on the domain controller and/or local machine.  While Vardel has configured "
              "the Vardel Service to run under the account you selected, verify that this account has both of those "
              "user rights.  Both user rights may be needed at the domain level in order for the Vardel Service to "
              "function properly."});
  } else if (domainLevel) {
    tell({Icon::Information, "The " + name +
                                 " account has been granted two user rights at the domain level so that the Vardel "
                                 "Service can work correctly:\r\n1.) Log on as a service\r\n2.) Act as part of the "
                                 "operating system"});
  }

  Settings settings(registry_);
  std::vector<std::string> failed;
  if (!settings.Write("ServiceAccount", RegValue(name))) failed.push_back("ServiceAccount");
  // FirstRun is read before Created is written. Auto-start is set only on the first run, and its
  // result is not checked.
  if (FirstRun()) {
    if (!settings.Write("Created", RegValue("1"))) failed.push_back("Created");
    SetServiceAutoStart();
  }
  if (!failed.empty()) {
    // The dialog stays open, so that OK can be pressed again.
    tell({Icon::Exclamation, UnsavedSettingsText(failed, FirstRun() && failed.size() < 2)});
    return AccountOutcome::Stay;
  }
  // The new account takes effect at the next start: a running service is restarted.
  ScmStopServiceAndWait();
  // Any result other than 1 is reported as a start failure, but the dialog still closes, since the
  // account is already configured.
  if (ScmStartService() != 1)
    tell({Icon::Exclamation,
          "There was an error starting the Vardel Service.  Are you sure that you supplied the correct password for "
          "this service account?  Vardel configuration will continue, but please investigate this issue using the "
          "Services Control Panel Applet or MMC Services Snap-in.  Also, check the local Application event log for "
          "errors logged by the Vardel Service when attempting to start."});
  return AccountOutcome::Close;
}

}  // namespace vardel
