#include "widgets/FileDialogs.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace velkor {

namespace {

constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

// The file model's dates, written in German.
class GermanDates : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.column() == kDateColumn)
      if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel()))
        return QLocale(QLocale::German, QLocale::Germany)
            .toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

void showGerman(QFileDialog& dialog) {
  dialog.setProxyModel(new GermanDates(&dialog));
  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!details) return;
  // Wide enough for "Microsoft Access-Datenbank", "Verzeichnis" and a German date and time.
  const QFontMetrics fm(details->font());
  details->header()->resizeSection(kTypeColumn, fm.horizontalAdvance(QStringLiteral("Microsoft Access-Datenbank  ")));
  details->header()->resizeSection(kDateColumn, fm.horizontalAdvance(QStringLiteral("16.12.26 23:59  ")));
  dialog.resize(std::max(dialog.width(), fm.averageCharWidth() * 110), dialog.height());
}

QString chooseExistingFile(QWidget* parent, const QString& title, const QString& folder, const QString& filter) {
  QFileDialog dlg(parent, title, folder, filter);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  showGerman(dlg);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().constFirst();
}

}  // namespace velkor
