// vardel-eventvwr COMPUTER: a first look at the event logs of a computer of the site.
#include <QApplication>

#include "common/ProgramArguments.h"
#include "tools/eventvwr/frmEventViewer.h"

int main(int argc, char** argv) {
  // Answered before the application or anything of the site exists.
  if (auto code = vardel::AnswerUsage(argc, argv,
                                      "Usage: vardel-eventvwr [COMPUTER]\n"
                                      "Shows the event logs of COMPUTER of the site (else of this computer); Qt's "
                                      "own options (such as -platform NAME) are taken too.\n",
                                      1))
    return *code;
  QApplication app(argc, argv);
  vardel::frmEventViewer window(argc > 1 ? argv[1] : "");
  window.show();
  return app.exec();
}
