/*
 * Loads the messaging library at run time, fills the QuillpostLibrary function pointers from its
 * exports, and tests whether a host text is a dotted address. Load binds all eight names in turn
 * and keeps the handle only when every name is found; otherwise every pointer stays null.
 * IsDottedIPAddress applies IsNumeric to each dot-separated part.
 */
#include "messaging/QuillpostLibrary.h"

#include <dlfcn.h>

#include <cctype>
#include <system_error>

namespace vardel {

namespace {

// The lenient number test: blanks around it, a sign and a decimal point pass.
bool IsNumeric(std::string_view text) {
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  skipBlanks();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
  }
  skipBlanks();
  return digits && i == text.size();
}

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
  // /proc/self/exe names the running program, so /opt/v/bin/app gives /opt/v/lib/Quillpost.so.
  // When the link cannot be read, the bare name lets dlopen search its usual paths.
  auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "Quillpost.so";
  return program.parent_path().parent_path() / "lib" / "Quillpost.so";
}

bool QuillpostLibrary::Load(const std::filesystem::path& file) {
  // A second Load keeps the first binding, whatever file is passed.
  if (handle_) return true;
  // RTLD_NOW resolves every symbol here, so a broken library fails in Load and not at the first
  // send.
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
    // Binding stops at the first missing name, and Unbind clears the pointers set so far before
    // the handle closes, so none points into an unloaded library.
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

bool IsDottedIPAddress(std::string_view text) {
  for (int part = 0; part < 3; ++part) {
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || !IsNumeric(text.substr(0, dot))) return false;
    text.remove_prefix(dot + 1);
  }
  return IsNumeric(text) && text.size() < 4;
}

}  // namespace vardel
