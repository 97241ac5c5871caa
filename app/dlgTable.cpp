// The vehicle table view.
#include "app/dlgTable.h"

#include "state/MainState.h"
#include "app/VehicleDb.h"
#include "platform/msgbox.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QSet>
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
  cache_.clear();
  if (rs_ && rs_->hasCurrent()) keepCurrent();
  endResetModel();
}

const QVector<QVariant>& VehicleTableModel::keepCurrent() const {
  auto* row = new QVector<QVariant>(int(fields().size()));
  const int r = rs_->AbsolutePosition();
  try {
    for (int c = 0; c < row->size(); ++c) (*row)[c] = rs_->value(c);
  } catch (const dao::Error&) {
    // Deleted by another program meanwhile, or the file is gone: an empty row.
    *row = QVector<QVariant>(int(fields().size()));
  }
  cache_.insert(r, row);  // the newest entry: only older ones make room
  return *row;
}

const QVector<QVariant>& VehicleTableModel::cachedRow(int r) const {
  if (const QVector<QVariant>* kept = cache_.object(r)) return *kept;
  // Read when first asked for: a row far down costs no reading of its neighbours.
  try {
    rs_->setAbsolutePosition(r);
  } catch (const dao::Error&) {
    auto* empty = new QVector<QVariant>(int(fields().size()));
    cache_.insert(r, empty);
    return *empty;
  }
  return keepCurrent();
}

QVector<QVariant> VehicleTableModel::row(int r) const {
  if (!rs_ || r < 0 || r >= rows_) return QVector<QVariant>(int(fields().size()));
  return cachedRow(r);
}

int VehicleTableModel::rowOfAddress(int adr) const {
  if (!rs_ || rows_ == 0) return -1;
  // The first row, read when the record set opened, is often the vehicle looked for.
  const QVariant first = cachedRow(0).value(1);
  if (first.isValid() && !first.isNull() && first.toInt() == adr) return 0;
  try {
    rs_->FindFirst(dao::Condition("DC_ADR", adr));
    if (!rs_->NoMatch()) {
      keepCurrent();
      return rs_->AbsolutePosition();
    }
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
  int r = startAddress ? model_->rowOfAddress(*startAddress) : -1;
  fitColumns();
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
  // Each column's widest text is found by its advance (each text measured once); the cell that
  // shows it is then sized as the grid sizes its cells.
  const int rows = model_->rowCount();
  QList<int> sample;
  for (int r = 0; r < std::min(rows, 100); ++r) sample << r;
  if (rows > 100)
    for (int k = 0; k < 100; ++k) sample << int(qint64(rows - 1) * k / 99);
  const int columns = model_->columnCount();
  const QFontMetrics metrics = DBGrid1->fontMetrics();
  QVector<QSet<QString>> measured(columns);
  QVector<int> widestRow(columns, -1), widest(columns, -1);
  for (int r : sample) {
    for (int c = 0; c < columns; ++c) {
      const QString text = model_->data(model_->index(r, c)).toString();
      if (measured[c].contains(text)) continue;
      measured[c].insert(text);
      const int advance = metrics.horizontalAdvance(text);
      if (advance > widest[c]) {
        widest[c] = advance;
        widestRow[c] = r;
      }
    }
  }
  QHeaderView* header = DBGrid1->horizontalHeader();
  for (int c = 0; c < columns; ++c) {
    int width = widestRow[c] < 0 ? 0 : DBGrid1->sizeHintForIndex(model_->index(widestRow[c], c)).width();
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
