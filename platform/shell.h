#pragma once
// Opening files and web addresses with the desktop's own programs (help file, read-me, the
// maker's web page). Never through a shell command line: a path is handed over as a file URL.
#include <QString>
#include <QUrl>
#include <functional>

namespace shell {

using Opener = std::function<bool(const QUrl&)>;

// Opens an existing file with the program the desktop associates with it. False when the file
// does not exist or nothing could open it.
bool openFile(const QString& path);
// Opens an address (a web page) in the desktop's browser. False for an empty or invalid address
// or when nothing could open it.
bool openUrl(const QUrl& url);

// Installs the function that does the opening (tests record the URLs instead); an empty function
// goes back to the desktop. Returns the previous one.
Opener setOpener(Opener opener);

}  // namespace shell
