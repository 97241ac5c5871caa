#pragma once
// Who uses the station link besides a job: the open cab and switch-panel windows, and every
// user that holds it. The station is not switched, and not tested with other settings, under them.
#include <QString>
#include <QStringList>

namespace velkor {

// The captions of the open cab and switch-panel windows.
QStringList linkWindows();
// True while a cab, panel or run holds the link, or a cab or switch-panel window is open (its
// exchanges follow the program's settings).
bool linkInUse();
// The refusal when the link is in use: its lines joined by `join` (CR for a message box, CR LF
// for the progress dialog's status line), naming `windows` when there are any.
QString linkHeldText(const QString& join, const QStringList& windows = {});

}  // namespace velkor
