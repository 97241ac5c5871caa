// The program's start-up, measured: VELKORV3's own start-up in the program folder given as the
// only argument, ending as soon as the window has painted its first record.
#include "app/ProgramMain.h"
#include "app/main_win.h"
#include "report.h"

#include <cstdio>

int main(int argc, char** argv) {
  sinceMain().start();
  endUnpaintedInTime();
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM_FOLDER\n", argv[0]);
    return 2;
  }
  velkor::ProgramStart start;
  start.programFolder = QString::fromLocal8Bit(argv[1]);
  start.onFirstRecordShown = [](main_win& w) {
    reportFirstPaint(qPrintable("velkor record=" + w.dc_adr->text()));
    // Leave the way the user does (File > Quit would also keep the layout).
    w.close();
  };
  return velkor::runVelkor(argc, argv, std::move(start));
}
