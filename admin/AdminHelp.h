// The configuration program's help and web links: help topics by context id in the
// program's own viewer, the contents, F1 over any window, and web pages opened through
// the default browser's command.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>

namespace vardel {

/// Records the window that owns help and names the help file beside the program. The
/// main window's load replaces the welcome window's call.
void InitHelpFile(QWidget* owner);
/// Shows the page of a context id in the help viewer, beside the open modal dialog or the
/// window that owns help; a missing page is said in a message box.
void ShowHelpTopic(std::int32_t contextId);
/// Shows the help's contents (topic 10).
void ShowHelpContents();
/// Closes the help viewer.
void CloseHelp();
/// The context id F1 opens while widget (or a child of it without an id of its own) has
/// the focus, or while the menu is open.
void SetHelpContextId(QWidget* widget, std::int32_t contextId);

/// Opens address in the default browser; when no browser command is registered or it
/// cannot start, says so in a message box over parent.
void OpenUrl(QWidget* parent, const std::string& address);

}  // namespace vardel
