#pragma once
// "Decodertyp &importieren...": a decoder description file received from elsewhere is copied
// into its manufacturer's folder and its decoder type added to DECODERS. Of the file only two
// lines count: the "[name]" line (the description name, proof that it is a description) and the
// MANUFACTURER key (the manufacturer number in its last digits). Files are text in windows-1252
// with CR LF or LF line ends.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace velkor {

struct DecFileInfo {
  QString descriptionName;  // trimmed; the texts of several "[" lines joined
  qint64 manufacturer = 0;  // digits ending the last MANUFACTURER line; 0 without
};

// Reads the two values from the file's bytes.
DecFileInfo parseDecFile(const QByteArray& content);
// The same from a file; nullopt when it cannot be read, or when it is larger than any
// description (then *tooLarge is set and the file has not been read).
std::optional<DecFileInfo> readDecFile(const QString& path, bool* tooLarge = nullptr);

// The file-name part of a path (after the last "/", "\" or ":").
QString decFileName(const QString& path);
// The type name: the file name without its last extension (empty without a ".").
QString decTypeName(const QString& fileName);

// The file dialog of the command: returns the chosen path, empty for Cancel. Tests install
// their own; an empty function means the platform's open dialog. Returns the previous one.
struct DecFileRequest {
  QString title, filter, startDir;
};
using DecFileChooser = std::function<QString(QWidget* parent, const DecFileRequest& request)>;
DecFileChooser setDecFileChooser(DecFileChooser chooser);

}  // namespace velkor

// The menu command of the "&Datei" menu.
void mnuImpDec_Click(QWidget* parent);
