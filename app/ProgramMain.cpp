#include "app/ProgramMain.h"

#include "app/ProgramWindows.h"
#include "app/main_win.h"
#include "platform/dao.h"
#include "print/PrintCommands.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <fontconfig/fontconfig.h>
#include <thread>

namespace velkor {

int runVelkor(int& argc, char** argv, ProgramStart start) {
  // The system's font configuration (several milliseconds of parsing) and what the first
  // connection and German sort need are loaded beside the start of the application, not when
  // the first control measures its text or the first vehicle is read.
  std::jthread fontConfig([] { FcInit(); });
  std::jthread database([] { dao::warmUp(); });
  QApplication app(argc, argv);
  // The user interface is German: Qt's own dialogs (file dialog, standard buttons) too.
  QTranslator qtGerman;
  if (qtGerman.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtGerman);
  registerWindowKinds();
  installPrintCommands();
  fontConfig.join();  // the window's controls measure their texts from here on
  const QString folder =
      start.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : start.programFolder;
  return main_win::runProgram(folder, std::move(start.onFirstRecordShown));
}

}  // namespace velkor
