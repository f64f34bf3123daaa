// Help pages by context id.
#include "admin/core/HelpFiles.h"

#include <cctype>

namespace vardel {

std::filesystem::path HelpFilePath(const std::filesystem::path& programFolder) {
  // The path's own join never doubles a separator, so "/" gives "/help/...".
  return programFolder / "help" / kHelpFileName;
}

bool IsWinHelpFile(std::string_view helpFileName) {
  if (helpFileName.size() < 3) return false;
  std::string_view tail = helpFileName.substr(helpFileName.size() - 3);
  return std::toupper(static_cast<unsigned char>(tail[0])) == 'H' &&
         std::toupper(static_cast<unsigned char>(tail[1])) == 'L' &&
         std::toupper(static_cast<unsigned char>(tail[2])) == 'P';
}

std::filesystem::path HelpTopicPage(const std::filesystem::path& programFolder, std::int32_t contextId) {
  return HelpFilePath(programFolder) / (std::to_string(contextId) + ".html");
}

std::string FileUrl(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) absolute = file;
  std::string url = "file://";
  for (unsigned char c : absolute.lexically_normal().string()) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (unreserved) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0xF]);
    }
  }
  return url;
}

bool ShowHelpTopic(Reghack& registry, const std::filesystem::path& programFolder, std::int32_t contextId,
                   const ProgramStarter& starter) {
  const std::filesystem::path page = HelpTopicPage(programFolder, contextId);
  std::error_code error;
  if (!std::filesystem::is_regular_file(page, error)) return false;
  return OpenUrl(registry, FileUrl(page), starter);
}

}  // namespace vardel
