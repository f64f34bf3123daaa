// The configuration program's help: a folder of HTML pages named by context id, shown in
// the program's own help viewer.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>


namespace vardel {

inline constexpr std::string_view kHelpFileName = "VardelAdmin.CHM";

/// The help file beside the program: <programFolder>/help/VardelAdmin.CHM, the name
/// appended once, without a doubled separator when the folder ends in one (the root).
std::filesystem::path HelpFilePath(const std::filesystem::path& programFolder);

/// True when the help file's name ends in "HLP" in any case (the older help format).
bool IsWinHelpFile(std::string_view helpFileName);

/// The page of a context id: <help file path>/<id>.html.
std::filesystem::path HelpTopicPage(const std::filesystem::path& programFolder, std::int32_t contextId);

/// The context id of the help contents (also the main window's topic).
inline constexpr std::int32_t kHelpContentsId = 10;

/// Every context id the program's windows, menus and Help buttons ask for; each has a
/// page. 0 is what the results pages of the add and edit wizards pass.
inline constexpr std::array<std::int32_t, 32> kHelpContextIds = {
    0,   10,  210, 220, 230, 240, 250, 260, 280, 440, 450, 460, 530, 540, 550, 580,
    590, 600, 610, 620, 630, 650, 670, 750, 810, 820, 830, 840, 850, 860, 890, 900};

/// What the help says when the page of contextId is not where it belongs (page).
std::string HelpPageMissingMessage(std::int32_t contextId, const std::filesystem::path& page);

}  // namespace vardel
