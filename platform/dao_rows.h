#pragma once
// Row sources: rows with named columns read one after the other, whatever holds them (an
// Access table through jet, an SQLite record set, rows built in memory). Code that maps rows
// from one layout into another reads them through this, so it can be tested without files.
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

namespace dao {

class Recordset;

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual QStringList columns() const = 0;
  // The next row (one value per column, Null as an invalid QVariant); false at the end.
  virtual bool next(QVector<QVariant>& row) = 0;
};

class MemoryRows : public RowSource {
 public:
  MemoryRows(QStringList columns, QList<QVector<QVariant>> rows)
      : columns_(std::move(columns)), rows_(std::move(rows)) {}
  QStringList columns() const override { return columns_; }
  bool next(QVector<QVariant>& row) override {
    if (pos_ >= rows_.size()) return false;
    row = rows_[pos_++];
    return true;
  }

 private:
  QStringList columns_;
  QList<QVector<QVariant>> rows_;
  int pos_ = 0;
};

// The rows of a record set from its current position on (MoveFirst first for all of them).
class RecordsetRows : public RowSource {
 public:
  explicit RecordsetRows(std::shared_ptr<Recordset> rs);
  QStringList columns() const override;
  bool next(QVector<QVariant>& row) override;

 private:
  std::shared_ptr<Recordset> rs_;
  QStringList columns_;
};

}  // namespace dao
