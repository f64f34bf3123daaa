// The file dialogs of the export and the import, answerable by tests.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace vardel {

/// Shows the open (save false) or save dialog for text files; an empty text when the
/// user cancelled.
QString ChooseAlarmFile(QWidget* parent, bool save, const QString& title);
/// Tests answer the dialogs here instead of a user (null restores the real dialogs).
void SetAlarmFileChooser(std::function<QString(bool save, const QString& title)> chooser);

}  // namespace vardel
