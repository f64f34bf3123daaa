// vardel-eventvwr COMPUTER: a first look at the event logs of a computer of the site.
#include <QApplication>

#include "tools/eventvwr/frmEventViewer.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vardel::frmEventViewer window(argc > 1 ? argv[1] : "");
  window.show();
  return app.exec();
}
