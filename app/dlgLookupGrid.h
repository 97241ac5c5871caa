#pragma once
// The data grid of the table dialogs: one line per record of a data control's record set, one
// column per bound field, and an empty line at the end for a new record (marked "*").
//
// A grid dialog refuses a change by cancelling one of these events; they come in this order:
//   starting to type in the new line:    BeforeInsert(cancel), then the record set's AddNew
//   a changed cell is about to be taken: BeforeColUpdate(column, old value, cancel); a refused
//                                        cell shows its previous content again
//   leaving a changed line (commit()):   BeforeUpdate(cancel), where the dialog checks the line
//                                        as a whole (a new record's cells nobody typed into);
//                                        the data control's Validate(ActionUpdate, save), the
//                                        changed cells written, the row saved; then AfterInsert
//                                        for a new record, else AfterUpdate
//   Del on a selected line:              BeforeDelete(cancel), Validate(ActionDelete), the row
//                                        deleted, AfterDelete
// A refused insert or delete, and a save the database refuses, raise Error(number, response);
// the grid shows the error's text unless the handler sets response to 0. A refusal by an event
// has the number errOperationCancelled. A line whose save failed stays in edit with the user's
// values; Escape drops the edit.
//
// Enter, Down and Tab in the last column leave the line: a changed line is written and the line
// below becomes current; below the last line that is a new empty line, so several records can be
// entered one after the other. A cell that has just been refused keeps the line where it is.
//
// The "old value" of a cell is the stored record's value as text ("" for a new record or Null).
#include <QList>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QVariant>
#include <QVector>
#include <functional>

#include "platform/dao_datacontrol.h"

namespace velkor {

class LookupGridModel;

class LookupGrid : public QTableView {
  Q_OBJECT
 public:
  static constexpr int errOperationCancelled = 16389;
  enum ErrorResponse { ErrContinue = 0, ErrDisplay = 1 };

  struct Column {
    QString field;
    QString caption;
  };

  explicit LookupGrid(QWidget* parent = nullptr);
  ~LookupGrid() override;

  // Binds the grid to a data control (it writes the grid's cells into the control's record set).
  void bind(dao::DataControl* control, const QList<Column>& columns);
  dao::DataControl* dataControl() const { return dc_; }

  int columnCount() const { return int(cols_.size()); }
  QString columnCaption(int col) const;
  void setColumnCaption(int col, const QString& caption);
  // Column width in twips (kept as given, shown in pixels).
  void setColumnWidthTwips(int col, int twips);
  int columnWidthTwips(int col) const;

  bool AllowAddNew = true;
  bool AllowUpdate = true;
  bool AllowDelete = true;

  // Reads the records of the data control's record set again (after its Refresh).
  void reload();
  // Records shown (the new line not counted); the new line has this index.
  int recordCount() const { return int(rows_.size()); }
  // Text of a cell as shown, pending edits included.
  QString text(int row, int col) const;
  // The current line (-1 without one).
  int row() const { return curRow_; }
  // Columns(col).Text of the current line; setting it marks the column changed.
  QString cellText(int col) const;
  void setCellText(int col, const QString& text);
  // The column was changed in the line being edited (not yet written).
  bool columnChanged(int col) const;
  // A line is being edited (changed or a new record begun).
  bool editing() const { return editRow_ >= 0; }
  bool adding() const { return adding_; }
  // The line written last (for AfterInsert / AfterUpdate), -1 before the first write.
  int lastWrittenRow() const { return lastWritten_; }
  // Reads one stored line again (after code changed its record).
  void refreshRow(int row);

  // What a user does, callable from code (and tests): go to a line (a changed line is written
  // first; false when that failed), type into a cell and leave it, write the changed line, drop
  // the edit (Escape), delete a line (Del on a selected line).
  bool setCurrentRow(int row);
  bool editCell(int row, int col, const QString& text);
  bool commit();
  void cancelEdit();
  bool deleteRow(int row);

  // Events.
  std::function<void(bool& cancel)> BeforeInsert;
  std::function<void(int colIndex, const QVariant& oldValue, bool& cancel)> BeforeColUpdate;
  std::function<void(bool& cancel)> BeforeUpdate;
  std::function<void()> AfterInsert;
  std::function<void()> AfterUpdate;
  std::function<void(bool& cancel)> BeforeDelete;
  std::function<void()> AfterDelete;
  std::function<void(int dataErr, int& response)> Error;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  friend class LookupGridModel;
  friend class LookupGridDelegate;
  struct Row {
    QByteArray bookmark;
    QVector<QVariant> values;
  };
  static QString display(const QVariant& v);
  QVector<QVariant> readRow(const QByteArray& bookmark) const;
  bool beginRowEdit(int row);
  bool positionOn(int row);
  void setViewRow(int row);
  void writeBoundFields();
  void raiseError(int number, const QString& text);
  void rowChanged(int row);
  // Leaves the current line downwards (Enter, Down, Tab in the last column): a changed line is
  // written first; then the line below becomes current in column `col`. False: stays.
  bool nextLine(int col);
  // Hands an open editor's text to the grid and closes it; false when the cell was refused.
  bool closeOpenEditor();

  LookupGridModel* model_ = nullptr;
  dao::DataControl* dc_ = nullptr;
  QList<Column> cols_;
  QList<int> widthTwips_;
  QList<Row> rows_;
  int curRow_ = -1;
  int editRow_ = -1;
  int lastWritten_ = -1;
  bool adding_ = false;
  bool dirty_ = false;
  QVector<QString> pending_;
  QVector<bool> changed_;
  bool viewGuard_ = false;
  bool cellRefused_ = false;  // the last cell handed over was refused
  QPointer<QWidget> editor_;  // the cell editor while one is open
};

}  // namespace velkor
