// VardelAdmin: the configuration program's start-up.
#include <QApplication>

#include "admin/core/modMain.h"
#include "admin/modStartup.h"
#include "common/ProgramArguments.h"

int main(int argc, char** argv) {
  // Answered before the application or anything of the site exists.
  if (auto code = vardel::AnswerUsage(argc, argv,
                                      "Usage: VardelAdmin\n"
                                      "The Vardel configuration program; it takes no arguments besides Qt's own "
                                      "options (such as -platform NAME).\n"))
    return *code;
  QApplication app(argc, argv);
  vardel::SetProgramFolder(QCoreApplication::applicationDirPath().toStdString());
  std::unique_ptr<vardel::frmVDMain> window = vardel::Main();
  if (!window) return 0;
  return app.exec();
}
