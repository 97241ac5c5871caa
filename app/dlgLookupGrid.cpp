#include "app/dlgLookupGrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>

#include "platform/msgbox.h"
#include "platform/vb.h"

namespace velkor {

class LookupGridModel : public QAbstractTableModel {
 public:
  explicit LookupGridModel(LookupGrid* grid) : QAbstractTableModel(grid), g(grid) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    if (parent.isValid()) return 0;
    return g->recordCount() + (g->AllowAddNew && g->dc_ ? 1 : 0);
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : g->columnCount();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return g->text(index.row(), index.column());
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return g->columnCaption(section);
    if (section == g->editRow_ && g->dirty_) return QStringLiteral("✎");
    if (section == g->recordCount()) return QStringLiteral("*");
    return QString();
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const bool newLine = index.row() >= g->recordCount();
    if (newLine ? g->AllowAddNew : g->AllowUpdate) f |= Qt::ItemIsEditable;
    return f;
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::EditRole) return false;
    return g->editCell(index.row(), index.column(), value.toString());
  }
  // The editor's Escape drops only the cell; the line's edit is dropped by the grid's Escape.
  void revert() override {}

  void reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
  }
  void rowValuesChanged(int row) {
    if (row < 0 || row >= rowCount()) return;
    emit dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
    emit headerDataChanged(Qt::Vertical, row, row);
  }
  void appended(const std::function<void()>& change) {
    // The new line becomes the stored record; a new empty line follows it.
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n);
    change();
    endInsertRows();
    rowValuesChanged(n - 1);
  }
  void removed(int row, const std::function<void()>& change) {
    beginRemoveRows(QModelIndex(), row, row);
    change();
    endRemoveRows();
  }
  void captionsChanged() { emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1)); }

 private:
  LookupGrid* g;
};

// Starting to type in a line begins its edit: for the new line BeforeInsert and AddNew come
// before the editor opens, so a refused insert never shows an editor.
class LookupGridDelegate : public QStyledItemDelegate {
 public:
  explicit LookupGridDelegate(LookupGrid* grid) : QStyledItemDelegate(grid), g(grid) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!g->beginRowEdit(index.row())) return nullptr;
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    g->editor_ = editor;
    return editor;
  }

 protected:
  // Keys that leave the line go to the grid, with the editor's text handed over first.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && o == g->editor_) {
      const auto* k = static_cast<QKeyEvent*>(e);
      const QModelIndex cur = g->currentIndex();
      const bool plain = !(k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
      const bool lastColumn = cur.column() == g->columnCount() - 1;
      const bool lastLine = cur.row() == g->model()->rowCount() - 1;
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || (k->key() == Qt::Key_Down && lastLine) ||
          (k->key() == Qt::Key_Tab && plain && lastColumn)) {
        g->nextLine(k->key() == Qt::Key_Tab ? 0 : cur.column());
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(o, e);
  }

 private:
  LookupGrid* g;
};

LookupGrid::LookupGrid(QWidget* parent) : QTableView(parent) {
  setObjectName(QStringLiteral("DBGrid1"));
  model_ = new LookupGridModel(this);
  setModel(model_);
  setItemDelegate(new LookupGridDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // Cells are selected one by one; a row header selects a whole line (for Del).
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  verticalHeader()->setMinimumWidth(18);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  horizontalHeader()->setStretchLastSection(true);
}

LookupGrid::~LookupGrid() {
  if (dc_) dc_->WriteBoundFields = nullptr;
}

void LookupGrid::bind(dao::DataControl* control, const QList<Column>& columns) {
  if (dc_) dc_->WriteBoundFields = nullptr;
  dc_ = control;
  model_->reset([&] {
    cols_ = columns;
    widthTwips_ = QList<int>(cols_.size(), 0);
    rows_.clear();
    editRow_ = -1;
    adding_ = dirty_ = false;
  });
  if (dc_) dc_->WriteBoundFields = [this] { writeBoundFields(); };
}

QString LookupGrid::columnCaption(int col) const { return col >= 0 && col < cols_.size() ? cols_[col].caption : QString(); }

void LookupGrid::setColumnCaption(int col, const QString& caption) {
  if (col < 0 || col >= cols_.size()) return;
  cols_[col].caption = caption;
  model_->captionsChanged();
}

void LookupGrid::setColumnWidthTwips(int col, int twips) {
  if (col < 0 || col >= cols_.size()) return;
  if (widthTwips_[col] == twips && columnWidth(col) == vb::TwipsToPixelsX(twips)) return;
  widthTwips_[col] = twips;
  setColumnWidth(col, vb::TwipsToPixelsX(twips));
}

int LookupGrid::columnWidthTwips(int col) const { return col >= 0 && col < widthTwips_.size() ? widthTwips_[col] : 0; }

QString LookupGrid::display(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return QString();
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
      return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QByteArray:
      return QString();
    default:
      return v.toString();
  }
}

void LookupGrid::reload() {
  model_->reset([&] {
    rows_.clear();
    editRow_ = -1;
    adding_ = dirty_ = false;
    pending_.clear();
    changed_.clear();
    curRow_ = -1;
    lastWritten_ = -1;
    if (!dc_ || !dc_->hasRecordset()) return;
    auto& rs = dc_->Recordset();
    try {
      // A second record set on the same source reads the lines without moving the control's.
      auto clone = dc_->Database()->OpenRecordset(rs.Source(), rs.type(), rs.Params());
      for (; clone->hasCurrent(); clone->MoveNext()) {
        Row r;
        r.bookmark = clone->Bookmark();
        for (const Column& c : cols_) r.values << clone->value(c.field);
        rows_ << r;
      }
    } catch (const dao::Error& e) {
      rows_.clear();
      raiseError(e.number(), e.description());
    }
  });
  if (!rows_.isEmpty()) {
    curRow_ = 0;
    setViewRow(0);
  }
}

QVector<QVariant> LookupGrid::readRow(const QByteArray& bookmark) const {
  QVector<QVariant> values;
  auto db = dc_->Database();
  auto table = dc_->Recordset().table();
  auto rs = db->OpenRecordset(table.isEmpty() ? dc_->Recordset().Source() : table, dao::RecordsetType::Dynaset,
                              table.isEmpty() ? dc_->Recordset().Params() : QVariantList());
  rs->setBookmark(bookmark);
  for (const Column& c : cols_) values << rs->value(c.field);
  return values;
}

QString LookupGrid::text(int row, int col) const {
  if (col < 0 || col >= cols_.size()) return QString();
  if (row == editRow_ && col < pending_.size()) return pending_[col];
  if (row >= 0 && row < rows_.size()) return display(rows_[row].values.value(col));
  return QString();
}

QString LookupGrid::cellText(int col) const { return text(editRow_ >= 0 ? editRow_ : curRow_, col); }

void LookupGrid::setCellText(int col, const QString& value) {
  if (col < 0 || col >= cols_.size()) return;
  if (editRow_ < 0 && !beginRowEdit(curRow_)) return;
  pending_[col] = value;
  changed_[col] = true;
  dirty_ = true;
  if (dc_) dc_->setDataChanged(true);
  rowChanged(editRow_);
}

bool LookupGrid::columnChanged(int col) const { return editRow_ >= 0 && changed_.value(col, false); }

void LookupGrid::rowChanged(int row) { model_->rowValuesChanged(row); }

void LookupGrid::setViewRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const int col = std::max(0, currentIndex().column());
  viewGuard_ = true;
  setCurrentIndex(model_->index(row, col));
  viewGuard_ = false;
}

bool LookupGrid::positionOn(int row) {
  if (!dc_ || row < 0 || row >= rows_.size()) return false;
  try {
    auto& rs = dc_->Recordset();
    if (!rs.hasCurrent() || rs.Bookmark() != rows_[row].bookmark) rs.setBookmark(rows_[row].bookmark);
  } catch (const dao::Error& e) {
    raiseError(e.number(), e.description());
    return false;
  }
  curRow_ = row;
  return true;
}

bool LookupGrid::beginRowEdit(int row) {
  if (!dc_ || row < 0) return false;
  if (row == editRow_) return true;
  if (editRow_ >= 0 && !commit()) return false;
  const int n = int(cols_.size());
  if (row >= rows_.size()) {
    if (!AllowAddNew) return false;
    bool cancel = false;
    if (BeforeInsert) BeforeInsert(cancel);
    if (cancel) {
      raiseError(errOperationCancelled, QStringLiteral("Der Vorgang wurde abgebrochen."));
      return false;
    }
    try {
      dc_->Recordset().AddNew();
    } catch (const dao::Error& e) {
      raiseError(e.number() == dao::errCancelled ? errOperationCancelled : e.number(), e.description());
      return false;
    }
    row = int(rows_.size());
    adding_ = true;
    pending_ = QVector<QString>(n);
  } else {
    if (!AllowUpdate || !positionOn(row)) return false;
    adding_ = false;
    pending_.clear();
    for (int c = 0; c < n; ++c) pending_ << text(row, c);
  }
  editRow_ = row;
  curRow_ = row;
  changed_ = QVector<bool>(n, false);
  dirty_ = false;
  return true;
}

bool LookupGrid::editCell(int row, int col, const QString& value) {
  if (col < 0 || col >= cols_.size()) return false;
  if (!beginRowEdit(row)) {
    cellRefused_ = true;
    return false;
  }
  if (value == pending_[col]) return true;
  const QVariant old = adding_ ? QVariant() : QVariant(display(rows_[editRow_].values.value(col)));
  // While the event runs, the cell holds the new text (as Columns(col).Text does).
  const QString previous = pending_[col];
  pending_[col] = value;
  bool cancel = false;
  if (BeforeColUpdate) BeforeColUpdate(col, old, cancel);
  if (editRow_ < 0) {
    cellRefused_ = true;
    return false;
  }
  if (cancel) {
    pending_[col] = previous;
    cellRefused_ = true;
    rowChanged(row);
    return false;
  }
  changed_[col] = true;
  dirty_ = true;
  dc_->setDataChanged(true);
  rowChanged(editRow_);
  return true;
}

void LookupGrid::writeBoundFields() {
  if (!dirty_ || editRow_ < 0) return;
  auto& rs = dc_->Recordset();
  if (rs.EditMode() == dao::Recordset::EditNone && rs.hasCurrent()) rs.Edit();
  for (int c = 0; c < cols_.size(); ++c)
    if (changed_[c]) rs.setValue(cols_[c].field, pending_[c]);
  // Written: a second validation of this save sees no changed column.
  dirty_ = false;
  changed_.fill(false);
}

bool LookupGrid::commit() {
  if (!dc_ || editRow_ < 0) return true;
  const int row = editRow_;
  if (!dirty_) {
    cancelEdit();
    return true;
  }
  // The dialog's check of the line as a whole: nothing is written when it refuses.
  if (BeforeUpdate) {
    bool cancel = false;
    BeforeUpdate(cancel);
    if (editRow_ < 0) return false;
    if (cancel) {
      rowChanged(row);
      raiseError(errOperationCancelled, QStringLiteral("Der Vorgang wurde abgebrochen."));
      setViewRow(row);
      return false;
    }
  }
  const QVector<bool> changed = changed_;
  const bool wasAdding = adding_;
  QByteArray bookmark;
  try {
    auto& rs = dc_->Recordset();
    if (!wasAdding && rs.EditMode() == dao::Recordset::EditNone) {
      // Getting there must not write the cells into the record the control was on.
      dc_->setDataChanged(false);
      if (!positionOn(row)) {
        dc_->setDataChanged(true);
        return false;
      }
      rs.Edit();
    }
    dc_->setDataChanged(true);
    if (!dc_->beforeAction(rs, dao::ActionUpdate))
      throw dao::Error(dao::errCancelled, QStringLiteral("Der Vorgang wurde abgebrochen."));
    writeBoundFields();
    if (rs.EditMode() != dao::Recordset::EditNone) rs.UpdateNoValidate(true);
    dc_->setDataChanged(false);
    bookmark = rs.LastModified();
  } catch (const dao::Error& e) {
    // The line stays in edit with what the user typed.
    if (editRow_ < 0) editRow_ = row;
    changed_ = changed;
    dirty_ = true;
    adding_ = wasAdding;
    dc_->setDataChanged(true);
    rowChanged(row);
    raiseError(e.number() == dao::errCancelled ? errOperationCancelled : e.number(), e.description());
    setViewRow(row);
    return false;
  }
  QVector<QVariant> values;
  try {
    values = readRow(bookmark);
  } catch (const dao::Error&) {
    for (int c = 0; c < cols_.size(); ++c) values << QVariant(pending_.value(c));
  }
  editRow_ = -1;
  adding_ = false;
  dirty_ = false;
  pending_.clear();
  changed_.clear();
  if (wasAdding) {
    model_->appended([&] { rows_ << Row{bookmark, values}; });
    lastWritten_ = int(rows_.size()) - 1;
    if (AfterInsert) AfterInsert();
  } else {
    if (row < rows_.size()) rows_[row] = Row{bookmark, values};
    lastWritten_ = row;
    rowChanged(row);
    if (AfterUpdate) AfterUpdate();
  }
  return true;
}

void LookupGrid::refreshRow(int row) {
  if (!dc_ || row < 0 || row >= rows_.size() || row == editRow_) return;
  try {
    rows_[row].values = readRow(rows_[row].bookmark);
  } catch (const dao::Error&) {
  }
  rowChanged(row);
}

void LookupGrid::cancelEdit() {
  if (!dc_ || editRow_ < 0) return;
  const int row = editRow_;
  editRow_ = -1;
  adding_ = false;
  dirty_ = false;
  pending_.clear();
  changed_.clear();
  try {
    auto& rs = dc_->Recordset();
    if (rs.EditMode() != dao::Recordset::EditNone) rs.CancelUpdate();
  } catch (const dao::Error&) {
  }
  dc_->setDataChanged(false);
  rowChanged(row);
}

bool LookupGrid::setCurrentRow(int row) {
  if (!dc_ || row < 0 || row >= model_->rowCount()) return false;
  if (editRow_ >= 0 && editRow_ != row && !commit()) return false;
  curRow_ = row;
  setViewRow(row);
  if (row < rows_.size() && !positionOn(row)) return false;
  return true;
}

bool LookupGrid::deleteRow(int row) {
  if (!dc_ || row < 0) return false;
  if (row >= rows_.size()) {
    if (row == editRow_) cancelEdit();
    return false;
  }
  if (!AllowDelete) return false;
  if (editRow_ >= 0 && editRow_ != row && !commit()) return false;
  if (editRow_ == row) cancelEdit();
  if (!positionOn(row)) return false;
  setViewRow(row);
  bool cancel = false;
  if (BeforeDelete) BeforeDelete(cancel);
  if (cancel) {
    raiseError(errOperationCancelled, QStringLiteral("Der Vorgang wurde abgebrochen."));
    return false;
  }
  try {
    dc_->Recordset().Delete();
  } catch (const dao::Error& e) {
    raiseError(e.number() == dao::errCancelled ? errOperationCancelled : e.number(), e.description());
    return false;
  }
  model_->removed(row, [&] { rows_.removeAt(row); });
  curRow_ = std::min(row, int(rows_.size()) - 1);
  if (AfterDelete) AfterDelete();
  if (curRow_ >= 0) setViewRow(curRow_);
  return true;
}

void LookupGrid::raiseError(int number, const QString& text) {
  int response = ErrDisplay;
  if (Error) Error(number, response);
  if (response != ErrContinue) msgbox::show(text, msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
}

bool LookupGrid::closeOpenEditor() {
  QWidget* editor = editor_;
  if (!editor) return true;
  cellRefused_ = false;
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
  return !cellRefused_;
}

void LookupGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  if (editor == editor_) editor_ = nullptr;
  QTableView::closeEditor(editor, hint);
}

bool LookupGrid::nextLine(int col) {
  const QModelIndex cur = currentIndex();
  int row = cur.isValid() ? cur.row() : curRow_;
  if (!closeOpenEditor()) {
    // The refused cell shows its previous content; the user puts it right where it is.
    setViewRow(editRow_ >= 0 ? editRow_ : row);
    setFocus();
    return false;
  }
  if (editRow_ >= 0) {
    const int edited = editRow_;
    if (!commit()) {
      setFocus();
      return false;
    }
    row = edited;  // a new record stays where it was typed; the empty line follows it
  }
  setFocus();
  const int next = row + 1;
  if (next >= model_->rowCount()) return false;
  setCurrentIndex(model_->index(next, std::clamp(col, 0, std::max(0, columnCount() - 1))));
  return true;
}

void LookupGrid::keyPressEvent(QKeyEvent* e) {
  if (state() != QAbstractItemView::EditingState) {
    if (e->key() == Qt::Key_Escape && editRow_ >= 0) {
      cancelEdit();
      e->accept();
      return;
    }
    // Enter, Down on the last line and Tab in the last column leave the line downwards.
    const QModelIndex cur = currentIndex();
    const bool plain = !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if (cur.isValid() &&
        (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
         (e->key() == Qt::Key_Down && cur.row() == model_->rowCount() - 1) ||
         (e->key() == Qt::Key_Tab && plain && cur.column() == columnCount() - 1))) {
      nextLine(e->key() == Qt::Key_Tab ? 0 : cur.column());
      e->accept();
      return;
    }
    // Del deletes a line selected as a whole (by its row header), never on a single cell.
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (e->key() == Qt::Key_Delete && selected.size() == 1) {
      deleteRow(selected.first().row());
      e->accept();
      return;
    }
  }
  QTableView::keyPressEvent(e);
}

void LookupGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // The base class first hands an open editor's text to the grid (BeforeColUpdate).
  cellRefused_ = false;
  QTableView::currentChanged(current, previous);
  if (viewGuard_ || !current.isValid() || current.row() == previous.row()) return;
  // A cell refused on the way keeps the line current: its message has been shown.
  if (cellRefused_ || !setCurrentRow(current.row())) {
    // The changed line could not be written: it stays current.
    const int back = editRow_ >= 0 ? editRow_ : previous.row();
    QTimer::singleShot(0, this, [this, back] { setViewRow(back); });
  }
}

}  // namespace velkor
