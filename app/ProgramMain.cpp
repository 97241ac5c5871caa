#include "app/ProgramMain.h"

#include "app/ProgramWindows.h"
#include "app/Settings.h"
#include "records/VehicleDb.h"
#include "app/frmSplash.h"
#include "app/main_win.h"
#include "app/PrintCommands.h"
#include "platform/printer_file.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <fontconfig/fontconfig.h>
#include <thread>

namespace velkor {

int runVelkor(int& argc, char** argv, ProgramStart start) {
  // A write past the file-size limit (ulimit -f) fails like a full disk and is told as one,
  // wherever it happens (a record save, an export), instead of ending the program.
  printer::writeErrorsAtFileSizeLimit();
  // The system's font configuration (several milliseconds of parsing) is loaded beside the
  // start of the application, not when the first control measures its text.
  std::jthread fontConfig([] { FcInit(); });
  QApplication app(argc, argv);
  // The splash's picture, shown before the database work, is drawn beside what follows.
  drawSplashPictureAhead();
  const QString folder =
      start.programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : start.programFolder;
  // The vehicle database opens beside the window's construction. Not before the application:
  // a second thread at work while it loads its plugins slows it down.
  openDatabaseAhead(startupDatabase(folder));
  // The user interface is German: Qt's own dialogs (file dialog, standard buttons) too, and what
  // they take from the locale (the file types' names).
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QTranslator qtGerman;
  if (qtGerman.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtGerman);
  registerWindowKinds();
  installPrintCommands();
  // While the font configuration still loads: the first pictures, and with them Qt's image
  // plugins, which the window's first icon would otherwise load.
  main_win::preloadPictures(folder);
  fontConfig.join();  // the window's controls measure their texts from here on
  const int rc = main_win::runProgram(folder, std::move(start.onFirstRecordShown));
  dropDatabaseAhead();
  return rc;
}

}  // namespace velkor
