// The configuration program's help and web links: help topics by context id, the
// contents, F1 over any window, and web pages, all opened through the default browser's
// command.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>

namespace vardel {

/// Records the window that owns help and names the help file beside the program. The
/// main window's load replaces the welcome window's call.
void InitHelpFile(QWidget* owner);
/// Opens the topic of a context id; nothing is reported when no page or browser opens.
void ShowHelpTopic(std::int32_t contextId);
/// Opens the help's contents (topic 10).
void ShowHelpContents();
/// Nothing stays open on our side: pages are opened by the browser, which the user closes.
void CloseHelp();
/// The context id F1 opens while widget (or a child of it without an id of its own) has
/// the focus, or while the menu is open.
void SetHelpContextId(QWidget* widget, std::int32_t contextId);

/// Opens address in the default browser; when no browser command is registered or it
/// cannot start, says so in a message box over parent.
void OpenUrl(QWidget* parent, const std::string& address);

}  // namespace vardel
