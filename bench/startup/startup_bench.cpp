// The program's start-up, measured: VELKORV3's own start-up in the program folder given as the
// only argument, ending as soon as the window has painted its first record.
#include "app/ProgramMain.h"
#include "app/main_win.h"
#include "bench/BenchCli.h"
#include "report.h"

int main(int argc, char** argv) {
  sinceMain().start();
  endUnpaintedInTime();
  benchcli::usageLine() = "velkor_bench_startup PROGRAM_FOLDER";
  benchcli::arguments(argc, 1, 1);
  velkor::ProgramStart start;
  start.programFolder = QString::fromLocal8Bit(argv[1]);
  start.onFirstRecordShown = [](main_win& w) {
    reportFirstPaint(qPrintable("velkor record=" + w.dc_adr->text()));
    // Leave the way the user does (File > Quit would also keep the layout).
    w.close();
  };
  return velkor::runVelkor(argc, argv, std::move(start));
}
