// What the console's windows share: its message boxes (one title, answerable by tests),
// the pictures of its image list, starting other programs, the help and the sound.
#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vardel {

/// A message box titled "Vardel Listener Console"; returns the button pressed.
/// Received texts never reach a box; the boxes show plain text only.
QMessageBox::StandardButton ConsoleMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);
/// Tests answer the boxes here instead of a user (null restores the real boxes).
using MessageBoxHandler = std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString&,
                                                                    QMessageBox::StandardButtons)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

/// The save dialog for exports; an empty answer means cancelled.
QString AskSaveFileName(QWidget* parent, const QString& proposed);
void SetSaveFileHandler(std::function<QString(const QString& proposed)> handler);

/// Starts a program with an argument vector, detached; false when it cannot start.
bool StartProgram(const std::vector<std::string>& argv);
void SetStartProgramHandler(std::function<bool(const std::vector<std::string>&)> handler);

/// The pictures: row images by type key, tree images by number, the tray's three.
QIcon TypeIcon(const QString& imageKey);
QIcon TreeIcon(int image);
QIcon TrayIcon(int index);
/// A theme picture by its place in the theme ("actions/edit-delete"), for the toolbar and
/// the buttons.
QIcon ConsolePicture(const QString& name);

/// Shows a topic of the console's help: the page <folder>/help/VardelConsole.CHM/<id>.html
/// opened by the default browser's command (HKCR http\shell\open\command).
void ShowHelpTopic(const std::filesystem::path& programFolder, int contextId);

}  // namespace vardel
