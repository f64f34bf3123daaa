// In-process COM servers: class identifiers, the dispatch interface, object creation by
// ProgID or CLSID through the local registry's HKEY_CLASSES_ROOT.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/HResult.h"
#include "platform/com/Variant.h"

namespace platform {

using ULONG = std::uint32_t;
using DISPID = std::int32_t;
using WORD = std::uint16_t;

/// A GUID; CLSIDs and LIBIDs are GUIDs.
struct GUID {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
  bool operator==(const GUID&) const = default;
};
using CLSID = GUID;

/// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, as the registry holds it.
std::string StringFromCLSID(const CLSID& clsid);
/// Reads a GUID with its braces (any case); nullopt for any other text.
std::optional<GUID> ParseGuid(std::string_view text);

// IDispatch::Invoke flags.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
inline constexpr DISPID DISPID_UNKNOWN = -1;

/// The dispatch interface every object of an in-process server exposes. Objects are
/// reference counted: a new object starts with one reference, owned by its creator.
class IDispatch {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  /// The DISPID of a member, its name compared without regard to case;
  /// DISP_E_UNKNOWNNAME when the object has no such member.
  virtual HRESULT GetIDsOfNames(std::string_view name, DISPID* id) = 0;
  /// Calls member id as a method, property get or property put (flags). args are in the
  /// order of the member's parameters (not reversed as in DISPPARAMS); a property put
  /// takes the new value as its last argument. result may be null. Failures:
  /// DISP_E_MEMBERNOTFOUND (no member id of that kind), DISP_E_BADPARAMCOUNT,
  /// DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, or what the member itself returns.
  virtual HRESULT Invoke(DISPID id, WORD flags, std::span<const Variant> args, Variant* result) = 0;

 protected:
  virtual ~IDispatch() = default;
};

/// Owns one reference to a COM object.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  /// Takes over a reference the caller already owns (a new object's first one).
  static ComPtr Attach(T* object) {
    ComPtr p;
    p.object_ = object;
    return p;
  }
  ComPtr(const ComPtr& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (object_) std::exchange(object_, nullptr)->Release();
  }
  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

/// The CLSID of a ProgID from HKEY_CLASSES_ROOT\<ProgID>\CLSID (ProgIDs are compared
/// without regard to case; a ProgID without CLSID but with CurVer follows CurVer once).
/// CO_E_CLASSSTRING when the ProgID is not registered or its CLSID is not a GUID.
HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid);
/// A CLSID in braces, or else a ProgID.
HRESULT CLSIDFromString(std::string_view text, CLSID* clsid);

/// Creates an object of class clsid: loads the library named by the default value of
/// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 (a site path or a Windows path mapped
/// onto the local computer) and asks its DllCreateInstance for the class. Failures:
/// REGDB_E_CLASSNOTREG (no such class or no InprocServer32), HRESULT_FROM_WIN32
/// (ERROR_MOD_NOT_FOUND) when the library cannot be loaded, CO_E_ERRORINDLL when it
/// lacks the factory, and what the factory returns (CLASS_E_CLASSNOTAVAILABLE).
HRESULT CoCreateInstance(const CLSID& clsid, ComPtr<IDispatch>* object);

/// CoCreateInstance for a ProgID ("Quillnet.Quillnet") or a CLSID in braces.
HRESULT CreateObject(std::string_view progIdOrClsid, ComPtr<IDispatch>* object);

/// Unloads the libraries whose DllCanUnloadNow answers S_OK; returns how many.
int CoFreeUnusedLibraries();

}  // namespace platform
