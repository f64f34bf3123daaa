// The theme pictures compiled into the windowed programs.
#pragma once

#include <QIcon>
#include <QString>

namespace vardel {

/// The 16 x 16 picture of the theme by its place in the theme ("devices/computer"); an
/// empty icon for a name the programs do not carry.
QIcon ThemePicture(const QString& name);

}  // namespace vardel
