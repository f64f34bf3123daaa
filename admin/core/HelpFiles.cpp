// Help pages by context id.
#include "admin/core/HelpFiles.h"

#include <cctype>

namespace vardel {

std::filesystem::path HelpFilePath(const std::filesystem::path& programFolder) {
  // The path's own join never doubles a separator, so "/" gives "/help/...".
  return programFolder / "help" / kHelpFileName;
}

bool IsWinHelpFile(std::string_view helpFileName) {
  // Names shorter than three characters cannot end in "HLP" and give false.
  if (helpFileName.size() < 3) return false;
  std::string_view tail = helpFileName.substr(helpFileName.size() - 3);
  // The cast to unsigned char keeps std::toupper defined for bytes above 127. For example,
  // "vardel.hlp" gives true and "VardelAdmin.CHM" gives false.
  return std::toupper(static_cast<unsigned char>(tail[0])) == 'H' &&
         std::toupper(static_cast<unsigned char>(tail[1])) == 'L' &&
         std::toupper(static_cast<unsigned char>(tail[2])) == 'P';
}

std::filesystem::path HelpTopicPage(const std::filesystem::path& programFolder, std::int32_t contextId) {
  // The page is joined below the help file path itself. For example, folder "C:\Vardel" and id 210
  // give "C:\Vardel\help\VardelAdmin.CHM\210.html".
  return HelpFilePath(programFolder) / (std::to_string(contextId) + ".html");
}

std::string HelpPageMissingMessage(std::int32_t contextId, const std::filesystem::path& page) {
  return "The help page for this window (topic " + std::to_string(contextId) + ") could not be found at " +
         page.string() + ".  The help pages are installed beside the Vardel programs; reinstalling Vardel restores "
                          "them.";
}

}  // namespace vardel
