// Name-to-DISPID caching over IDispatch.
#include "platform/com/ComObject.h"

#include "platform/core/Text.h"

namespace platform {

HRESULT ComObject::Create(std::string_view progIdOrClsid) {
  Reset();
  return CreateObject(progIdOrClsid, &object_);
}

void ComObject::Reset() {
  object_.Reset();
  ids_.clear();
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
  return object_->Invoke(id, flags, args, result);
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
