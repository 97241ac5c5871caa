#pragma once
// The file dialogs of printing and the export: the PDF file of the PDF target and the sibling
// program's vehicle file. A test installs its own answer; an empty result means Cancel.
#include <QString>
#include <functional>

class QWidget;

namespace velkor::report {

struct FileRequest {
  QString title;
  QString filter;    // in Qt's form: "Name (*.a *.A);;Alle Dateien (*)"
  QString fileName;  // the name shown at first
  QString startDir;
  bool save = false; // a Save dialog that asks before it replaces a file; else an Open dialog
                     // that also takes a name of a file not there yet
};
using FileDialog = std::function<QString(QWidget* parent, const FileRequest&)>;

// Installs the dialog (an empty function: QFileDialog); returns the previous one.
FileDialog setFileDialog(FileDialog dialog);
QString askFileName(QWidget* parent, const FileRequest& request);

}  // namespace velkor::report
