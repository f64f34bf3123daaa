// The network-administration control as an in-process server: the class that callers
// create as "VBNETAPILib.VBNetAPI" and drive by dispatch identifier.
#include "platform/com/DispatchObject.h"
#include "platform/com/ServerModule.h"
#include "platform/netapi/NetAdminControl.h"

namespace {

using platform::HRESULT;
using platform::MemberKind;
using platform::Variant;

// Arguments that callers pass by reference are read through the reference; results go
// back only into the by-reference arguments the caller relies on, and only when the
// operation gives them (a version it cannot learn leaves the numbers as they were).
class NetAdminControlDispatch : public platform::DispatchObject<NetAdminControlDispatch> {
 public:
  static std::span<const platform::Member<NetAdminControlDispatch>> Members();

  // 8: (server, name out, first) -> Boolean
  HRESULT EnumServerUsers(std::span<const Variant> args, Variant* result) {
    std::string server, name;
    std::int32_t first = 0;
    RETURN_IF_FAILED(args[0].Get(server));
    RETURN_IF_FAILED(args[2].Get(first));
    bool more = control_.EnumServerUsers(server, &name, first);
    RETURN_IF_FAILED(args[1].SetOut(name));
    *result = more;
    return platform::S_OK;
  }
  // 9: (domain, name out, server type, first) -> Boolean
  HRESULT EnumServers(std::span<const Variant> args, Variant* result) {
    std::string domain, name;
    std::int32_t type = 0, first = 0;
    RETURN_IF_FAILED(args[0].Get(domain));
    RETURN_IF_FAILED(args[2].Get(type));
    RETURN_IF_FAILED(args[3].Get(first));
    bool more = control_.EnumServers(domain, &name, type, first);
    RETURN_IF_FAILED(args[1].SetOut(name));
    *result = more;
    return platform::S_OK;
  }
  // 15: (server, name out, first) -> Boolean
  HRESULT EnumTrustedDomains(std::span<const Variant> args, Variant* result) {
    std::string server, name;
    std::int32_t first = 0;
    RETURN_IF_FAILED(args[0].Get(server));
    RETURN_IF_FAILED(args[2].Get(first));
    bool more = control_.EnumTrustedDomains(server, &name, first);
    RETURN_IF_FAILED(args[1].SetOut(name));
    *result = more;
    return platform::S_OK;
  }
  // 28: (computer, account out, authority, count, sub 1 .. sub 8) -> Boolean
  HRESULT LookupSidName(std::span<const Variant> args, Variant* result) {
    std::string computer, account;
    std::int32_t authority = 0, count = 0;
    std::array<std::int32_t, 8> subs{};
    RETURN_IF_FAILED(args[0].Get(computer));
    RETURN_IF_FAILED(args[2].Get(authority));
    RETURN_IF_FAILED(args[3].Get(count));
    for (int i = 0; i < 8; ++i) RETURN_IF_FAILED(args[4 + i].Get(subs[i]));
    bool ok = control_.LookupSidName(computer, &account, authority, count, subs);
    if (ok) RETURN_IF_FAILED(args[1].SetOut(account));
    *result = ok;
    return platform::S_OK;
  }
  // 32: (server, service, account, password) -> Boolean
  HRESULT SetServiceLogon(std::span<const Variant> args, Variant* result) {
    std::string server, service, account, password;
    RETURN_IF_FAILED(platform::GetArgs(args, server, service, account, password));
    *result = control_.SetServiceLogon(server, service, account, password);
    return platform::S_OK;
  }
  // 64: (server, account, right) -> Boolean
  HRESULT GrantUserRight(std::span<const Variant> args, Variant* result) {
    std::string server, account, right;
    RETURN_IF_FAILED(platform::GetArgs(args, server, account, right));
    *result = control_.GrantUserRight(server, account, right);
    return platform::S_OK;
  }
  // 66: (target, auditing on, word 0, word 1, word 2, Windows 2000 or later) -> Boolean
  HRESULT SetAuditPolicy(std::span<const Variant> args, Variant* result) {
    std::string target;
    bool on = false, newer = false;
    std::array<std::int32_t, 3> words{};
    RETURN_IF_FAILED(platform::GetArgs(args, target, on, words[0], words[1], words[2], newer));
    *result = control_.SetAuditPolicy(target, on, words, newer);
    return platform::S_OK;
  }
  // 67: (target, auditing on out, word 0 out, word 1 out, word 2 out) -> Boolean
  HRESULT GetAuditPolicy(std::span<const Variant> args, Variant* result) {
    std::string target;
    RETURN_IF_FAILED(args[0].Get(target));
    bool on = false;
    std::array<std::int32_t, 3> words{};
    bool ok = control_.GetAuditPolicy(target, &on, &words);
    if (ok) {
      RETURN_IF_FAILED(args[1].SetOut(on));
      for (int i = 0; i < 3; ++i) RETURN_IF_FAILED(args[2 + i].SetOut(words[i]));
    }
    *result = ok;
    return platform::S_OK;
  }
  // 73: (computer, major out, minor out) -> Boolean
  HRESULT GetVersion(std::span<const Variant> args, Variant* result) {
    std::string computer;
    RETURN_IF_FAILED(args[0].Get(computer));
    std::int32_t major = 0, minor = 0;
    bool ok = control_.GetVersion(computer, &major, &minor);
    if (ok) {
      RETURN_IF_FAILED(args[1].SetOut(major));
      RETURN_IF_FAILED(args[2].SetOut(minor));
    }
    *result = ok;
    return platform::S_OK;
  }
  // 90: (computer, machine account, answer out) -> Boolean
  HRESULT HasNoLocalAccounts(std::span<const Variant> args, Variant* result) {
    std::string computer, account;
    RETURN_IF_FAILED(args[0].Get(computer));
    RETURN_IF_FAILED(args[1].Get(account));
    bool answer = false;
    bool none = control_.HasNoLocalAccounts(computer, account, &answer);
    RETURN_IF_FAILED(args[2].SetOut(answer));
    *result = none;
    return platform::S_OK;
  }

 private:
  platform::NetAdminControl control_;
};

std::span<const platform::Member<NetAdminControlDispatch>> NetAdminControlDispatch::Members() {
  using N = NetAdminControlDispatch;
  static const platform::Member<N> members[] = {
      {"EnumServerUsers", 8, MemberKind::Method, &N::EnumServerUsers, 3},
      {"EnumServers", 9, MemberKind::Method, &N::EnumServers, 4},
      {"EnumTrustedDomains", 15, MemberKind::Method, &N::EnumTrustedDomains, 3},
      {"LookupSidName", 28, MemberKind::Method, &N::LookupSidName, 12},
      {"SetServiceLogon", 32, MemberKind::Method, &N::SetServiceLogon, 4},
      {"GrantUserRight", 64, MemberKind::Method, &N::GrantUserRight, 3},
      {"SetAuditPolicy", 66, MemberKind::Method, &N::SetAuditPolicy, 6},
      {"GetAuditPolicy", 67, MemberKind::Method, &N::GetAuditPolicy, 5},
      {"GetVersion", 73, MemberKind::Method, &N::GetVersion, 3},
      {"HasNoLocalAccounts", 90, MemberKind::Method, &N::HasNoLocalAccounts, 3},
  };
  return members;
}

// It registers as the control it stands in for: an invisible ActiveX control.
const platform::RegistryText kControlKeys[] = {
    {"Control", "", ""},
    {"MiscStatus", "", "0"},
};

const platform::ServerClass kClasses[] = {
    {{.clsid = "{26A3C488-FFC9-11D1-ABD5-006097C32432}",
      .description = "Network Administration Control",
      .progId = "VBNETAPILib.VBNetAPI",
      .versionIndependentProgId = "",
      .threadingModel = "Apartment",
      .typeLib = "",
      .typeLibVersion = "1.0",
      .typeLibName = "",
      .extra = kControlKeys},
     [] { return static_cast<platform::IDispatch*>(new NetAdminControlDispatch); }},
};

}  // namespace

VARDEL_SERVER_EXPORTS(kClasses)
