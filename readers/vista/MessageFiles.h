// The classic message-file texts that the Vista reader gives the records of an old-format
// log file: description templates, category and parameter texts of each event source,
// read through the registry and administrative shares of the reader's computer and kept
// in caches that belong to one reader.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msgfile/MessageFile.h"
#include "platform/registry/Registry.h"

namespace vardel {

/// What a lookup needs to know of the reader it serves.
struct MessageFileLookup {
  std::string_view serverName;   // the computer whose registry and shares are asked
  std::string_view channelName;  // the log whose key lists the sources
  bool removeCRLF = false;
};

/// The message-file mode of FormatMessageText.
enum class MessageFileMode { Description = 0, Category = 1 };

class VistaMessageFiles {
 public:
  VistaMessageFiles() = default;
  ~VistaMessageFiles();
  VistaMessageFiles(const VistaMessageFiles&) = delete;
  VistaMessageFiles& operator=(const VistaMessageFiles&) = delete;

  /// Lookups allowed again, the caches empty, no registry connection (a log is opened).
  void Reset();
  /// Frees the modules, closes the registry connection and empties the caches (the log
  /// is closed).
  void Release();

  /// False once the computer's registry could not be reached, until the next Reset.
  bool LookupsEnabled() const { return lookupsEnabled_; }

  /// The description (a template formatted with strings; number is the event
  /// identifier) or the category text of source, after the final processing; nullopt
  /// when there is none. The text is also kept in MessageText().
  std::optional<std::string> FormatMessageText(const MessageFileLookup& lookup, std::string_view source,
                                               std::span<const std::string> strings, std::uint32_t number,
                                               MessageFileMode mode);
  /// Replaces the "%%n" markers of text by the source's parameter texts.
  std::string ExpandParameterInserts(const MessageFileLookup& lookup, std::string_view source, std::string text);
  const std::string& MessageText() const { return messageText_; }

  /// The message-file value split into at most four paths, each rewritten onto the
  /// administrative or drive shares of serverName.
  static std::vector<std::string> SharePaths(std::string_view serverName, std::string_view value);

 private:
  struct FileList {
    std::string source;
    std::string value;
  };
  struct NumberedText {
    std::string source;
    std::uint32_t number = 0;
    std::string text;
  };
  struct Module {
    std::string path;
    platform::HMODULE module = nullptr;  // nullptr: the file did not load
  };

  std::optional<std::string> SourceValue(const MessageFileLookup& lookup, std::string_view source, int kind);
  platform::HMODULE ModuleFor(const std::string& path, bool* owned);
  std::optional<std::string> FinalText(const MessageFileLookup& lookup, std::string_view source, std::string text);

  bool lookupsEnabled_ = true;
  platform::HKEY registry_ = 0;
  std::vector<FileList> files_[3];  // event, category, parameter message files
  std::vector<NumberedText> descriptions_, categories_, parameters_;
  std::vector<Module> modules_;
  std::string messageText_;
};

}  // namespace vardel
