// The yardstick: a bare Qt main window with one text box, ending at its first paint.
#include "report.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>

namespace {
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && !done_) {
      done_ = true;
      QTimer::singleShot(0, o, [] {
        reportFirstPaint("bare");
        QCoreApplication::quit();
      });
    }
    return false;
  }

 private:
  bool done_ = false;
};
}  // namespace

int main(int argc, char** argv) {
  sinceMain().start();
  QApplication app(argc, argv);
  QMainWindow w;
  w.setWindowTitle("bare");
  auto* box = new QLineEdit("1", &w);
  w.setCentralWidget(box);
  FirstPaint watch;
  box->installEventFilter(&watch);
  w.show();
  return QApplication::exec();
}
