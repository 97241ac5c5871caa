#pragma once
// The help menu's commands. The help is a set of HTML pages shown in the program's own help
// window (frmHelp.h); Readme.txt and the web page open with the desktop's programs. Nothing goes
// through a command line.
#include <QString>

class QWidget;

// The help file: progDir/VELKOR.html when it exists, else progDir/HELP/index.html when that
// exists, else empty.
QString findHelpFile(const QString& progDir);

// Start-up: looks the help file up into state().helpFile; without one shows "Hilfe-Datei nicht
// gefunden!" and returns false (the caller then disables the help commands).
bool initHelpFile(const QString& progDir);

// The keyword page beside the help file (stichwort.html), else the help file itself.
QString helpSearchPage(const QString& helpFile);

// "Inhalt...": the help file's contents page in the help window. "Suchen...": its keyword page.
// False when there is no help file or the page cannot be read; the latter is reported in a
// message box.
bool HelpContents(const QString& helpFile);
bool HelpSearch(const QString& helpFile);

// "ReadMe-Datei anzeigen": progDir/Readme.txt; a missing or unopenable file is reported in a
// message box.
bool ShowReadMe(const QString& progDir);

// "V.E.l.Kor. Webseite": the maker's page in the browser; a failure is reported in a message box.
// The address is the build setting VELKOR_WEB_PAGE; the about box shows it too.
QString webPageAddress();
bool ShowWebPage();
