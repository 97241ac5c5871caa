#include "print/FileDialog.h"

#include <QDir>
#include <QFileDialog>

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
  if (!r.fileName.isEmpty()) dlg.selectFile(r.fileName);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().constFirst();
}

}  // namespace velkor::report
