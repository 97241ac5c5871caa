// The vehicle table view.
#include "app/dlgTable.h"

#include "state/MainState.h"
#include "app/VehicleDb.h"
#include "platform/dao_rows.h"
#include "platform/msgbox.h"

#include <QHeaderView>

// ---- rows ------------------------------------------------------------------------------------

const QStringList& VehicleTableModel::headings() {
  static const QStringList h = {"Samml.", "Adr.", "Kurzbez.", "F.-Type", "Verw.", "Herst.", "Decoder"};
  return h;
}

const QStringList& VehicleTableModel::fields() {
  static const QStringList f = {"DC_COLL", "DC_ADR", "ST_SNAME", "FZ_FTYPE", "FZ_LINE", "MD_MANUF", "DC_DECODER"};
  return f;
}

void VehicleTableModel::setRows(QVector<QVector<QVariant>> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int VehicleTableModel::rowOfAddress(int adr) const {
  for (int r = 0; r < rows_.size(); ++r) {
    const QVariant& v = rows_[r][1];
    if (v.isValid() && !v.isNull() && v.toLongLong() == adr) return r;
  }
  return -1;
}

int VehicleTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int VehicleTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(fields().size()); }

QVariant VehicleTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const QVariant& v = rows_[index.row()][index.column()];
  if (role == Qt::DisplayRole) return (v.isValid() && !v.isNull()) ? v.toString() : QString();
  if (role == Qt::TextAlignmentRole && index.column() == 1) return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant VehicleTableModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headings().size())
    return headings()[section];
  return {};
}

// ---- the view --------------------------------------------------------------------------------

dlgTable::dlgTable(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  model_ = new VehicleTableModel(this);
  DBGrid1->setModel(model_);
  DBGrid1->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  DBGrid1->horizontalHeader()->setStretchLastSection(true);
  connect(OKButton, &QPushButton::clicked, this, &dlgTable::OKButton_Click);
  connect(CancelButton, &QPushButton::clicked, this, &dlgTable::CancelButton_Click);
  connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { OKButton_Click(); });
}

void dlgTable::Form_Load() { Form_Load(velkor::activeFilter()); }

void dlgTable::Form_Load(const velkor::QueryFilter& filter) {
  QVector<QVector<QVariant>> rows;
  try {
    // The view's own read-only connection to the database file.
    auto db = dao::Database::open(velkor::state().dbFilename, dao::OpenMode::ReadOnly);
    // Every row is read once: mapping the file saves a copy of each page.
    db->Execute("PRAGMA mmap_size = 268435456");
    const QString source = "SELECT " + VehicleTableModel::fields().join(", ") + " FROM LOCO_DAT " +
                           "ORDER BY ISNULL(DC_COLL) DESC, DC_COLL, DC_ADR";
    auto datLoco = db->OpenRecordset(source, filter.condition(), dao::RecordsetType::Snapshot);
    rows.reserve(datLoco->RecordCount());
    dao::RecordsetRows reader(datLoco);
    QVector<QVariant> row;
    while (reader.next(row)) rows.append(row);
    datLoco->Close();
    db->Close();
  } catch (const dao::Error& e) {
    msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
  }
  model_->setRows(std::move(rows));
  // Column widths from the first rows only: measuring every row would cost more than reading it.
  DBGrid1->horizontalHeader()->setResizeContentsPrecision(100);
  DBGrid1->resizeColumnsToContents();
  int r = startAddress ? model_->rowOfAddress(*startAddress) : -1;
  if (r < 0 && model_->rowCount() > 0) r = 0;
  if (r >= 0) {
    DBGrid1->selectRow(r);
    DBGrid1->setCurrentIndex(model_->index(r, 0));
    DBGrid1->scrollTo(model_->index(r, 0), QAbstractItemView::PositionAtCenter);
  }
  startAddress.reset();
}

int dlgTable::currentRow() const {
  const QModelIndex i = DBGrid1->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void dlgTable::OKButton_Click() {
  const int r = currentRow();
  if (r >= 0) {
    const QVariant adr = model_->row(r)[1];
    // A vehicle without an address cannot be named: the record form stays where it is.
    if (adr.isValid() && !adr.isNull()) chosenAddress = adr.toInt();
  }
  accept();
}

void dlgTable::CancelButton_Click() {
  chosenAddress.reset();
  reject();
}
