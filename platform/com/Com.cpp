// Object creation: ProgID to CLSID to library through HKEY_CLASSES_ROOT, then dlopen.
#include "platform/com/Com.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/core/Site.h"
#include "platform/core/Text.h"
#include "platform/registry/Registry.h"

namespace platform {

// Formats the CLSID as braced upper-case hex: data1 in 8 digits, data2 and data3 in 4, then data4
// byte by byte with a dash after its second byte. The 38 characters plus the terminator fit the
// 40-byte buffer.
std::string StringFromCLSID(const CLSID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

// Accepts only the 38-character braced form, with hex digits of either case and dashes at four
// fixed offsets; any other length or character gives nullopt. Bytes are read in text order, so
// {12345678-9ABC-...} gives data1 0x12345678 and data2 0x9ABC, and StringFromCLSID returns the
// same text in upper case.
std::optional<GUID> ParseGuid(std::string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  std::uint8_t bytes[16];
  std::size_t at = 1;
  for (int i = 0; i < 16; ++i) {
    // The dashes sit before the 5th, 7th, 9th and 11th bytes.
    if (at == 9 || at == 14 || at == 19 || at == 24) {
      if (text[at] != '-') return std::nullopt;
      ++at;
    }
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      char c = text[at++];
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    bytes[i] = static_cast<std::uint8_t>(value);
  }
  GUID g;
  g.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  return g;
}

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  // The ProgID is joined into a registry key path, so a backslash, which would name a different
  // key, is refused.
  if (progId.empty() || progId.find('\\') != std::string_view::npos) return CO_E_CLASSSTRING;
  std::string key(progId);
  std::string text = RegGetText("", HKEY_CLASSES_ROOT, key + "\\CLSID", "");
  // With no CLSID value, CurVer names a versioned ProgID whose CLSID is used instead. Only one
  // such step is followed.
  if (text.empty()) {
    std::string current = RegGetText("", HKEY_CLASSES_ROOT, key + "\\CurVer", "");
    if (!current.empty() && current.find('\\') == std::string::npos)
      text = RegGetText("", HKEY_CLASSES_ROOT, current + "\\CLSID", "");
  }
  auto guid = ParseGuid(Trim(text));
  if (!guid) return CO_E_CLASSSTRING;
  *clsid = *guid;
  return S_OK;
}

HRESULT CLSIDFromString(std::string_view text, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  // A leading brace means the text must parse as a GUID and is never tried as a ProgID.
  if (!text.empty() && text.front() == '{') {
    auto guid = ParseGuid(text);
    if (!guid) return CO_E_CLASSSTRING;
    *clsid = *guid;
    return S_OK;
  }
  return CLSIDFromProgID(text, clsid);
}

namespace {

using CreateFunction = HRESULT (*)(const char*, IDispatch**);
using CanUnloadFunction = HRESULT (*)();

// Libraries stay loaded while their objects may live; CoFreeUnusedLibraries asks them.
struct LoadedLibraries {
  std::mutex lock;
  // Holds dlopen handles keyed by the mapped file path, so each library is opened once and then
  // reused.
  std::map<std::string, void*> byPath;
};

LoadedLibraries& Libraries() {
  // The function-local static is built on first use, and its construction is thread-safe under
  // C++11 rules.
  static LoadedLibraries libraries;
  return libraries;
}

}  // namespace

HRESULT CoCreateInstance(const CLSID& clsid, ComPtr<IDispatch>* object) {
  if (!object) return E_POINTER;
  // The output is cleared first, so every failure leaves it empty.
  object->Reset();
  std::string clsidText = StringFromCLSID(clsid);
  // The library path is the InprocServer32 value under the braced CLSID key. MapWindowsPath turns
  // it into a local path.
  std::string server = RegGetText("", HKEY_CLASSES_ROOT, "CLSID\\" + clsidText + "\\InprocServer32", "");
  server = std::string(Trim(server));
  if (server.empty()) return REGDB_E_CLASSNOTREG;
  auto path = MapWindowsPath(server);
  if (!path) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);

  void* library = nullptr;
  {
    LoadedLibraries& libraries = Libraries();
    // The lock covers only the lookup and the load, not the call into the library. RTLD_NOW makes
    // unresolved symbols fail here, and RTLD_LOCAL keeps this library's symbols out of symbol
    // resolution for libraries loaded later.
    std::lock_guard<std::mutex> guard(libraries.lock);
    auto found = libraries.byPath.find(path->string());
    if (found != libraries.byPath.end()) {
      library = found->second;
    } else {
      library = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!library) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
      libraries.byPath.emplace(path->string(), library);
    }
  }
  // The library must export DllCreateInstance, which receives the CLSID text. A library without it
  // stays loaded and cached.
  auto create = reinterpret_cast<CreateFunction>(::dlsym(library, "DllCreateInstance"));
  if (!create) return CO_E_ERRORINDLL;
  IDispatch* created = nullptr;
  HRESULT hr = create(clsidText.c_str(), &created);
  if (FAILED(hr)) return hr;
  // A success that returns no object is reported as unexpected.
  if (!created) return E_UNEXPECTED;
  *object = ComPtr<IDispatch>::Attach(created);
  return S_OK;
}

HRESULT CreateObject(std::string_view progIdOrClsid, ComPtr<IDispatch>* object) {
  if (!object) return E_POINTER;
  object->Reset();
  CLSID clsid;
  // Surrounding blanks are trimmed before the text is read as a GUID or a ProgID.
  if (HRESULT hr = CLSIDFromString(Trim(progIdOrClsid), &clsid); FAILED(hr)) return hr;
  return CoCreateInstance(clsid, object);
}

int CoFreeUnusedLibraries() {
  LoadedLibraries& libraries = Libraries();
  std::lock_guard<std::mutex> guard(libraries.lock);
  int freed = 0;
  for (auto it = libraries.byPath.begin(); it != libraries.byPath.end();) {
    // Only libraries that export DllCanUnloadNow and answer S_OK are closed, and all others stay
    // loaded. erase returns the next entry, so the loop carries on from there.
    auto canUnload = reinterpret_cast<CanUnloadFunction>(::dlsym(it->second, "DllCanUnloadNow"));
    if (canUnload && canUnload() == S_OK) {
      ::dlclose(it->second);
      it = libraries.byPath.erase(it);
      ++freed;
    } else {
      ++it;
    }
  }
  // Returns the number of libraries closed in this pass.
  return freed;
}

}  // namespace platform
