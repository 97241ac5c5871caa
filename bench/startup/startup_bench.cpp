// The program's start-up, measured: VELKORV3's own start-up in the program folder given as the
// only argument, ending as soon as the window has painted its first record.
#include <QFileInfo>
#include <cstdio>

#include "app/ProgramMain.h"
#include "app/main_win.h"
#include "bench/BenchCli.h"
#include "platform/msgbox.h"
#include "report.h"

int main(int argc, char** argv) {
  sinceMain().start();
  endUnpaintedInTime();
  benchcli::usageLine() = "velkor_bench_startup PROGRAM_FOLDER";
  benchcli::arguments(argc, argv, 1, 1);
  velkor::ProgramStart start;
  start.programFolder = QString::fromLocal8Bit(argv[1]);
  if (!QFileInfo(start.programFolder).isDir())
    benchcli::cannotRun(std::string("no program folder ") + argv[1]);
  // Nobody is there to answer a message box: one that opens ends the start-up at once, named. At
  // start-up it means the program folder lacks a file the program needs, so the run cannot be made.
  msgbox::setResponder([](const msgbox::Message& m) -> msgbox::Answer {
    std::fprintf(stderr, "the program showed a message box instead of its first record: '%s'\n",
                 qPrintable(msgbox::displayText(m.text).replace('\n', ' ')));
    std::fflush(stderr);
    std::printf("the run could not be made\n");
    std::fflush(stdout);
    std::_Exit(1);
  });
  start.onFirstRecordShown = [](main_win& w) {
    reportFirstPaint(qPrintable("velkor record=" + w.dc_adr->text()));
    // Leave the way the user does (File > Quit would also keep the layout).
    w.close();
  };
  return velkor::runVelkor(argc, argv, std::move(start));
}
