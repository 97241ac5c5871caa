#include "widgets/FileDialogs.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>
#include <algorithm>

namespace velkor {

namespace {

constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

// The file model's sizes and dates, written in German.
class GermanFigures : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files) return QIdentityProxyModel::data(index, role);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QModelIndex file = mapToSource(index);
    if (index.column() == kDateColumn) return german.toString(files->lastModified(file), QLocale::ShortFormat);
    if (index.column() == kSizeColumn && !files->isDir(file))
      return german.formattedDataSize(files->size(file));
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

void showGerman(QFileDialog& dialog) {
  dialog.setProxyModel(new GermanFigures(&dialog));
  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!details) return;
  // Wide enough for a German size, "Microsoft Access-Datenbank", "Verzeichnis" and the date's
  // heading, and the dialog wide enough for all columns beside its list of places.
  const QFontMetrics fm(details->font());
  QHeaderView* header = details->header();
  header->resizeSection(kSizeColumn, fm.horizontalAdvance(QStringLiteral("1.023,99 KiB  ")));
  header->resizeSection(kTypeColumn, fm.horizontalAdvance(QStringLiteral("Microsoft Access-Datenbank  ")));
  header->resizeSection(kDateColumn, fm.horizontalAdvance(QStringLiteral("Änderungsdatum    ")));
  const auto* places = dialog.findChild<QWidget*>(QStringLiteral("sidebar"));
  const int wanted = header->length() + (places ? places->sizeHint().width() : 0) + fm.averageCharWidth() * 10;
  dialog.resize(std::max(dialog.width(), wanted), dialog.height());
}

QString chosenFile(QFileDialog& dialog) {
  showGerman(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

QString chooseExistingFile(QWidget* parent, const QString& title, const QString& folder, const QString& filter) {
  QFileDialog dlg(parent, title, folder, filter);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  return chosenFile(dlg);
}

}  // namespace velkor
