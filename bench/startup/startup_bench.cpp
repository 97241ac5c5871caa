// The program's start-up, measured: the same start-up as VELKORV3 in the program folder given as
// the only argument, ending as soon as the window has painted its first record.
#include "app/main_win.h"
#include "report.h"

#include <QApplication>

int main(int argc, char** argv) {
  sinceMain().start();
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM_FOLDER\n", argv[0]);
    return 2;
  }
  return main_win::runProgram(QString::fromLocal8Bit(argv[1]), [](main_win& w) {
    reportFirstPaint(qPrintable("velkor record=" + w.dc_adr->text()));
    // Leave the way the user does (File > Quit would also keep the layout).
    w.close();
  });
}
