// Late binding by member name over a dispatch interface, as Basic programs call objects.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Com.h"

namespace platform {

/// An object driven by name: looks each name up once (GetIDsOfNames, without regard to
/// case) and invokes by DISPID. Every call returns the HRESULT of the lookup or the call.
class ComObject {
 public:
  ComObject() = default;
  explicit ComObject(ComPtr<IDispatch> object) : object_(std::move(object)) {}

  /// CreateObject by ProgID or CLSID; the object is held on success.
  HRESULT Create(std::string_view progIdOrClsid);

  HRESULT IdOf(std::string_view name, DISPID* id);
  /// A method call; args in parameter order, by-reference ones made with Variant::Ref.
  HRESULT Call(std::string_view method, std::vector<Variant> args = {}, Variant* result = nullptr);
  HRESULT Get(std::string_view property, Variant* result, std::vector<Variant> args = {});
  HRESULT Put(std::string_view property, Variant value);
  /// By DISPID, for callers that bind to the numbers of a published interface.
  HRESULT Invoke(DISPID id, WORD flags, std::vector<Variant> args = {}, Variant* result = nullptr);

  IDispatch* Get() const { return object_.Get(); }
  const ComPtr<IDispatch>& Pointer() const { return object_; }
  explicit operator bool() const { return static_cast<bool>(object_); }
  void Reset();

 private:
  /// The server library's last-error export, looked up once per object; null when the
  /// object does not come from a server library.
  using LastErrorFunction = DWORD (*)();
  LastErrorFunction ServerLastError();

  ComPtr<IDispatch> object_;
  std::map<std::string, DISPID> ids_;  // upper-cased name
  LastErrorFunction serverLastError_ = nullptr;
  bool lookedUp_ = false;
};

}  // namespace platform
