#pragma once
// The vehicle table view ("Fahrzeugliste"): the vehicles of the record form's active filter in
// the standard order, read only, one row per vehicle. It opens on the vehicle the record form
// shows and hands back the vehicle chosen with OK or a double click, each named by its address
// (unique), so vehicles without a collection and collection names with quotes are found too.
#include "ui_dlgTable.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QDialog>
#include <QSet>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "records/QueryFilter.h"
#include "platform/dao.h"

// The rows of the grid: seven columns per vehicle. Only the order of the vehicles is read when the
// view opens (their keys, in one statement); a row's values are read by its key when the grid
// first asks for them, and only the rows used lately are kept, so a large collection costs no
// more memory than a small one.
class VehicleTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  ~VehicleTableModel() override;
  static const QStringList& headings();
  static const QStringList& fields();
  // Shows the vehicles of `where` in the standard order, read through `db` (nothing: no rows).
  // Throws dao::Error when they cannot be read.
  void setVehicles(std::shared_ptr<dao::Database> db, const dao::Condition& where);
  // The values of row r, one per field (empty values for a row that cannot be read).
  QVector<QVariant> row(int r) const;
  // First row of the vehicle with this address; -1 when none.
  int rowOfAddress(int adr) const;
  // Runs `reads` with every row it reads taken in one read of the file (one lock, one check).
  void readTogether(const std::function<void()>& reads) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

 private:
  // More than the rows the view shows at a time, so that it reads none of them twice.
  static constexpr int kRowsKept = 1024;
  const QVector<QVariant>& cachedRow(int r) const;

  std::shared_ptr<dao::Database> db_;
  std::vector<qint64> keys_;  // the vehicles' keys in the standard order
  std::unique_ptr<dao::Query> rowQuery_;
  // The rows read, by row number; the least recently used go first.
  mutable QCache<int, QVector<QVariant>> cache_{kRowsKept};
};

class dlgTable : public QDialog, public Ui::dlgTable {
  Q_OBJECT
 public:
  explicit dlgTable(QWidget* parent = nullptr);

  // The vehicle to stand on when the view opens; nothing: the first row.
  std::optional<int> startAddress;
  // The vehicle chosen by OK or a double click; nothing after Abbruch or the close box.
  std::optional<int> chosenAddress;

  // Reads the vehicles of `filter` (the active filter by default) from the database file
  // dbFilename, in the standard order, and stands on startAddress.
  void Form_Load();
  void Form_Load(const velkor::QueryFilter& filter);
  void OKButton_Click();
  void CancelButton_Click();

  VehicleTableModel* model() const { return model_; }
  // The row the grid stands on (-1 when it is empty).
  int currentRow() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  // Widens the columns to the rows shown now (each row measured once).
  void fitColumns();
  VehicleTableModel* model_;
  QSet<int> fitted_;  // the rows measured
};
