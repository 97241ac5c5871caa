#include "print/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "widgets/FileDialogs.h"

namespace velkor::report {

namespace {
FileDialog& installed() {
  static FileDialog dialog;
  return dialog;
}
}  // namespace

FileDialog setFileDialog(FileDialog dialog) {
  FileDialog previous = std::move(installed());
  installed() = std::move(dialog);
  return previous;
}

QString askFileName(QWidget* parent, const FileRequest& r) {
  if (installed()) return installed()(parent, r);
  QFileDialog dlg(parent, r.title, r.startDir, r.filter);
  dlg.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::AnyFile);
  if (!r.fileName.isEmpty()) {
    // A name with a folder that is not there (yet): the dialog opens in the nearest folder that
    // is, with the rest of the path as the name, so that the same file is chosen again.
    const QFileInfo name(r.fileName);
    if (name.isAbsolute() && !QFileInfo(name.path()).isDir()) {
      QString folder = name.path();
      while (!QFileInfo(folder).isDir() && QFileInfo(folder).path() != folder) folder = QFileInfo(folder).path();
      dlg.setDirectory(folder);
      dlg.selectFile(QDir(folder).relativeFilePath(name.filePath()));
    } else {
      dlg.selectFile(r.fileName);
    }
  }
  return velkor::chosenFile(dlg);
}

}  // namespace velkor::report
