// VardelAdmin: the configuration program's start-up.
#include <QApplication>

#include "admin/core/modMain.h"
#include "admin/modStartup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vardel::SetProgramFolder(QCoreApplication::applicationDirPath().toStdString());
  std::unique_ptr<vardel::frmVDMain> window = vardel::Main();
  if (!window) return 0;
  return app.exec();
}
