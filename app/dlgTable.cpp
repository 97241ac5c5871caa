// The vehicle table view.
#include "app/dlgTable.h"

#include "state/MainState.h"
#include "records/VehicleDb.h"
#include "platform/dao_rows.h"
#include "platform/msgbox.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLayout>
#include <QShowEvent>
#include <QSet>
#include <algorithm>
#include <unordered_set>

// ---- rows ------------------------------------------------------------------------------------

const QStringList& VehicleTableModel::headings() {
  static const QStringList h = {"Samml.", "Adr.", "Kurzbez.", "F.-Type", "Verw.", "Herst.", "Decoder"};
  return h;
}

const QStringList& VehicleTableModel::fields() {
  static const QStringList f = {"DC_COLL", "DC_ADR", "ST_SNAME", "FZ_FTYPE", "FZ_LINE", "MD_MANUF", "DC_DECODER"};
  return f;
}

namespace {
const QString kStandardOrder = QStringLiteral(" ORDER BY ISNULL(DC_COLL) DESC, DC_COLL, DC_ADR");
}

VehicleTableModel::~VehicleTableModel() = default;

void VehicleTableModel::setVehicles(std::shared_ptr<dao::Database> db, const dao::Condition& where) {
  beginResetModel();
  cache_.clear();
  keys_.clear();
  rowQuery_.reset();
  db_ = std::move(db);
  try {
    if (db_) {
      dao::QueryRows keys(db_, "SELECT rowid FROM LOCO_DAT" + kStandardOrder, where);
      for (QVector<QVariant> key; keys.next(key);) keys_.push_back(key.value(0).toLongLong());
      rowQuery_ = std::make_unique<dao::Query>(db_, "SELECT " + fields().join(", ") + " FROM LOCO_DAT WHERE rowid = ?");
    }
  } catch (const dao::Error&) {
    keys_.clear();
    rowQuery_.reset();
    db_.reset();
    endResetModel();
    throw;
  }
  endResetModel();
}

void VehicleTableModel::readTogether(const std::function<void()>& reads) const {
  // Each statement on its own takes and drops the file's read lock and checks the file again;
  // the rows one opening or one paint reads share one lock and one check.
  bool began = false;
  if (db_ && db_->isOpen() && !db_->inTransaction()) {
    try {
      db_->BeginTrans();
      began = true;
    } catch (const dao::Error&) {
    }
  }
  reads();
  if (began) {
    try {
      db_->CommitTrans();
    } catch (const dao::Error&) {
    }
  }
}

const QVector<QVariant>& VehicleTableModel::cachedRow(int r) const {
  if (const QVector<QVariant>* kept = cache_.object(r)) return *kept;
  // Read when first asked for: a row far down costs no reading of its neighbours.
  auto* row = new QVector<QVariant>(int(fields().size()));
  try {
    QVector<QVariant> read;
    if (rowQuery_->row({keys_[size_t(r)]}, read)) *row = read;
  } catch (const dao::Error&) {
    // The file is gone meanwhile: an empty row, as for a vehicle another program deleted.
  }
  cache_.insert(r, row);  // the newest entry: only older ones make room
  return *row;
}

QVector<QVariant> VehicleTableModel::row(int r) const {
  if (r < 0 || r >= rowCount()) return QVector<QVariant>(int(fields().size()));
  return cachedRow(r);
}

int VehicleTableModel::rowOfAddress(int adr) const {
  if (keys_.empty()) return -1;
  try {
    std::unordered_set<qint64> match;
    dao::QueryRows found(db_, QStringLiteral("SELECT rowid FROM LOCO_DAT"), dao::Condition("DC_ADR", adr));
    for (QVector<QVariant> key; found.next(key);) match.insert(key.value(0).toLongLong());
    if (match.empty()) return -1;
    for (size_t i = 0; i < keys_.size(); ++i)
      if (match.count(keys_[i])) return int(i);
  } catch (const dao::Error&) {
  }
  return -1;
}

int VehicleTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(keys_.size()); }
int VehicleTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(fields().size()); }

QVariant VehicleTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= fields().size()) return {};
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

namespace {
// The grid's row header: sections without a text, all alike, so the size of one is the size of
// every one (the header asks for hundreds of them to size itself).
class RowHeader : public QHeaderView {
 public:
  explicit RowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

 protected:
  QSize sectionSizeFromContents(int logicalIndex) const override {
    if (!size_.isValid()) size_ = QHeaderView::sectionSizeFromContents(logicalIndex);
    return size_;
  }

 private:
  mutable QSize size_;
};
}  // namespace

dlgTable::dlgTable(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  model_ = new VehicleTableModel(this);
  auto* rowHeader = new RowHeader(DBGrid1);
  rowHeader->setSectionsClickable(DBGrid1->verticalHeader()->sectionsClickable());
  rowHeader->setHighlightSections(DBGrid1->verticalHeader()->highlightSections());
  DBGrid1->setVerticalHeader(rowHeader);
  DBGrid1->setModel(model_);
  // The rows a paint shows are read together, and the columns fitted to them first.
  DBGrid1->aroundPaint = [this](const std::function<void()>& paint) {
    model_->readTogether([&] {
      fitColumns();
      paint();
    });
  };
  // Names and numbers in Latin letters: kerning is not worth shaping every cell's text for.
  QFont font = DBGrid1->font();
  font.setStyleStrategy(QFont::PreferNoShaping);
  DBGrid1->setFont(font);
  DBGrid1->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  DBGrid1->horizontalHeader()->setStretchLastSection(true);
  connect(OKButton, &QPushButton::clicked, this, &dlgTable::OKButton_Click);
  connect(CancelButton, &QPushButton::clicked, this, &dlgTable::CancelButton_Click);
  connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { OKButton_Click(); });
}

void dlgTable::Form_Load() { Form_Load(velkor::activeFilter()); }

void dlgTable::Form_Load(const velkor::QueryFilter& filter) {
  std::shared_ptr<dao::Database> db;
  try {
    // The view's own read-only connection to the database file; it closes with the view.
    db = dao::Database::open(velkor::state().dbFilename, dao::OpenMode::ReadOnly);
    db->BeginTrans();  // the keys and the vehicle to stand on read as one
    model_->setVehicles(db, filter.condition());
  } catch (const dao::Error& e) {
    if (db && db->inTransaction()) db->Rollback();
    db.reset();
    model_->setVehicles(nullptr, {});
    msgbox::show(e.description(), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
  }
  int r = startAddress ? model_->rowOfAddress(*startAddress) : -1;
  fitted_.clear();
  QHeaderView* header = DBGrid1->horizontalHeader();
  for (int c = 0; c < model_->columnCount(); ++c) header->resizeSection(c, header->sectionSizeHint(c));
  if (db && db->inTransaction()) {
    try {
      db->CommitTrans();
    } catch (const dao::Error&) {
    }
  }
  if (r < 0 && model_->rowCount() > 0) r = 0;
  if (r >= 0) {
    DBGrid1->selectRow(r);
    DBGrid1->setCurrentIndex(model_->index(r, 0));
    DBGrid1->scrollTo(model_->index(r, 0), QAbstractItemView::PositionAtCenter);
  }
  startAddress.reset();
}

void dlgTable::showEvent(QShowEvent* e) {
  // The first rows' widths before the first paint: a click given as the view opens lands on the
  // cell the user then sees there, not beside columns still as narrow as their headings.
  if (layout()) layout()->activate();
  model_->readTogether([this] { fitColumns(); });
  QDialog::showEvent(e);
}

void dlgTable::fitColumns() {
  // The columns fit the rows shown, and widen when rows with longer texts come into view: a
  // width needs no row the user does not see. A column never narrows (nor below its heading), so
  // the grid does not jump back and forth while scrolling.
  const int rows = model_->rowCount();
  if (rows == 0) return;
  const int first = std::max(0, DBGrid1->rowAt(0));
  int last = DBGrid1->rowAt(DBGrid1->viewport()->height() - 1);
  if (last < 0) last = rows - 1;
  QHeaderView* header = DBGrid1->horizontalHeader();
  const QFontMetrics metrics = DBGrid1->fontMetrics();
  for (int c = 0; c < model_->columnCount(); ++c) {
    int widest = -1, widestRow = -1;
    for (int r = first; r <= last; ++r) {
      if (fitted_.contains(r)) continue;
      const int advance = metrics.horizontalAdvance(model_->data(model_->index(r, c)).toString());
      if (advance > widest) {
        widest = advance;
        widestRow = r;
      }
    }
    if (widestRow < 0) continue;
    // Sized as the grid sizes the cell that shows the widest text.
    int width = DBGrid1->sizeHintForIndex(model_->index(widestRow, c)).width();
    if (DBGrid1->showGrid()) ++width;
    if (width > header->sectionSize(c)) header->resizeSection(c, width);
  }
  for (int r = first; r <= last; ++r) fitted_.insert(r);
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
