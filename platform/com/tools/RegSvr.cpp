// vardel-regsvr: registers or unregisters in-process servers by calling their exports.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/core/Site.h"
#include "platform/core/Text.h"

namespace {

// The exit codes of the Windows registration tool, which installers test.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitLoadFailed = 3;
constexpr int kExitEntryMissing = 4;
constexpr int kExitCallFailed = 5;

// Asked for, the usage goes to standard output and is a success; otherwise it answers a
// mistake.
int Usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "Usage: vardel-regsvr [/u] [/s] <library>...\n"
               "  /u  unregister (calls DllUnregisterServer instead of DllRegisterServer)\n"
               "  /s  silent: print only failures\n");
  return asked ? kExitOk : kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  std::vector<std::string> libraries;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?") return Usage(true);
    // A library is named by its path; an unknown option is never taken for one.
    if (arg.starts_with('-') && arg.size() != 2) return Usage();
    if (arg.size() == 2 && (arg[0] == '/' || arg[0] == '-')) {
      char option = static_cast<char>(platform::ToLowerAscii(arg.substr(1))[0]);
      if (option == 'u') unregister = true;
      else if (option == 's') silent = true;
      else return Usage();
    } else {
      libraries.emplace_back(arg);
    }
  }
  if (libraries.empty()) return Usage();

  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  for (const std::string& name : libraries) {
    auto path = platform::MapWindowsPath(name);
    std::string file = path ? path->string() : name;
    // A bare file name would make dlopen search the library path; take it as relative.
    if (file.find('/') == std::string::npos) file = "./" + file;
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      std::fprintf(stderr, "vardel-regsvr: cannot load %s: %s\n", name.c_str(), ::dlerror());
      return kExitLoadFailed;
    }
    auto function = reinterpret_cast<platform::HRESULT (*)()>(::dlsym(library, entry));
    if (!function) {
      std::fprintf(stderr, "vardel-regsvr: %s has no entry point %s\n", name.c_str(), entry);
      ::dlclose(library);
      return kExitEntryMissing;
    }
    platform::HRESULT hr = function();
    ::dlclose(library);
    if (platform::FAILED(hr)) {
      std::fprintf(stderr, "vardel-regsvr: %s in %s failed. Return code was: 0x%08X\n", entry, name.c_str(),
                   static_cast<unsigned>(hr));
      return kExitCallFailed;
    }
    if (!silent) std::printf("%s in %s succeeded.\n", entry, name.c_str());
  }
  return kExitOk;
}
