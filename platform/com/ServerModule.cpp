// The bodies of a server library's exports: factory, self-registration, unload check.
#include "platform/com/ServerModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

#include "platform/com/DispatchObject.h"
#include "platform/core/Text.h"

namespace platform {

// A function-local static is initialised on its first use, so the count is ready when the
// library's first object is constructed; each DispatchObject raises it in its constructor and
// lowers it in its destructor.
std::atomic<long>& ModuleObjectCount() {
  static std::atomic<long> count{0};
  return count;
}

// The first class whose registered CLSID text equals clsid, without regard to case, is created;
// *object is nulled first, so after the pointer checks the caller sees null on every failure.
HRESULT CreateServerObject(std::span<const ServerClass> classes, const char* clsid, IDispatch** object) {
  if (!object || !clsid) return E_POINTER;
  *object = nullptr;
  for (const ServerClass& c : classes) {
    if (!EqualsNoCase(c.registration.clsid, clsid)) continue;
    // Any exception from create is reported as E_OUTOFMEMORY so that none leaves the library; a
    // create that returns null without throwing gets the same result.
    try {
      *object = c.create();
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return *object ? S_OK : E_OUTOFMEMORY;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

namespace {

// Depth first: every subkey name is read and the handle closed before anything is deleted, so
// deleting cannot shift the enumeration indexes; each child is removed recursively and then the
// key itself. The first failure stops the walk and is returned, and children already deleted stay
// deleted.
LONG DeleteTreeBelow(HKEY root, const std::string& key) {
  HKEY handle = 0;
  LONG status = RegOpenKeyEx(root, key, 0, KEY_READ, &handle);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::string> children;
  for (DWORD index = 0;; ++index) {
    char name[1024];
    DWORD length = sizeof name;
    if (RegEnumKeyEx(handle, index, name, &length) != ERROR_SUCCESS) break;
    children.emplace_back(name, length);
  }
  RegCloseKey(handle);
  for (const std::string& child : children) {
    status = DeleteTreeBelow(root, key + "\\" + child);
    if (status != ERROR_SUCCESS) return status;
  }
  return RegDeleteKey(root, key);
}

// A missing key is what unregistering wants.
bool Removed(LONG status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

}  // namespace

LONG DeleteRegistryTree(std::string_view machine, HKEY hive, std::string_view key) {
  HKEY root = 0;
  LONG status = RegConnectRegistry(machine, hive, &root);
  if (status != ERROR_SUCCESS) return status;
  status = DeleteTreeBelow(root, std::string(key));
  RegCloseKey(root);
  return status;
}

HRESULT RegisterServerClasses(std::span<const ServerClass> classes, const void* addressInLibrary) {
  Dl_info info{};
  // dladdr names the shared object that contains addressInLibrary; the export macro passes
  // DllRegisterServer's own address, so the path written is the server library's, not the loading
  // program's.
  if (!::dladdr(addressInLibrary, &info) || !info.dli_fname) return SELFREG_E_CLASS;
  std::error_code ec;
  // absolute turns a relative dli_fname into a full path, which InprocServer32 and the type
  // library key both receive.
  std::filesystem::path library = std::filesystem::absolute(info.dli_fname, ec);
  if (ec) return SELFREG_E_CLASS;

  for (const ServerClass& c : classes) {
    const ClassRegistration& r = c.registration;
    std::string classKey = "CLSID\\" + std::string(r.clsid);
    // Clearing the class key first drops values and subkeys left from an earlier registration; a
    // key that is absent counts as removed.
    if (!Removed(DeleteRegistryTree("", HKEY_CLASSES_ROOT, classKey))) return SELFREG_E_CLASS;

    auto set = [](const std::string& key, std::string_view value, std::string_view text) {
      return RegSetText("", HKEY_CLASSES_ROOT, key, value, text) == ERROR_SUCCESS;
    };
    bool ok = set(classKey, "", r.description);
    if (!r.progId.empty()) {
      std::string key(r.progId);
      // && short-circuits, so after the first failed write nothing more of this class is written
      // and the check below returns SELFREG_E_CLASS.
      ok = ok && set(key, "", r.description) && set(key + "\\CLSID", "", r.clsid) && set(classKey + "\\ProgID", "", r.progId);
    }
    if (!r.versionIndependentProgId.empty()) {
      std::string key(r.versionIndependentProgId);
      ok = ok && set(key, "", r.description) && set(key + "\\CLSID", "", r.clsid) &&
           set(classKey + "\\VersionIndependentProgID", "", r.versionIndependentProgId);
      if (!r.progId.empty()) ok = ok && set(key + "\\CurVer", "", r.progId);
    }
    HKEY programmable = 0;
    // The Programmable key carries no value, so it is created directly; its handle is closed
    // whether or not a later step fails.
    ok = ok && RegCreateKeyEx(HKEY_CLASSES_ROOT, classKey + "\\Programmable", KEY_WRITE, &programmable) == ERROR_SUCCESS;
    if (programmable) RegCloseKey(programmable);
    ok = ok && set(classKey + "\\InprocServer32", "", library.string());
    if (!r.threadingModel.empty()) ok = ok && set(classKey + "\\InprocServer32", "ThreadingModel", r.threadingModel);
    for (const RegistryText& e : r.extra)
      ok = ok && set(e.subKey.empty() ? classKey : classKey + "\\" + std::string(e.subKey), e.valueName, e.text);
    if (!ok) return SELFREG_E_CLASS;
    // Type library keys are written only after every class key succeeded, and their failure
    // reports SELFREG_E_TYPELIB; with the default version the key is TypeLib\{libid}\1.0.
    if (!r.typeLib.empty()) {
      std::string libKey = "TypeLib\\" + std::string(r.typeLib) + "\\" + std::string(r.typeLibVersion);
      if (!set(classKey + "\\TypeLib", "", r.typeLib) || !set(libKey, "", r.typeLibName) ||
          !set(libKey + "\\0\\linux", "", library.string()))
        return SELFREG_E_TYPELIB;
    }
  }
  return S_OK;
}

HRESULT UnregisterServerClasses(std::span<const ServerClass> classes) {
  for (const ServerClass& c : classes) {
    const ClassRegistration& r = c.registration;
    // The whole TypeLib\{libid} key goes, with every version below it, not only typeLibVersion.
    if (!r.typeLib.empty() && !Removed(DeleteRegistryTree("", HKEY_CLASSES_ROOT, "TypeLib\\" + std::string(r.typeLib))))
      return SELFREG_E_TYPELIB;
    const std::string keys[] = {"CLSID\\" + std::string(r.clsid), std::string(r.progId),
                                std::string(r.versionIndependentProgId)};
    for (const std::string& key : keys) {
      // An empty ProgID yields an empty string; skipping it keeps DeleteRegistryTree from being
      // given the root of HKEY_CLASSES_ROOT.
      if (key.empty()) continue;
      if (!Removed(DeleteRegistryTree("", HKEY_CLASSES_ROOT, key))) return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT ServerCanUnloadNow() { return ModuleObjectCount().load() == 0 ? S_OK : S_FALSE; }

}  // namespace platform
