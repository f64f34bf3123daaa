#include "messaging/QuillpostLibrary.h"

#include <dlfcn.h>

#include <system_error>

namespace vardel {

namespace {

template <class Fn>
bool Bind(void* handle, const char* name, Fn* target, std::string* error) {
  void* symbol = ::dlsym(handle, name);
  if (!symbol) {
    *error = std::string("Quillpost has no export ") + name;
    return false;
  }
  *target = reinterpret_cast<Fn>(symbol);
  return true;
}

}  // namespace

QuillpostLibrary::~QuillpostLibrary() {
  // The library stays mapped (it is linked not to unload): only the reference goes.
  if (handle_) ::dlclose(handle_);
}

std::filesystem::path QuillpostLibrary::DefaultPath() {
  std::error_code ec;
  auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "Quillpost.so";
  return program.parent_path().parent_path() / "lib" / "Quillpost.so";
}

bool QuillpostLibrary::Load(const std::filesystem::path& file) {
  if (handle_) return true;
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error_ = why ? why : "Quillpost could not be loaded";
    return false;
  }
  bool bound = Bind(handle, "SendSMTPMessage", &SendSMTPMessage, &error_) &&
               Bind(handle, "SendSMTPMessageCP", &SendSMTPMessageCP, &error_) &&
               Bind(handle, "SendSysLogMessage", &SendSysLogMessage, &error_) &&
               Bind(handle, "SendNetPopup", &SendNetPopup, &error_) &&
               Bind(handle, "SendSMTPMessageAsync", &SendSMTPMessageAsync, &error_) &&
               Bind(handle, "SendSMTPMessageAsyncCP", &SendSMTPMessageAsyncCP, &error_) &&
               Bind(handle, "SendSysLogMessageAsync", &SendSysLogMessageAsync, &error_) &&
               Bind(handle, "SendNetPopupAsync", &SendNetPopupAsync, &error_);
  if (!bound) {
    Unbind();
    ::dlclose(handle);
    return false;
  }
  handle_ = handle;
  error_.clear();
  return true;
}

void QuillpostLibrary::Unbind() {
  SendSMTPMessage = nullptr;
  SendSMTPMessageCP = nullptr;
  SendSysLogMessage = nullptr;
  SendNetPopup = nullptr;
  SendSMTPMessageAsync = nullptr;
  SendSMTPMessageAsyncCP = nullptr;
  SendSysLogMessageAsync = nullptr;
  SendNetPopupAsync = nullptr;
}

}  // namespace vardel
