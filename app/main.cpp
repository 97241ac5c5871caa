// VELKORV3: the program reads no command line; its folder is the folder of the program file.
#include "app/main_win.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return main_win::runProgram(QCoreApplication::applicationDirPath());
}
