// Name-to-DISPID caching over IDispatch.
#include "platform/com/ComObject.h"

#include <dlfcn.h>

#include "platform/core/LastError.h"
#include "platform/core/Text.h"

namespace platform {

HRESULT ComObject::Create(std::string_view progIdOrClsid) {
  Reset();
  return CreateObject(progIdOrClsid, &object_);
}

void ComObject::Reset() {
  object_.Reset();
  ids_.clear();
  serverLastError_ = nullptr;
  lookedUp_ = false;
}

ComObject::LastErrorFunction ComObject::ServerLastError() {
  if (lookedUp_ || !object_) return serverLastError_;
  lookedUp_ = true;
  // The library that holds the object's dispatch table is the server that made it.
  Dl_info info{};
  if (!::dladdr(*reinterpret_cast<void* const*>(object_.Get()), &info) || !info.dli_fname) return nullptr;
  void* library = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (!library) return nullptr;
  serverLastError_ = reinterpret_cast<LastErrorFunction>(::dlsym(library, "DllGetLastError"));
  ::dlclose(library);
  return serverLastError_;
}

HRESULT ComObject::IdOf(std::string_view name, DISPID* id) {
  if (!object_) return E_POINTER;
  std::string key = ToUpperAscii(name);
  if (auto found = ids_.find(key); found != ids_.end()) {
    *id = found->second;
    return S_OK;
  }
  HRESULT hr = object_->GetIDsOfNames(name, id);
  if (SUCCEEDED(hr)) ids_.emplace(std::move(key), *id);
  return hr;
}

HRESULT ComObject::Invoke(DISPID id, WORD flags, std::vector<Variant> args, Variant* result) {
  if (!object_) return E_POINTER;
  const HRESULT hr = object_->Invoke(id, flags, args, result);
  // The server library keeps its own copy of the thread's last error: what the member
  // left there is what the caller reads afterwards, as on Windows.
  if (LastErrorFunction serverError = ServerLastError()) SetLastError(serverError());
  return hr;
}

HRESULT ComObject::Call(std::string_view method, std::vector<Variant> args, Variant* result) {
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = IdOf(method, &id); FAILED(hr)) return hr;
  return Invoke(id, DISPATCH_METHOD, std::move(args), result);
}

HRESULT ComObject::Get(std::string_view property, Variant* result, std::vector<Variant> args) {
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = IdOf(property, &id); FAILED(hr)) return hr;
  return Invoke(id, DISPATCH_PROPERTYGET, std::move(args), result);
}

HRESULT ComObject::Put(std::string_view property, Variant value) {
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = IdOf(property, &id); FAILED(hr)) return hr;
  return Invoke(id, DISPATCH_PROPERTYPUT, {std::move(value)});
}

}  // namespace platform
