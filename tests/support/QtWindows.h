// What window tests share: one offscreen application per test program, running events
// until a condition holds, and acting on the next modal dialog once it is open.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace testing_support {

/// The test program's application: the one it made itself (on a real screen) when there
/// is one, else an offscreen one named name. name must outlive the program (a literal).
inline QApplication& WindowTestApp(char* name) {
  static int argc = 1;
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (auto* made = qobject_cast<QApplication*>(QCoreApplication::instance())) return made;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

/// Runs events until done() or 20 s; the result of done() at the end.
template <typename Done>
bool RunUntil(Done done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

/// Acts on the next modal dialog once it is open (the dialog's exec() is running).
inline void OnNextDialog(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(dialog);
    }
  });
  timer->start();
}

}  // namespace testing_support
