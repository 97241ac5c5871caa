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
class Database;
class Condition;
struct FieldInfo;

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

// The rows of a query straight from the engine, one after the other: forward-only, nothing held
// beyond the current row. The source is a program's query text (Jet forms rendered); a condition
// goes in as WHERE before its ORDER BY, its values bound. Values come as a record set's fields
// give them (by the columns' declared types). Throws Error; reading after the database was closed
// throws errObjectClosed.
class QueryRows : public RowSource {
 public:
  QueryRows(std::shared_ptr<Database> db, const QString& source);
  QueryRows(std::shared_ptr<Database> db, const QString& source, const Condition& where);
  ~QueryRows() override;
  QStringList columns() const override;
  QList<FieldInfo> fields() const;
  bool next(QVector<QVariant>& row) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};

}  // namespace dao
