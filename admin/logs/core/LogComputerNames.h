// The computer names the watched-log dialog offers for a new log: from the browse list,
// the WinNT provider or an LDAP query below OUPath, as the settings' ComputerEnum says.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Reghack.h"
#include "platform/com/Com.h"

namespace vardel {

/// The names of domain's computers in the order the source delivers them, duplicates
/// kept (the LDAP source in capitals). The browse list is asked through netApi
/// (dispatch 9, server type 4096): the first call starts the enumeration and every
/// further call continues it, so a domain is listed once. When no source gives a name
/// the list holds the local computer's name alone. pump runs between names.
std::vector<std::string> WatchedLogComputerNames(const platform::ComPtr<platform::IDispatch>& netApi,
                                                 std::string_view domain, Reghack& registry,
                                                 const std::function<void()>& pump = {});

}  // namespace vardel
