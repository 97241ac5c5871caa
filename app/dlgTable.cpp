// The vehicle table view.
#include "app/dlgTable.h"

#include "state/MainState.h"
#include "records/VehicleDb.h"
#include "platform/msgbox.h"

#include <QHeaderView>
#include <algorithm>

// ---- rows ------------------------------------------------------------------------------------

const QStringList& VehicleTableModel::headings() {
  static const QStringList h = {"Samml.", "Adr.", "Kurzbez.", "F.-Type", "Verw.", "Herst.", "Decoder"};
  return h;
}

const QStringList& VehicleTableModel::fields() {
  static const QStringList f = {"DC_COLL", "DC_ADR", "ST_SNAME", "FZ_FTYPE", "FZ_LINE", "MD_MANUF", "DC_DECODER"};
  return f;
}

void VehicleTableModel::setRecordset(std::shared_ptr<dao::Recordset> rs) {
  beginResetModel();
  rs_ = std::move(rs);
  rows_ = rs_ ? rs_->RecordCount() : 0;
  blocks_.clear();
  endResetModel();
}

const QVector<QVariant>& VehicleTableModel::cachedRow(int r) const {
  const int b = r / kBlockRows;
  int i = int(blocks_.size()) - 1;
  while (i >= 0 && blocks_[i].first != b) --i;
  if (i < 0) {
    if (blocks_.size() >= kBlocksKept) blocks_.removeFirst();
    blocks_.append({b, QVector<QVector<QVariant>>(kBlockRows)});
  } else if (i != blocks_.size() - 1) {
    blocks_.move(i, blocks_.size() - 1);
  }
  QVector<QVariant>& row = blocks_.last().second[r % kBlockRows];
  if (row.isEmpty()) {
    // Read when first asked for: a row far down costs no reading of its neighbours.
    const int columns = int(fields().size());
    row = QVector<QVariant>(columns);
    try {
      rs_->setAbsolutePosition(r);
      for (int c = 0; c < columns; ++c) row[c] = rs_->value(c);
    } catch (const dao::Error&) {
      // Deleted by another program meanwhile, or the file is gone: an empty row.
    }
  }
  return row;
}

QVector<QVariant> VehicleTableModel::row(int r) const {
  if (!rs_ || r < 0 || r >= rows_) return QVector<QVariant>(int(fields().size()));
  return cachedRow(r);
}

int VehicleTableModel::rowOfAddress(int adr) const {
  if (!rs_ || rows_ == 0) return -1;
  try {
    rs_->FindFirst(dao::Condition("DC_ADR", adr));
    if (!rs_->NoMatch()) return rs_->AbsolutePosition();
  } catch (const dao::Error&) {
  }
  return -1;
}

int VehicleTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int VehicleTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(fields().size()); }

QVariant VehicleTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || index.column() >= fields().size()) return {};
  if (role == Qt::DisplayRole) {
    const QVariant& v = cachedRow(index.row())[index.column()];
    return (v.isValid() && !v.isNull()) ? v.toString() : QString();
  }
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
  std::shared_ptr<dao::Recordset> datLoco;
  try {
    // The view's own read-only connection to the database file; it closes with the view.
    auto db = dao::Database::open(velkor::state().dbFilename, dao::OpenMode::ReadOnly);
    const QString source = "SELECT " + VehicleTableModel::fields().join(", ") + " FROM LOCO_DAT " +
                           "ORDER BY ISNULL(DC_COLL) DESC, DC_COLL, DC_ADR";
    datLoco = db->OpenRecordset(source, filter.condition(), dao::RecordsetType::Dynaset);
  } catch (const dao::Error& e) {
    msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
  }
  model_->setRecordset(datLoco);
  fitColumns();
  int r = startAddress ? model_->rowOfAddress(*startAddress) : -1;
  if (r < 0 && model_->rowCount() > 0) r = 0;
  if (r >= 0) {
    DBGrid1->selectRow(r);
    DBGrid1->setCurrentIndex(model_->index(r, 0));
    DBGrid1->scrollTo(model_->index(r, 0), QAbstractItemView::PositionAtCenter);
  }
  startAddress.reset();
}

void dlgTable::fitColumns() {
  // Measuring every row would cost more than reading it: the widths come from the first rows
  // and from rows spread over the whole list, so that the longer texts further down fit too.
  const int rows = model_->rowCount();
  QList<int> sample;
  for (int r = 0; r < std::min(rows, 100); ++r) sample << r;
  if (rows > 100)
    for (int k = 0; k < 100; ++k) sample << int(qint64(rows - 1) * k / 99);
  QHeaderView* header = DBGrid1->horizontalHeader();
  for (int c = 0; c < model_->columnCount(); ++c) {
    int width = 0;
    for (int r : sample) width = std::max(width, DBGrid1->sizeHintForIndex(model_->index(r, c)).width());
    if (DBGrid1->showGrid()) ++width;
    header->resizeSection(c, std::max(width, header->sectionSizeHint(c)));
  }
}

int dlgTable::currentRow() const {
  const QModelIndex i = DBGrid1->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void dlgTable::OKButton_Click() {
  const int r = currentRow();
  if (r >= 0) {
    const QVariant adr = model_->row(r).value(1);
    // A vehicle without an address cannot be named: the record form stays where it is.
    if (adr.isValid() && !adr.isNull()) chosenAddress = adr.toInt();
  }
  accept();
}

void dlgTable::CancelButton_Click() {
  chosenAddress.reset();
  reject();
}
