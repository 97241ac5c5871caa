// VELKORV3: the program reads no command line; its folder is the folder of the program file.
#include "app/main_win.h"
#include "print/PrintCommands.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The user interface is German: Qt's own dialogs (file dialog, standard buttons) too.
  QTranslator qtGerman;
  if (qtGerman.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtGerman);
  velkor::installPrintCommands();
  return main_win::runProgram(QCoreApplication::applicationDirPath());
}
