// The in-process servers register themselves, as an installer has them do.
#include <dlfcn.h>

#include <filesystem>
#include <span>
#include <string_view>

#include "platform/com/HResult.h"
#include "readers/classic/EventLogReaderIds.h"
#include "tools/install/InstallSteps.h"

namespace fs = std::filesystem;

namespace vardel::install {

namespace {
// The classes a server must serve before its registration counts as done: a library
// that gained a class since it was last registered registers again.
constexpr std::string_view kClassicReaderClasses[] = {"{FB04BAB8-E0F5-4642-BFCC-E7C2005A97AD}",
                                                      kEventLogReaderClsid};

struct Server {
  const char* name;
  std::span<const std::string_view> classes;
};

// The servers the programs create by ProgID or CLSID; a server that this build does not
// carry is passed over.
constexpr Server kServers[] = {
    {"VardelLogX", kClassicReaderClasses}, {"VardelChannels", {}}, {"Quillnet", {}}, {"VBNetAPI", {}}};

std::string ServerOf(std::string_view clsid) {
  return platform::RegGetText("", platform::HKEY_CLASSES_ROOT,
                              "CLSID\\" + std::string(clsid) + "\\InprocServer32", "");
}

// True when the server's listed classes, or else some class of HKEY_CLASSES_ROOT\CLSID,
// are served by this very file already.
bool RegisteredAt(const fs::path& file, std::span<const std::string_view> listed) {
  using namespace platform;
  if (!listed.empty()) {
    for (std::string_view clsid : listed)
      if (ServerOf(clsid) != file.string()) return false;
    return true;
  }
  HKEY classes = 0;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &classes) != ERROR_SUCCESS) return false;
  bool found = false;
  char name[256];
  for (DWORD i = 0; !found; ++i) {
    DWORD length = sizeof name;
    if (RegEnumKeyEx(classes, i, name, &length) != ERROR_SUCCESS) break;
    found = RegGetText("", HKEY_CLASSES_ROOT, "CLSID\\" + std::string(name, length) + "\\InprocServer32", "") ==
            file.string();
  }
  RegCloseKey(classes);
  return found;
}
}  // namespace

bool InstallServers(InstallContext& context) {
  fs::path libraries = context.binDir.parent_path() / "lib";
  for (const Server& server : kServers) {
    const char* name = server.name;
    fs::path file = libraries / (std::string(name) + ".so");
    std::error_code ec;
    if (!fs::exists(file, ec)) continue;
    if (RegisteredAt(file, server.classes)) {
      ++context.kept;
      continue;
    }
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return context.Failed(std::string("cannot load ") + file.string() + ": " + ::dlerror());
    auto registerServer = reinterpret_cast<platform::HRESULT (*)()>(::dlsym(library, "DllRegisterServer"));
    platform::HRESULT hr = registerServer ? registerServer() : platform::E_FAIL;
    ::dlclose(library);
    if (platform::FAILED(hr)) return context.Failed(std::string("cannot register ") + file.string());
    context.Created(std::string("registration of ") + name);
  }
  return true;
}

}  // namespace vardel::install
