#include "app/Help.h"

#include "app/frmHelp.h"

#include "state/MainState.h"
#include "platform/msgbox.h"
#include "platform/shell.h"

#include <QFileInfo>
#include <QUrl>

// The address comes from the build setting VELKOR_WEB_PAGE (app/CMakeLists.txt, README).
#ifndef VELKOR_WEB_PAGE
#error "VELKOR_WEB_PAGE is set by the build"
#endif

namespace {
bool isFile(const QString& path) { return QFileInfo(path).isFile(); }

// Shows a page of the help in the program's help window; a page that cannot be read is told.
bool showHelpPage(const QString& helpFile, const QString& page) {
  if (frmHelp* w = frmHelp::showPage(page)) {
    w->setEntryPages(helpFile, helpSearchPage(helpFile));
    return true;
  }
  msgbox::show("Die Hilfe-Datei " + page + " kann nicht angezeigt werden!", msgbox::Buttons::OK,
               msgbox::Icon::Exclamation);
  return false;
}
}  // namespace

QString findHelpFile(const QString& progDir) {
  if (progDir.isEmpty()) return {};
  for (const QString& candidate : {progDir + "/VELKOR.html", progDir + "/HELP/index.html"}) {
    if (isFile(candidate)) return candidate;
  }
  return {};
}

bool initHelpFile(const QString& progDir) {
  QString& helpFile = velkor::state().helpFile;
  helpFile = findHelpFile(progDir);
  if (!helpFile.isEmpty()) return true;
  msgbox::show("Hilfe-Datei nicht gefunden!", msgbox::Buttons::OK, msgbox::Icon::None);
  return false;
}

QString helpSearchPage(const QString& helpFile) {
  if (helpFile.isEmpty()) return {};
  const QString keywords = QFileInfo(helpFile).absolutePath() + "/stichwort.html";
  return isFile(keywords) ? keywords : helpFile;
}

bool HelpContents(const QString& helpFile) { return !helpFile.isEmpty() && showHelpPage(helpFile, helpFile); }

bool HelpSearch(const QString& helpFile) {
  return !helpFile.isEmpty() && showHelpPage(helpFile, helpSearchPage(helpFile));
}

bool ShowReadMe(const QString& progDir) {
  const QString path = progDir + "/Readme.txt";
  if (!isFile(path)) {
    msgbox::show("Datei " + path + " nicht gefunden!", msgbox::Buttons::OK, msgbox::Icon::Exclamation);
    return false;
  }
  if (!shell::openFile(path)) {
    msgbox::show("Datei " + path + " kann nicht angezeigt werden!", msgbox::Buttons::OK, msgbox::Icon::Exclamation);
    return false;
  }
  return true;
}

QString webPageAddress() { return QStringLiteral(VELKOR_WEB_PAGE); }

bool ShowWebPage() {
  if (shell::openUrl(QUrl(webPageAddress()))) return true;
  msgbox::show("Die Webseite " + webPageAddress() + " kann nicht angezeigt werden!", msgbox::Buttons::OK,
               msgbox::Icon::Exclamation);
  return false;
}
