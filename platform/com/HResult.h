// HRESULT numbers of COM and automation, as the system's programs test them.
#pragma once

#include <cstdint>

#include "platform/core/WinError.h"

namespace platform {

using HRESULT = std::int32_t;

// HResult reinterprets the 32-bit pattern as signed, so any code with its top bit set, such as
// 0x80004005u, becomes negative; SUCCEEDED and FAILED below test nothing but that sign.
constexpr HRESULT HResult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }
// Every non-negative value counts as success, S_FALSE (1) included, so a caller that must tell
// S_OK from S_FALSE has to compare exactly.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
/// A Win32 error as an HRESULT (facility 7), as HRESULT_FROM_WIN32 makes it.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
  // Error 0 maps to S_OK rather than to a failure code; otherwise only the low 16 bits of the
  // error survive, so 2 becomes 0x80070002 and 0x12345 becomes 0x80072345.
  return error == 0 ? 0 : HResult((error & 0xFFFFu) | 0x80070000u);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = HResult(0x80004002u);
inline constexpr HRESULT E_POINTER = HResult(0x80004003u);
inline constexpr HRESULT E_FAIL = HResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = HResult(0x8000FFFFu);
inline constexpr HRESULT E_INVALIDARG = HResult(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = HResult(0x8007000Eu);
inline constexpr HRESULT E_ACCESSDENIED = HResult(0x80070005u);

// Automation failures; Variant's coercions return DISP_E_TYPEMISMATCH and DISP_E_OVERFLOW, and
// DispatchObject returns DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT and DISP_E_EXCEPTION.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = HResult(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = HResult(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = HResult(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = HResult(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = HResult(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = HResult(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = HResult(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = HResult(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = HResult(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = HResult(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = HResult(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = HResult(0x8002000Fu);

// Creation and registration failures: CreateServerObject answers CLASS_E_CLASSNOTAVAILABLE for an
// unknown class, and the self-registration bodies report SELFREG_E_CLASS or SELFREG_E_TYPELIB.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HResult(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HResult(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HResult(0x80040154u);
inline constexpr HRESULT SELFREG_E_TYPELIB = HResult(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = HResult(0x80040201u);
inline constexpr HRESULT CO_E_CLASSSTRING = HResult(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = HResult(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = HResult(0x800401F9u);
/// What a control returns when a read-only property is set (automation error 383).
inline constexpr HRESULT CTL_E_SETNOTSUPPORTED = HResult(0x800A017Fu);

}  // namespace platform

/// Returns the HRESULT of expr from the enclosing function when it failed.
#define RETURN_IF_FAILED(expr)             \
  do {                                     \
    platform::HRESULT hr_ = (expr);        \
    if (platform::FAILED(hr_)) return hr_; \
  } while (0)
