// The in-process servers register themselves, as an installer has them do.
#include <dlfcn.h>

#include <filesystem>

#include "platform/com/HResult.h"
#include "tools/install/InstallSteps.h"

namespace fs = std::filesystem;

namespace vardel::install {

namespace {
// The servers the programs create by ProgID or CLSID; a server that this build does not
// carry is passed over.
constexpr const char* kServers[] = {"VardelLogX", "VardelChannels", "Quillnet", "VBNetAPI"};

// True when some class of HKEY_CLASSES_ROOT\CLSID is served by this very file already.
bool RegisteredAt(const fs::path& file) {
  using namespace platform;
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
  for (const char* name : kServers) {
    fs::path file = libraries / (std::string(name) + ".so");
    std::error_code ec;
    if (!fs::exists(file, ec)) continue;
    if (RegisteredAt(file)) {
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
