// A base for server objects whose dispatch interface is a table of members.
#pragma once

#include <atomic>
#include <new>
#include <span>
#include <string_view>

#include "platform/com/Com.h"
#include "platform/core/Text.h"

namespace platform {

enum class MemberKind { Method, PropertyGet, PropertyPut };

/// One row of an object's member table. A read/write property has two rows with the
/// same name and DISPID, one PropertyGet and one PropertyPut. params counts the
/// arguments (a put's new value included); the last optionalParams of them may be
/// left out.
template <typename T>
struct Member {
  std::string_view name;
  DISPID id;
  MemberKind kind;
  HRESULT (T::*handler)(std::span<const Variant> args, Variant* result);
  std::size_t params = 0;
  std::size_t optionalParams = 0;
};

/// The number of live objects of this library; DllCanUnloadNow answers from it.
std::atomic<long>& ModuleObjectCount();

/// Implements IDispatch over T's member table, which T provides as
///   static std::span<const Member<T>> Members();
/// Objects are created with new and one reference, and delete themselves when the last
/// reference goes.
template <typename T>
class DispatchObject : public IDispatch {
 public:
  DispatchObject() { ++ModuleObjectCount(); }
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetIDsOfNames(std::string_view name, DISPID* id) override {
    if (!id) return E_POINTER;
    for (const Member<T>& m : T::Members()) {
      if (EqualsNoCase(m.name, name)) {
        *id = m.id;
        return S_OK;
      }
    }
    *id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }

  HRESULT Invoke(DISPID id, WORD flags, std::span<const Variant> args, Variant* result) override {
    const Member<T>* chosen = nullptr;
    bool known = false;
    for (const Member<T>& m : T::Members()) {
      if (m.id != id) continue;
      known = true;
      if (Accepts(m.kind, flags) && (!chosen || Prefer(m.kind, chosen->kind, flags))) chosen = &m;
    }
    if (!known || !chosen) return DISP_E_MEMBERNOTFOUND;
    if (args.size() > chosen->params || args.size() + chosen->optionalParams < chosen->params)
      return DISP_E_BADPARAMCOUNT;
    Variant ignored;
    Variant* out = result ? result : &ignored;
    *out = Variant();
    // No exception may leave the library: the caller may not even share its runtime.
    try {
      return (static_cast<T*>(this)->*(chosen->handler))(args, out);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return DISP_E_EXCEPTION;
    }
  }

 protected:
  ~DispatchObject() override { --ModuleObjectCount(); }

 private:
  static bool Accepts(MemberKind kind, WORD flags) {
    switch (kind) {
      case MemberKind::Method: return flags & DISPATCH_METHOD;
      case MemberKind::PropertyGet: return flags & DISPATCH_PROPERTYGET;
      case MemberKind::PropertyPut: return flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    }
    return false;
  }
  // Late-bound callers often say METHOD|PROPERTYGET; a put is chosen only when asked for.
  static bool Prefer(MemberKind candidate, MemberKind current, WORD flags) {
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return candidate == MemberKind::PropertyPut;
    return candidate == MemberKind::Method && current != MemberKind::Method;
  }

  std::atomic<ULONG> references_{1};
};

}  // namespace platform
