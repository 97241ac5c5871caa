#pragma once
// The message a cab or panel gives when its opening does not reach the station ("Keine Daten von
// Digitalzentrale erhalten", the link's failure text, an address the station cannot carry). It
// comes up once no exchange holds the link, over the newest of its windows still shown. While a box
// with the same text waits or shows, a later window's message merges into it: a burst of openings
// (sixty sibling requests with no station behind the port) brings one box, not one per window.
#include <QString>

class QWidget;

namespace velkor::cab {

void tellOpening(QWidget* window, const QString& text);

}  // namespace velkor::cab
