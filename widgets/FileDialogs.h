#pragma once
// Qt's own file dialog as a German user reads it: dates in German (the model writes them in the
// system's locale, which on many machines is English or C) and the type and date columns wide
// enough for their German texts. A native dialog of the desktop is left as the desktop made it.
#include <QString>

class QFileDialog;
class QWidget;

namespace velkor {

void showGerman(QFileDialog& dialog);

// Shows `dialog` so (modal) and returns the file chosen, empty when the user cancelled.
QString chosenFile(QFileDialog& dialog);

// An existing file chosen in that dialog (empty when the user cancelled).
QString chooseExistingFile(QWidget* parent, const QString& title, const QString& folder, const QString& filter);

}  // namespace velkor
