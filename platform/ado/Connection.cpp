// An ADO-shaped connection over the provider seam.
#include "platform/ado/Connection.h"

#include "platform/ado/ConnectionString.h"
#include "platform/ado/OdbcProvider.h"
#include "platform/ado/Provider.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"

namespace platform::ado {

Connection::Connection() = default;
Connection::~Connection() = default;

// Records the error with source "ADODB.Connection" and returns its number, so callers can write
// return Fail(...).
HRESULT Connection::Fail(HRESULT number, std::string description, std::int32_t native) {
  error_ = {number, std::move(description), "ADODB.Connection", native};
  return number;
}

// The error is cleared first so LastError describes only this call. A second Open on an open
// connection fails and keeps the existing provider.
HRESULT Connection::Open(std::string_view connectionString) {
  error_ = {};
  if (provider_) return Fail(adErrObjectOpen, "Operation is not allowed when the object is open.");
  std::string providerName = ConnectionStringValue(connectionString, "Provider");
  // ODBC strings are recognized before the Provider key is checked, so they need no Jet provider
  // name.
  if (IsOdbcConnectionString(connectionString)) {
    provider_ = OpenOdbcProvider(connectionString, connectionTimeoutSeconds_, error_);
    if (!provider_) return error_.number;
    // The busy timeout is applied to an ODBC provider after it opens, while the Jet provider
    // receives it when it is opened.
    provider_->SetBusyTimeout(busyTimeoutMs_);
    connectionString_ = std::string(connectionString);
    return S_OK;
  }
  if (!EqualsNoCase(providerName, "Microsoft.Jet.OLEDB.3.51") && !EqualsNoCase(providerName, "Microsoft.Jet.OLEDB.4.0"))
    return Fail(adErrProviderNotFound, "Provider cannot be found. It may not be properly installed.");
  std::string source = ConnectionStringValue(connectionString, "Data Source");
  // A Windows path is mapped onto the site when it can be; otherwise the Data Source text is used
  // as given.
  auto mapped = MapWindowsPath(source);
  provider_ = OpenJetProvider(mapped ? mapped->string() : source, busyTimeoutMs_, error_);
  if (!provider_) return error_.number;
  connectionString_ = std::string(connectionString);
  return S_OK;
}

std::string Connection::Property(std::string_view name) const {
  if (provider_ && EqualsNoCase(name, "DBMS Name")) return provider_->DbmsName();
  return {};
}

// Closing an already closed connection does nothing harmful. The last error is kept.
void Connection::Close() {
  provider_.reset();
  connectionString_.clear();
}

HRESULT Connection::Execute(std::string_view sql, std::span<const Value> params, long* recordsAffected) {
  error_ = {};
  if (!provider_) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  // The Jet dialect is translated first, and a statement that fails translation is never run.
  auto native = provider_->Translate(sql, error_);
  if (!native) return error_.number;
  return provider_->Execute(*native, params, recordsAffected, error_);
}

HRESULT Connection::OpenSchemaTables(std::vector<SchemaTable>& tables) {
  error_ = {};
  if (!provider_) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  return provider_->Tables(tables, error_);
}

HRESULT Connection::BeginTrans() {
  error_ = {};
  if (!provider_) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  return provider_->Begin(error_);
}

HRESULT Connection::CommitTrans() {
  error_ = {};
  if (!provider_) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  return provider_->Commit(error_);
}

HRESULT Connection::RollbackTrans() {
  error_ = {};
  if (!provider_) return Fail(adErrObjectClosed, "Operation is not allowed when the object is closed.");
  return provider_->Rollback(error_);
}

// The value is stored so that a later Open applies it, and it is passed on at once to a provider
// that is already open.
void Connection::SetBusyTimeout(int milliseconds) {
  busyTimeoutMs_ = milliseconds;
  if (provider_) provider_->SetBusyTimeout(milliseconds);
}

}  // namespace platform::ado
