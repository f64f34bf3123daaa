// The watched-log dialog's computer list.
#include "admin/logs/core/LogComputerNames.h"

#include "admin/core/AdsiQueries.h"
#include "admin/core/ComputerNames.h"
#include "config/Settings.h"
#include "platform/core/Text.h"

namespace vardel {

namespace {

using platform::Variant;

// The dispatch identifier netApi is invoked with. Each call passes four arguments in this order:
// the domain, a slot that receives one name, the type value below, and a flag that is 1 only on
// the first call.
constexpr platform::DISPID kEnumServers = 9;
constexpr std::int32_t kAllNtComputers = 4096;

// One name of the browse list; false when the call failed.
bool NextServer(const platform::ComPtr<platform::IDispatch>& netApi, std::string_view domain, bool first,
                std::string* name, bool* more) {
  // A null netApi counts as a failed call, so the caller ends with whatever names it has gathered.
  if (!netApi) return false;
  // The first three arguments are passed by reference so that the callee can write into them;
  // delivered is where the name comes back.
  Variant domainText{std::string(domain)}, delivered{std::string()}, type{kAllNtComputers}, result;
  const Variant args[] = {Variant::Ref(domainText), Variant::Ref(delivered), Variant::Ref(type),
                          Variant(std::int32_t{first ? 1 : 0})};
  if (platform::FAILED(netApi->Invoke(kEnumServers, platform::DISPATCH_METHOD, args, &result))) return false;
  // The call's own result is read as the "more" flag. If either that flag or the delivered name
  // cannot be read, the call counts as failed even though Invoke succeeded.
  return platform::SUCCEEDED(result.Get(*more)) && platform::SUCCEEDED(delivered.Get(*name));
}

}  // namespace

std::vector<std::string> WatchedLogComputerNames(const platform::ComPtr<platform::IDispatch>& netApi,
                                                 std::string_view domain, Reghack& registry,
                                                 const std::function<void()>& pump) {
  Settings settings(registry);
  const std::string ouPath = settings.Text("OUPath");
  std::vector<std::string> names;
  // pump is called only between browse-list calls. Sources 1 and 2 never call it.
  auto run = [&] {
    if (pump) pump();
  };
  // A missing ComputerEnum setting means source 0. Any value other than 0 to 2 gathers no names,
  // so only the local name is returned.
  switch (settings.Number("ComputerEnum").value_or(0)) {
    case 0: {
      run();
      std::string name;
      bool more = false;
      if (!NextServer(netApi, domain, true, &name, &more)) break;
      if (!name.empty()) names.push_back(name);
      while (more) {
        run();
        // A failure partway through ends the loop but keeps the names already gathered.
        if (!NextServer(netApi, domain, false, &name, &more)) break;
        if (!name.empty()) names.push_back(name);
      }
      break;
    }
    case 1:
      if (auto found = WinNTComputerNames(domain)) names = *found;
      break;
    case 2:
      // Source 2 without an OUPath gathers nothing. The names that the query returns are
      // upper-cased before they are kept.
      if (!ouPath.empty())
        if (auto found = ExecuteComputerQuery("<" + ouPath + ">;(objectClass=computer);name;subtree"))
          for (const auto& name : *found) names.push_back(platform::ToUpperAscii(name));
      break;
    default:
      break;
  }
  // This runs when every source came back empty, whether it failed or found nothing.
  if (names.empty()) names.push_back(StripBackslashes(LocalComputerName()));
  return names;
}

}  // namespace vardel
