#pragma once
// Shared between the dao source files only: the SQLite connection, statements, value
// conversion and the parts of a record set.
#include "platform/dao.h"

#include <sqlite3.h>

#include <QHash>
#include <QVector>
#include <vector>

namespace dao {

struct Database::Impl {
  sqlite3* db = nullptr;
  QString path;
  bool readOnly = false;
  int userTransactions = 0;
  qint64 affected = 0;
  int savepointSeq = 0;
  std::vector<Recordset::Impl*> recordsets;  // open record sets, closed with the database

  // What the schema says of a table, looked up once and kept while the schema stays as it was.
  struct TableSchema {
    bool isTable = false;
    QList<FieldInfo> columns;  // empty when there is no such table or view
  };
  const TableSchema& tableSchema(const QString& table) const;
  // A statement prepared here that may change the schema (or what names resolve to) drops what
  // was kept.
  void schemaMayChange() const { schema.clear(); }

  ~Impl();
  void close();
  void checkOpen() const;
  // Before a write: record sets still without their whole order read it now, so that the
  // write cannot change the order they were opened with.
  void settleRecordsets();

 private:
  mutable QHash<QString, TableSchema> schema;  // by name, ASCII letters folded as SQLite compares names
  mutable int schemaCookie = -1;               // the schema's version number when it was kept
  mutable sqlite3_stmt* cookieStmt = nullptr;
};

// The engine's error number and German text for an SQLite result code.
Error sqliteError(sqlite3* db, int rc, const QString& context = QString());
Error sqliteError(int rc, const QString& message);

// "name" with inner quotes doubled: identifiers taken from files are quoted, never pasted.
QString quoteIdent(const QString& name);

class Stmt {
 public:
  Stmt(const Database::Impl& db, const QString& sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  void bind(const QVariantList& params);
  void bind(int index, const QVariant& value);  // 1-based
  // Next row; false at the end. Throws Error.
  bool step();
  void reset();
  int columnCount() const;
  QString columnName(int i) const;
  QString columnDecl(int i) const;
  QVariant column(int i) const;  // raw SQLite value
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

// Runs the work inside a savepoint: released on success, rolled back when it throws.
class Savepoint {
 public:
  explicit Savepoint(Database::Impl& db);
  ~Savepoint();
  void release();

 private:
  Database::Impl& db_;
  QByteArray name_;
  bool done_ = false;
};

// A stored value as the field type hands it out (Integer -> int, Date -> QDateTime, ...).
QVariant fromStorage(const QVariant& raw, FieldType type);
// The fields of a statement's result columns, by their declared types.
QList<FieldInfo> resultFields(const Stmt& s);
// The statement's current row, each column as its field hands it out.
void readRow(const Stmt& s, const QList<FieldInfo>& fields, QVector<QVariant>& row);
// A value given to a field, converted for storage; throws 3421 / 3349 / 3163.
QVariant toStorage(const QVariant& value, const FieldInfo& field);

struct Recordset::Impl {
  std::shared_ptr<Database::Impl> db;
  std::shared_ptr<Database> database;
  QString source;
  QVariantList params;
  RecordsetType type = RecordsetType::Dynaset;
  bool open = true;
  Owner* owner = nullptr;

  // Dynaset: rows are identified by rowid; snapshot: rows held in memory.
  bool dynaset = false;
  QString table;
  QString keySql;
  std::vector<qint64> keys;
  // Opened with only the first key and the count read: the order of a sorted table costs a
  // sort that the first record does not need. Read on the first move, edit or write.
  bool keysDeferred = false;
  int deferredCount = 0;
  std::vector<QVector<QVariant>> rows;
  std::unique_ptr<Stmt> rowStmt;

  QList<FieldInfo> fields;
  QHash<QString, int> fieldIndex;  // lower-case name -> index

  int pos = -1;             // -1 before the first row, size() after the last
  bool onDeleted = false;   // the current row was deleted (cursor stands in the gap at pos)
  bool rowMissing = false;  // the current row was deleted by someone else
  QVector<QVariant> current;

  int editMode = EditNone;
  QVector<QVariant> buffer;
  QVector<bool> dirty;
  int addReturnPos = -1;
  bool addReturnDeleted = false;
  std::optional<qint64> lastModified;
  bool noMatch = false;

  ~Impl();
  int count() const { return dynaset ? (keysDeferred ? deferredCount : int(keys.size())) : int(rows.size()); }
  bool hasCurrent() const { return !onDeleted && pos >= 0 && pos < count(); }
  void checkOpen() const;
  int indexOf(const QString& name) const;  // throws 3265
  void loadCurrent();
  void readKeys();
  // Reads a deferred order; the current record stays current.
  void ensureKeys();
  // Opens with the first key and the count alone where the source is a whole table in an order.
  bool deferKeys(const QString& table, const QString& rest);
  void detach();
};

}  // namespace dao
