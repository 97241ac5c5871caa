#pragma once
// The vehicle table view ("Fahrzeugliste"): the vehicles of the record form's active filter in
// the standard order, read only, one row per vehicle. It opens on the vehicle the record form
// shows and hands back the vehicle chosen with OK or a double click, each named by its address
// (unique), so vehicles without a collection and collection names with quotes are found too.
#include "ui_dlgTable.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QVariant>
#include <QVector>
#include <memory>
#include <optional>

#include "app/QueryFilter.h"

// The rows of the grid: seven columns per vehicle, read once when the view opens.
class VehicleTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  static const QStringList& headings();
  static const QStringList& fields();
  void setRows(QVector<QVector<QVariant>> rows);
  const QVector<QVariant>& row(int r) const { return rows_[r]; }
  // First row of the vehicle with this address; -1 when none.
  int rowOfAddress(int adr) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

 private:
  QVector<QVector<QVariant>> rows_;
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

 private:
  VehicleTableModel* model_;
};
