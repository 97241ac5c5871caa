/*
 * Checks a path or address, then hands its URL to the installed opener, else to the desktop.
 */
#include "platform/shell.h"

#include <QDesktopServices>
#include <QFileInfo>

#include <utility>

namespace shell {
namespace {

Opener& opener() {
  static Opener o;
  return o;
}

bool open(const QUrl& url) {
  if (opener()) return opener()(url);
  return QDesktopServices::openUrl(url);
}

}  // namespace

bool openFile(const QString& path) {
  QFileInfo info(path);
  if (path.isEmpty() || !info.isFile()) return false;
  return open(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool openUrl(const QUrl& url) {
  // A bare host name parses as a valid relative URL; only the scheme test refuses it.
  if (url.isEmpty() || !url.isValid() || url.scheme().isEmpty()) return false;
  return open(url);
}

// Passing the result back in restores the earlier opener.
Opener setOpener(Opener o) { return std::exchange(opener(), std::move(o)); }

}  // namespace shell
