// The theme pictures from the programs' resources.
#include "common/icons/ThemePictures.h"

#include <QFile>

namespace vardel {

QIcon ThemePicture(const QString& name) {
  const QString file = QStringLiteral(":/pictures/oxygen/16x16/") + name + QStringLiteral(".png");
  if (!QFile::exists(file)) return {};
  return QIcon(file);
}

}  // namespace vardel
