// What an in-process server library exports: its factory and its self-registration.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/com/Com.h"
#include "platform/core/LastError.h"
#include "platform/registry/Registry.h"

namespace platform {

/// What DllRegisterServer writes for one class below HKEY_CLASSES_ROOT:
///   <progId> (default: description) \CLSID (default: the CLSID);
///   <versionIndependentProgId> (default: description) \CLSID and \CurVer (progId);
///   CLSID\{clsid} (default: description) with ProgID, VersionIndependentProgID, an empty
///   Programmable key, InprocServer32 (default: the library's full path; ThreadingModel)
///   and, when typeLib is set, TypeLib (default: the LIBID);
///   and, when typeLib is set, TypeLib\{libid}\<typeLibVersion> (default: typeLibName)
///   with 0\linux (default: the library's path).
/// Empty fields are left out. extra adds further values below the class key (an ActiveX
/// control's Control, MiscStatus, ToolboxBitmap32, ...).
struct RegistryText {
  std::string_view subKey;  // below CLSID\{clsid}; empty for the class key itself
  std::string_view valueName;  // empty for the default value
  std::string_view text;
};

struct ClassRegistration {
  std::string_view clsid;  // "{...}"
  std::string_view description;
  std::string_view progId;
  std::string_view versionIndependentProgId;
  std::string_view threadingModel = "Apartment";
  std::string_view typeLib;  // "{...}" or empty
  std::string_view typeLibVersion = "1.0";
  std::string_view typeLibName;
  std::span<const RegistryText> extra = {};
};

/// One creatable class of a library.
struct ServerClass {
  ClassRegistration registration;
  /// Creates a new object with one reference.
  IDispatch* (*create)();
};

/// DllCreateInstance's body: a new object of the class named by clsid ("{...}");
/// CLASS_E_CLASSNOTAVAILABLE when the library has no such class.
HRESULT CreateServerObject(std::span<const ServerClass> classes, const char* clsid, IDispatch** object);
/// DllRegisterServer's body. First removes each class's CLSID key with everything below
/// it, then writes the keys above, with the path of the library that holds
/// addressInLibrary. SELFREG_E_CLASS when the registry cannot be written.
HRESULT RegisterServerClasses(std::span<const ServerClass> classes, const void* addressInLibrary);
/// DllUnregisterServer's body: removes each class's CLSID key and both ProgID keys with
/// their subkeys, and its type library's key; the CLSID root stays. Keys already absent
/// are no failure. SELFREG_E_CLASS when a present key cannot be removed.
HRESULT UnregisterServerClasses(std::span<const ServerClass> classes);
/// DllCanUnloadNow's body: S_OK when no object of the library is alive, else S_FALSE.
HRESULT ServerCanUnloadNow();

/// Removes key and everything below it (RegDeleteTree). ERROR_FILE_NOT_FOUND when absent.
LONG DeleteRegistryTree(std::string_view machine, HKEY hive, std::string_view key);

}  // namespace platform

// The four functions every server library defines, typically as one-line calls of the
// bodies above. Declared here so that their definitions are exported while the rest of
// the library stays hidden (servers are built with hidden visibility).
extern "C" {
__attribute__((visibility("default"))) platform::HRESULT DllCreateInstance(const char* clsid,
                                                                           platform::IDispatch** object);
__attribute__((visibility("default"))) platform::HRESULT DllRegisterServer();
__attribute__((visibility("default"))) platform::HRESULT DllUnregisterServer();
__attribute__((visibility("default"))) platform::HRESULT DllCanUnloadNow();
/// The calling thread's last error as this library's copy of the platform holds it; the
/// caller's side of the COM layer takes it over after each call, as the thread's one
/// last error would carry it across a Windows DLL.
__attribute__((visibility("default"))) platform::DWORD DllGetLastError();
}

/// Defines the four exports of a server library over its table of classes.
#define VARDEL_SERVER_EXPORTS(classes)                                                               \
  extern "C" platform::HRESULT DllCreateInstance(const char* clsid, platform::IDispatch** object) {  \
    return platform::CreateServerObject(classes, clsid, object);                                     \
  }                                                                                                  \
  extern "C" platform::HRESULT DllRegisterServer() {                                                 \
    return platform::RegisterServerClasses(classes, reinterpret_cast<const void*>(&DllRegisterServer)); \
  }                                                                                                  \
  extern "C" platform::HRESULT DllUnregisterServer() { return platform::UnregisterServerClasses(classes); } \
  extern "C" platform::HRESULT DllCanUnloadNow() { return platform::ServerCanUnloadNow(); }         \
  extern "C" platform::DWORD DllGetLastError() { return platform::GetLastError(); }
