// Databases reached through an ODBC driver (unixODBC): the provider of connection
// strings that name an ODBC driver or data source instead of a Jet file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Provider.h"

namespace platform::ado {

/// Whether a connection string is for the ODBC provider: no Provider key, or the OLE DB
/// provider for ODBC drivers (MSDASQL).
bool IsOdbcConnectionString(std::string_view connectionString);

/// The data sources the driver manager knows (user and system DSNs), by name.
std::vector<std::string> OdbcDataSources();

/// Connects through the driver manager with the connection string (the Provider key
/// left out), giving up after loginTimeoutSeconds (0: the driver's own wait, which may
/// be endless for a server that accepts and never answers). nullptr with error (E_FAIL
/// and the driver's own message and code) when the connection fails. The connection
/// string never appears in an error: it may carry a password.
std::unique_ptr<Provider> OpenOdbcProvider(std::string_view connectionString, int loginTimeoutSeconds, Error& error);

}  // namespace platform::ado
