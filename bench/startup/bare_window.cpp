// The yardsticks: a bare Qt main window, empty ("empty") or with one text box ("textbox"),
// ending at its first paint.
#include "bench/BenchCli.h"
#include "report.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>
#include <cstring>

namespace {
// The filter sees a paint event before the watched widget handles it, so it only queues a zero
// timer; the report and the quit run from the event loop once that paint is done. done_ lets later
// paints pass without a second report.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(const char* what) : what_(what) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && !done_) {
      done_ = true;
      QTimer::singleShot(0, o, [this] {
        reportFirstPaint(what_);
        QCoreApplication::quit();
      });
    }
    return false;
  }

 private:
  // Held as a bare pointer, so the text must outlive the filter; main() passes string literals.
  const char* what_;
  bool done_ = false;
};
}  // namespace

int main(int argc, char** argv) {
  sinceMain().start();
  endUnpaintedInTime();
  benchcli::usageLine() = "velkor_bench_bare_window empty|textbox";
  benchcli::arguments(argc, argv, 1, 1);
  benchcli::oneOf(argv[1], {"empty", "textbox"}, "kind");
  QApplication app(argc, argv);
  const bool textbox = std::strcmp(argv[1], "textbox") == 0;
  QMainWindow w;
  w.setWindowTitle("bare");
  FirstPaint watch(textbox ? "textbox" : "empty");
  if (textbox) {
    auto* box = new QLineEdit("1", &w);
    w.setCentralWidget(box);
    // Here the run ends at the box's own paint event, not at the window's.
    box->installEventFilter(&watch);
  } else {
    w.installEventFilter(&watch);
  }
  w.show();
  return QApplication::exec();
}
