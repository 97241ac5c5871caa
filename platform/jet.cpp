// Access files read through libmdb. libmdb binds each column to a text buffer; numbers, dates
// and binary columns are taken from the row's bytes instead (the text forms depend on the C
// locale and cut binary data at the first zero byte), and Null is told from an empty text by
// the row's null mask.
#include "platform/jet.h"

#include <mdbtools.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cmath>
#include <vector>

#include "platform/dao_internal.h"

namespace jet {

namespace {

constexpr size_t kBindSize = 64 * 1024;  // text buffer per column; longer memos are cut
constexpr int kOffsetMask = 0x1fff;

dao::FieldType daoType(int mdbType) {
  switch (mdbType) {
    case MDB_BOOL: return dao::FieldType::Boolean;
    case MDB_BYTE: return dao::FieldType::Byte;
    case MDB_INT: return dao::FieldType::Integer;
    case MDB_LONGINT: return dao::FieldType::Long;
    case MDB_MONEY: return dao::FieldType::Currency;
    case MDB_FLOAT: return dao::FieldType::Single;
    case MDB_DOUBLE: return dao::FieldType::Double;
    case MDB_DATETIME: return dao::FieldType::Date;
    case MDB_BINARY: return dao::FieldType::Binary;
    case MDB_TEXT: return dao::FieldType::Text;
    case MDB_OLE: return dao::FieldType::LongBinary;
    case MDB_MEMO: return dao::FieldType::Memo;
    case MDB_REPID: return dao::FieldType::Text;
    case MDB_NUMERIC: return dao::FieldType::Double;
    case MDB_COMPLEX: return dao::FieldType::Long;
    default: return dao::FieldType::Unknown;
  }
}

// Jet keeps a date as days since 1899-12-30; the fraction (taken as positive also before that
// day) is the time of day.
QDateTime jetDate(double v) {
  const double days = std::trunc(v);
  qint64 secs = std::llround(std::fabs(v - days) * 86400.0);
  QDate date = QDate(1899, 12, 30).addDays(qint64(days));
  if (secs >= 86400) {
    secs -= 86400;
    date = date.addDays(1);
  }
  return QDateTime(date, QTime(0, 0).addSecs(int(secs)), Qt::UTC);
}

struct TableDef {
  MdbTableDef* t = nullptr;
  explicit TableDef(MdbTableDef* table) : t(table) {}
  ~TableDef() {
    if (t) mdb_free_tabledef(t);
  }
  TableDef(const TableDef&) = delete;
  TableDef& operator=(const TableDef&) = delete;
};

}  // namespace

struct File::Impl {
  MdbHandle* mdb = nullptr;
  QString path;
  Version version = Version::None;
  ~Impl() {
    if (mdb) mdb_close(mdb);
  }

  MdbCatalogEntry* entry(const QString& table) const {
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
      auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
      if (e->object_type == MDB_TABLE && mdb_is_user_table(e) &&
          QString::fromUtf8(e->object_name).compare(table, Qt::CaseInsensitive) == 0)
        return e;
    }
    return nullptr;
  }

  MdbTableDef* openTable(const QString& table) const {
    MdbCatalogEntry* e = entry(table);
    if (!e) throw dao::Error(dao::errNoSuchTable, QStringLiteral("Tabelle '%1' nicht gefunden.").arg(table));
    MdbTableDef* t = mdb_read_table(e);
    if (!t) throw dao::Error(dao::errDamaged, QStringLiteral("Tabelle '%1' kann nicht gelesen werden.").arg(table));
    mdb_read_columns(t);
    return t;
  }
};

Version probe(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return Version::None;
  const QByteArray head = f.read(0x18);
  if (head.size() < 0x18) return Version::None;
  const QByteArray magic = head.mid(4, 15);
  if (magic != QByteArrayLiteral("Standard Jet DB") && magic != QByteArrayLiteral("Standard ACE DB")) return Version::None;
  switch (static_cast<unsigned char>(head[0x14])) {
    case 0: return Version::Jet3;
    case 1: return Version::Jet4;
    default: return Version::Ace;
  }
}

std::shared_ptr<File> File::open(const QString& path) {
  if (!QFileInfo(path).isFile())
    throw dao::Error(dao::errFileNotFound, QStringLiteral("Datei '%1' nicht gefunden.").arg(path));
  const Version v = probe(path);
  if (v == Version::None)
    throw dao::Error(dao::errNotADatabase, QStringLiteral("Datenbankformat nicht erkannt."));
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->version = v;
  const QByteArray p = QFile::encodeName(path);
  impl->mdb = mdb_open(p.constData(), MDB_NOFLAGS);  // read-only: the file is never written
  if (!impl->mdb || !mdb_read_catalog(impl->mdb, MDB_ANY))
    throw dao::Error(dao::errDamaged, QStringLiteral("Die Access-Datei kann nicht gelesen werden."));
  mdb_set_bind_size(impl->mdb, kBindSize);
  return std::shared_ptr<File>(new File(std::move(impl)));
}

File::File(std::unique_ptr<Impl> d) : d(std::move(d)) {}
File::~File() = default;

QString File::path() const { return d->path; }
Version File::version() const { return d->version; }

QStringList File::tables() const {
  QStringList out;
  for (unsigned int i = 0; i < d->mdb->num_catalog; ++i) {
    auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(d->mdb->catalog, i));
    if (e->object_type == MDB_TABLE && mdb_is_user_table(e)) out << QString::fromUtf8(e->object_name);
  }
  return out;
}

bool File::hasTable(const QString& table) const { return d->entry(table) != nullptr; }

QList<Column> File::columns(const QString& table) const {
  TableDef t(d->openTable(table));
  QList<Column> out;
  for (unsigned int i = 0; i < t.t->num_cols; ++i) {
    auto* c = static_cast<MdbColumn*>(g_ptr_array_index(t.t->columns, i));
    Column col;
    col.name = QString::fromUtf8(c->name);
    col.mdbType = c->col_type;
    col.size = c->col_size;
    if (c->col_type == MDB_TEXT && d->version != Version::Jet3) col.size /= 2;  // UCS-2 bytes
    col.type = daoType(c->col_type);
    out << col;
  }
  return out;
}

namespace {

class TableRows : public dao::RowSource {
 public:
  TableRows(std::shared_ptr<File::Impl> file, MdbTableDef* table) : file_(std::move(file)), t_(table) {
    const unsigned int n = t_.t->num_cols;
    bound_.resize(n);
    lens_.resize(n, 0);
    fields_.resize(n);
    for (unsigned int i = 0; i < n; ++i) {
      auto* c = static_cast<MdbColumn*>(g_ptr_array_index(t_.t->columns, i));
      cols_ << QString::fromUtf8(c->name);
      bound_[i].assign(kBindSize + 1, '\0');
      mdb_bind_column(t_.t, int(i) + 1, bound_[i].data(), &lens_[i]);
    }
    mdb_rewind_table(t_.t);
  }

  QStringList columns() const override { return cols_; }

  bool next(QVector<QVariant>& row) override {
    if (!mdb_fetch_row(t_.t)) return false;
    MdbHandle* mdb = file_->mdb;
    const unsigned int n = t_.t->num_cols;
    row = QVector<QVariant>(int(n));
    // The row just read is the one before cur_row on the current page: its null mask and the
    // place of each value.
    int start = 0;
    size_t size = 0;
    if (mdb_find_row(mdb, int(t_.t->cur_row) - 1, &start, &size) != 0) return true;
    const int got = mdb_crack_row(t_.t, start & kOffsetMask, size, fields_.data());
    if (got < 0) return true;
    for (unsigned int i = 0; i < n; ++i) {
      const MdbField& f = fields_[i];
      if (f.colnum < 0 || unsigned(f.colnum) >= n) continue;
      auto* c = static_cast<MdbColumn*>(g_ptr_array_index(t_.t->columns, f.colnum));
      row[f.colnum] = value(mdb, c, f, f.colnum);
    }
    return true;
  }

 private:
  QVariant value(MdbHandle* mdb, MdbColumn* c, const MdbField& f, int col) {
    const unsigned char* p = mdb->pg_buf + f.start;
    if (c->col_type == MDB_BOOL) return QVariant(f.is_null == 0);  // the null bit is the value
    if (f.is_null) return QVariant();
    switch (c->col_type) {
      case MDB_BYTE: return QVariant(int(p[0]));
      case MDB_INT: return QVariant(int(qFromLittleEndian<qint16>(p)));
      case MDB_LONGINT: case MDB_COMPLEX: return QVariant(int(qFromLittleEndian<qint32>(p)));
      case MDB_FLOAT: return QVariant(double(qFromLittleEndian<float>(p)));
      case MDB_DOUBLE: return QVariant(qFromLittleEndian<double>(p));
      case MDB_MONEY: return QVariant(double(qFromLittleEndian<qint64>(p)) / 10000.0);
      case MDB_DATETIME: return QVariant(jetDate(qFromLittleEndian<double>(p)));
      case MDB_BINARY: return QVariant(QByteArray(reinterpret_cast<const char*>(p), f.siz));
      case MDB_OLE: {
        if (lens_[col] == 0) return QVariant(QByteArray(""));
        size_t n = 0;
        void* data = mdb_ole_read_full(mdb, c, &n);
        QByteArray out(static_cast<const char*>(data), qsizetype(n));
        free(data);
        return QVariant(out);
      }
      case MDB_NUMERIC: {
        QString s = QString::fromUtf8(bound_[col].data(), lens_[col]).trimmed();
        s.replace(u',', u'.');
        bool ok = false;
        const double v = s.toDouble(&ok);
        return ok ? QVariant(v) : QVariant(s);
      }
      default:  // text, memo, replication id: decoded by libmdb into UTF-8
        return QVariant(QString::fromUtf8(bound_[col].data(), lens_[col]));
    }
  }

  std::shared_ptr<File::Impl> file_;
  TableDef t_;
  QStringList cols_;
  std::vector<std::vector<char>> bound_;
  std::vector<int> lens_;
  std::vector<MdbField> fields_;
};

}  // namespace

std::unique_ptr<dao::RowSource> File::rows(const QString& table) const {
  return std::make_unique<TableRows>(d, d->openTable(table));
}

qint64 File::rowCount(const QString& table) const {
  TableDef t(d->openTable(table));
  mdb_rewind_table(t.t);
  qint64 n = 0;
  while (mdb_fetch_row(t.t)) ++n;
  return n;
}

QString sqliteType(const Column& c) {
  switch (c.mdbType) {
    case MDB_BOOL: return QStringLiteral("BOOLEAN");
    case MDB_BYTE: return QStringLiteral("TINYINT");
    case MDB_INT: return QStringLiteral("SMALLINT");
    case MDB_LONGINT: case MDB_COMPLEX: return QStringLiteral("INTEGER");
    case MDB_MONEY: return QStringLiteral("CURRENCY");
    case MDB_FLOAT: return QStringLiteral("FLOAT");
    case MDB_DOUBLE: return QStringLiteral("DOUBLE");
    case MDB_DATETIME: return QStringLiteral("DATETIME");
    case MDB_BINARY: return QStringLiteral("VARBINARY(%1)").arg(c.size);
    case MDB_TEXT: return QStringLiteral("VARCHAR(%1) COLLATE NOCASE").arg(c.size);
    case MDB_OLE: return QStringLiteral("BLOB");
    case MDB_MEMO: return QStringLiteral("TEXT COLLATE NOCASE");
    case MDB_REPID: return QStringLiteral("VARCHAR(38)");
    case MDB_NUMERIC: return QStringLiteral("DECIMAL");
    default: return QStringLiteral("BLOB");
  }
}

void copyInto(const File& source, dao::Database& target) {
  target.BeginTrans();
  try {
    for (const QString& table : source.tables()) {
      const QList<Column> jetCols = source.columns(table);
      if (!target.hasTable(table)) {
        QStringList defs;
        for (const Column& c : jetCols) defs << dao::quoteIdent(c.name) + u' ' + sqliteType(c);
        target.Execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(dao::quoteIdent(table), defs.join(QStringLiteral(", "))));
      }
      const QList<dao::FieldInfo> targetCols = target.Columns(table);
      auto rows = source.rows(table);
      const QStringList names = rows->columns();
      QList<int> take;        // source column index per target column used
      QStringList into;
      for (int i = 0; i < names.size(); ++i) {
        for (const auto& f : targetCols) {
          if (f.name.compare(names[i], Qt::CaseInsensitive) == 0) {
            take << i;
            into << dao::quoteIdent(f.name);
            break;
          }
        }
      }
      if (take.isEmpty()) continue;
      QStringList marks;
      for (int i = 0; i < take.size(); ++i) marks << QStringLiteral("?");
      const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(dao::quoteIdent(table), into.join(u','), marks.join(u','));
      QVector<QVariant> row;
      QVariantList values;
      while (rows->next(row)) {
        values.clear();
        for (int i : take) values << row[i];
        target.Execute(sql, values);
      }
    }
    target.CommitTrans();
  } catch (...) {
    target.Rollback();
    throw;
  }
}

QString convertedName(const QString& jetPath) {
  const QFileInfo fi(jetPath);
  const QString suffix = fi.suffix().isEmpty() ? QStringLiteral("MDB") : fi.suffix();
  const QString base = fi.dir().filePath(fi.completeBaseName() + QStringLiteral("-konvertiert"));
  QString name = base + u'.' + suffix;
  for (int n = 2; QFileInfo::exists(name); ++n) name = base + u'-' + QString::number(n) + u'.' + suffix;
  return name;
}

}  // namespace jet
