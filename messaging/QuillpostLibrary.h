// The callers' side of the messaging library: loads Quillpost with dlopen and binds its
// eight exports by name, typed as Quillpost.h declares them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vardel {

class QuillpostLibrary {
 public:
  using SendSMTPMessageFn = std::int32_t (*)(const char* server, std::int32_t serverIsAddress, const char* to,
                                             const char* from, const char* data);
  using SendSMTPMessageCPFn = std::int32_t (*)(const char* server, std::int32_t serverIsAddress, const char* to,
                                               const char* from, const char* data, std::int32_t port);
  using SendSysLogMessageFn = std::int32_t (*)(const char* host, std::int32_t port, std::int32_t hostIsAddress,
                                               const char* message);
  using SendNetPopupFn = std::int32_t (*)(const char* to, const char* message);
  using SendSMTPMessageAsyncFn = std::int32_t (*)(const char* server, std::int32_t serverIsAddress,
                                                  const char* to, const char* from, const char* data,
                                                  const char* queueTag);
  using SendSMTPMessageAsyncCPFn = std::int32_t (*)(const char* server, std::int32_t serverIsAddress,
                                                    const char* to, const char* from, const char* data,
                                                    const char* queueTag, std::int32_t port);
  using SendSysLogMessageAsyncFn = std::int32_t (*)(const char* host, std::int32_t port,
                                                    std::int32_t hostIsAddress, const char* message,
                                                    const char* queueTag);
  using SendNetPopupAsyncFn = std::int32_t (*)(const char* to, const char* message, const char* queueTag);

  QuillpostLibrary() = default;
  ~QuillpostLibrary();
  QuillpostLibrary(const QuillpostLibrary&) = delete;
  QuillpostLibrary& operator=(const QuillpostLibrary&) = delete;

  /// Where the programs find the library: lib/Quillpost.so beside the folder of the
  /// running program (programs live in bin/).
  static std::filesystem::path DefaultPath();

  /// Loads the library and binds all eight exports; false with error() set when the
  /// file cannot be loaded or an export is missing (then nothing stays bound).
  bool Load(const std::filesystem::path& file = DefaultPath());
  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  SendSMTPMessageFn SendSMTPMessage = nullptr;
  SendSMTPMessageCPFn SendSMTPMessageCP = nullptr;
  SendSysLogMessageFn SendSysLogMessage = nullptr;
  SendNetPopupFn SendNetPopup = nullptr;
  SendSMTPMessageAsyncFn SendSMTPMessageAsync = nullptr;
  SendSMTPMessageAsyncCPFn SendSMTPMessageAsyncCP = nullptr;
  SendSysLogMessageAsyncFn SendSysLogMessageAsync = nullptr;
  SendNetPopupAsyncFn SendNetPopupAsync = nullptr;

 private:
  void Unbind();

  void* handle_ = nullptr;
  std::string error_;
};

/// Whether a server or host text is a dotted IPv4 address by the lenient rule: three
/// numeric parts before dots and a numeric last part shorter than 4 characters. Callers
/// pass the answer as the exports' serverIsAddress or hostIsAddress.
bool IsDottedIPAddress(std::string_view text);

}  // namespace vardel
