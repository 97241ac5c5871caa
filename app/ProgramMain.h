#pragma once
// The whole program, as VELKORV3 runs it: the application, the German translation of Qt's own
// dialogs, the parts that register with the main window, then the window and its event loop.
#include <QString>
#include <functional>

class main_win;

namespace velkor {

struct ProgramStart {
  // The program folder; empty: the folder of the program file.
  QString programFolder;
  // For measuring: runs once, when the window has painted its first record and the splash, shown
  // beside it, has been painted too.
  std::function<void(main_win&)> onFirstRecordShown;
};

int runVelkor(int& argc, char** argv, ProgramStart start = {});

}  // namespace velkor
