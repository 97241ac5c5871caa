// Access files read through libmdb, in the reader process. libmdb binds each column to a text
// buffer; numbers, dates and binary columns are taken from the row's bytes instead (the text
// forms depend on the C locale and cut binary data at the first zero byte), and Null is told
// from an empty text by the row's null mask. What libmdb would take on trust from a damaged
// file (a column list, a usage map, a long-value chain, a date) is checked here first.
#include "platform/jet.h"

#include <mdbtools.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/dao_internal.h"
#include "platform/jet_internal.h"

namespace jet {

namespace {

constexpr size_t kBindSize = 64 * 1024;  // text buffer per column; longer memos are cut
constexpr int kOffsetMask = 0x1fff;
// A long value (picture, CV set) larger than this is taken for a page chain that does not end.
constexpr size_t kMaxLongValue = 64u * 1024u * 1024u;

dao::Error damaged(const QString& what) {
  return dao::Error(dao::errDamaged, QStringLiteral("Die Access-Datei ist beschädigt (%1).").arg(what));
}

// Jet keeps a date as days since 1899-12-30; the fraction (taken as positive also before that
// day) is the time of day. Jet itself knows the years 100 to 9999; anything else (or no number
// at all) is not a date a sound file holds.
QDateTime jetDate(double v) {
  constexpr double kFirst = -657434.0;  // 0100-01-01
  constexpr double kEnd = 2958466.0;    // 10000-01-01
  if (!std::isfinite(v) || v < kFirst || v >= kEnd) throw damaged(QStringLiteral("Datum außerhalb des Kalenders"));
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

MdbColumn* columnAt(MdbTableDef* t, unsigned int i) { return static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i)); }

// The catalogue, read as libmdb's mdb_read_catalog does but without the objects' property
// lists (LvProp): nothing here uses them, and a damaged list is a long-value chain that libmdb
// follows without end.
bool readCatalog(MdbHandle* mdb) {
  if (mdb->catalog) mdb_free_catalog(mdb);
  mdb->catalog = g_ptr_array_new();
  mdb->num_catalog = 0;
  MdbCatalogEntry msysobj{};
  msysobj.mdb = mdb;
  msysobj.object_type = MDB_TABLE;
  msysobj.table_pg = 2;
  std::snprintf(msysobj.object_name, sizeof msysobj.object_name, "%s", "MSysObjects");
  TableDef t(mdb_read_table(&msysobj));
  if (!t.t || !mdb_read_columns(t.t) || !t.t->usage_map) return false;
  // Names and numbers are short: the catalogue is read with a small bind size.
  constexpr size_t kCatalogBind = 1024;
  mdb_set_bind_size(mdb, kCatalogBind);
  std::vector<char> id(kCatalogBind + 1), name(kCatalogBind + 1), type(kCatalogBind + 1), flags(kCatalogBind + 1);
  const std::pair<const char*, char*> bound[] = {
      {"Id", id.data()}, {"Name", name.data()}, {"Type", type.data()}, {"Flags", flags.data()}};
  for (const auto& [col, buf] : bound)
    if (mdb_bind_column_by_name(t.t, const_cast<gchar*>(col), buf, nullptr) == -1) return false;
  mdb_rewind_table(t.t);
  while (mdb_fetch_row(t.t)) {
    auto* e = static_cast<MdbCatalogEntry*>(g_malloc0(sizeof(MdbCatalogEntry)));
    e->mdb = mdb;
    std::snprintf(e->object_name, sizeof e->object_name, "%s", name.data());
    e->object_type = std::atoi(type.data()) & 0x7F;
    e->table_pg = std::strtoul(id.data(), nullptr, 10) & 0x00FFFFFF;
    e->flags = int(std::strtol(flags.data(), nullptr, 10));
    g_ptr_array_add(mdb->catalog, e);
    ++mdb->num_catalog;
  }
  mdb_set_bind_size(mdb, kBindSize);
  return true;
}

// A long value, read chunk by chunk as libmdb's mdb_ole_read_full does, but with an end: a
// chain that comes back to a page row it has read, or grows beyond any sound size, is damage.
QByteArray readLongValue(MdbHandle* mdb, MdbColumn* col) {
  unsigned char head[MDB_MEMO_OVERHEAD];
  std::memcpy(head, col->bind_ptr, MDB_MEMO_OVERHEAD);
  QByteArray out;
  std::unordered_set<guint32> seen;
  size_t len = mdb_ole_read(mdb, col, head, kBindSize);
  while (len > 0) {
    if (len > kBindSize || size_t(out.size()) + len > kMaxLongValue) throw damaged(QStringLiteral("langer Wert ohne Ende"));
    out.append(static_cast<const char*>(col->bind_ptr), qsizetype(len));
    if (!seen.insert(col->cur_blob_pg_row).second) throw damaged(QStringLiteral("langer Wert ohne Ende"));
    len = mdb_ole_read_next(mdb, col, head);
  }
  return out;
}

}  // namespace

// The column type codes of the file format, as libmdb names them.
static_assert(int(colBool) == int(MDB_BOOL) && int(colByte) == int(MDB_BYTE) && int(colInt) == int(MDB_INT) &&
              int(colLongInt) == int(MDB_LONGINT) && int(colMoney) == int(MDB_MONEY) && int(colFloat) == int(MDB_FLOAT) &&
              int(colDouble) == int(MDB_DOUBLE) && int(colDateTime) == int(MDB_DATETIME) && int(colBinary) == int(MDB_BINARY) &&
              int(colText) == int(MDB_TEXT) && int(colOle) == int(MDB_OLE) && int(colMemo) == int(MDB_MEMO) &&
              int(colRepId) == int(MDB_REPID) && int(colNumeric) == int(MDB_NUMERIC) && int(colComplex) == int(MDB_COMPLEX));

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
    TableDef t(mdb_read_table(e));
    if (!t.t) throw damaged(QStringLiteral("Tabelle '%1' nicht lesbar").arg(table));
    // Without column definitions the table cannot be read; without a usage map libmdb would
    // read its rows through a null pointer.
    if (!mdb_read_columns(t.t) || t.t->columns->len != t.t->num_cols)
      throw damaged(QStringLiteral("Spalten der Tabelle '%1' nicht lesbar").arg(table));
    if (!t.t->usage_map) throw damaged(QStringLiteral("Tabelle '%1' ohne Seitenverzeichnis").arg(table));
    MdbTableDef* out = t.t;
    t.t = nullptr;
    return out;
  }
};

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
  if (!impl->mdb) throw damaged(QStringLiteral("Kopf nicht lesbar"));
  if (!readCatalog(impl->mdb)) throw damaged(QStringLiteral("Katalog nicht lesbar"));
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
    MdbColumn* c = columnAt(t.t, i);
    Column col;
    col.name = QString::fromUtf8(c->name);
    col.mdbType = c->col_type;
    col.size = c->col_size;
    if (c->col_type == MDB_TEXT && d->version != Version::Jet3) col.size /= 2;  // UCS-2 bytes
    col.type = fieldType(c->col_type);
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
      MdbColumn* c = columnAt(t_.t, i);
      cols_ << QString::fromUtf8(c->name);
      // Only what is taken from libmdb's text forms is bound (text, and the head of a long
      // value); the other values come from the row's bytes.
      const int type = c->col_type;
      if (type != MDB_TEXT && type != MDB_MEMO && type != MDB_REPID && type != MDB_NUMERIC && type != MDB_OLE) continue;
      bound_[i].reset(new char[kBindSize + 1]);  // libmdb writes each value with its end
      bound_[i][0] = '\0';
      mdb_bind_column(t_.t, int(i) + 1, bound_[i].get(), &lens_[i]);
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
      row[f.colnum] = value(mdb, columnAt(t_.t, unsigned(f.colnum)), f, f.colnum);
    }
    return true;
  }

 private:
  // The bytes of a fixed-size value, when the row has them within the page.
  static const unsigned char* bytes(MdbHandle* mdb, const MdbField& f, int need) {
    if (f.start < 0 || f.siz < need || size_t(f.start) + size_t(need) > size_t(mdb->fmt->pg_size))
      throw damaged(QStringLiteral("Wert außerhalb seiner Seite"));
    return mdb->pg_buf + f.start;
  }

  QVariant value(MdbHandle* mdb, MdbColumn* c, const MdbField& f, int col) {
    if (c->col_type == MDB_BOOL) return QVariant(f.is_null == 0);  // the null bit is the value
    if (f.is_null) return QVariant();
    switch (c->col_type) {
      case MDB_BYTE: return QVariant(int(bytes(mdb, f, 1)[0]));
      case MDB_INT: return QVariant(int(qFromLittleEndian<qint16>(bytes(mdb, f, 2))));
      case MDB_LONGINT: case MDB_COMPLEX: return QVariant(int(qFromLittleEndian<qint32>(bytes(mdb, f, 4))));
      case MDB_FLOAT: return QVariant(double(qFromLittleEndian<float>(bytes(mdb, f, 4))));
      case MDB_DOUBLE: return QVariant(qFromLittleEndian<double>(bytes(mdb, f, 8)));
      case MDB_MONEY: return QVariant(double(qFromLittleEndian<qint64>(bytes(mdb, f, 8))) / 10000.0);
      case MDB_DATETIME: return QVariant(jetDate(qFromLittleEndian<double>(bytes(mdb, f, 8))));
      case MDB_BINARY: return QVariant(QByteArray(reinterpret_cast<const char*>(bytes(mdb, f, f.siz)), f.siz));
      case MDB_OLE:
        if (lens_[col] == 0) return QVariant(QByteArray(""));
        return QVariant(readLongValue(mdb, c));
      case MDB_NUMERIC: {
        QString s = QString::fromUtf8(bound_[col].get(), qBound(0, lens_[col], int(kBindSize))).trimmed();
        s.replace(u',', u'.');
        bool ok = false;
        const double v = s.toDouble(&ok);
        return ok ? QVariant(v) : QVariant(s);
      }
      default:  // text, memo, replication id: decoded by libmdb into UTF-8
        return QVariant(QString::fromUtf8(bound_[col].get(), qBound(0, lens_[col], int(kBindSize))));
    }
  }

  std::shared_ptr<File::Impl> file_;
  TableDef t_;
  QStringList cols_;
  std::vector<std::unique_ptr<char[]>> bound_;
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

// ---- the copy the reader writes ----------------------------------------------------------------

void writeCopy(const QString& source, const QString& target) {
  auto file = File::open(source);
  auto db = dao::Database::create(target);
  db->Execute(QStringLiteral("PRAGMA journal_mode = OFF"));
  db->Execute(QStringLiteral("PRAGMA synchronous = OFF"));
  db->BeginTrans();
  db->Execute(QString::fromLatin1(copy::kInfoTable));
  db->Execute(QString::fromLatin1(copy::kTablesTable));
  db->Execute(QString::fromLatin1(copy::kColumnsTable));
  const QStringList tables = file->tables();
  for (int ti = 0; ti < tables.size(); ++ti) {
    // Names are what the program finds tables and columns by: none, or one twice, is damage.
    if (tables[ti].isEmpty() ||
        std::count_if(tables.begin(), tables.end(), [&](const QString& t) { return t.compare(tables[ti], Qt::CaseInsensitive) == 0; }) > 1)
      throw damaged(QStringLiteral("Tabellenname leer oder doppelt"));
    const QList<Column> cols = file->columns(tables[ti]);
    if (cols.isEmpty()) throw damaged(QStringLiteral("Tabelle '%1' ohne Spalten").arg(tables[ti]));
    for (int ci = 0; ci < cols.size(); ++ci) {
      if (cols[ci].name.isEmpty() || cols[ci].mdbType < 0 || cols[ci].mdbType > 255 || cols[ci].size < 0)
        throw damaged(QStringLiteral("Spalte ohne Namen in Tabelle '%1'").arg(tables[ti]));
      for (int cj = 0; cj < ci; ++cj)
        if (cols[cj].name.compare(cols[ci].name, Qt::CaseInsensitive) == 0)
          throw damaged(QStringLiteral("Spalte '%1' doppelt in Tabelle '%2'").arg(cols[ci].name, tables[ti]));
    }
    QStringList defs, marks;
    for (int ci = 0; ci < cols.size(); ++ci) {
      defs << copy::columnName(ci) + u' ' + sqliteType(cols[ci]);
      marks << QStringLiteral("?");
      db->Execute(QStringLiteral("INSERT INTO jet_columns (tbl, idx, name, mdb_type, size) VALUES (?, ?, ?, ?, ?)"),
                  {ti, ci, cols[ci].name, cols[ci].mdbType, cols[ci].size});
    }
    const QString t = copy::tableName(ti);
    db->Execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(t, defs.join(u',')));
    // Rows go in batches: one statement per row would cost more than reading them.
    const QString one = u'(' + marks.join(u',') + u')';
    const int batch = std::max(1, std::min(200, 30000 / int(cols.size())));
    auto rows = file->rows(tables[ti]);
    QVector<QVariant> row;
    QVariantList values;
    int pending = 0;
    qint64 n = 0;
    auto flush = [&] {
      if (pending == 0) return;
      QStringList tuples(pending, one);
      db->Execute(QStringLiteral("INSERT INTO %1 VALUES %2").arg(t, tuples.join(u',')), values);
      values.clear();
      pending = 0;
    };
    while (rows->next(row)) {
      values.append(QVariantList(row.begin(), row.end()));
      ++n;
      if (++pending == batch) flush();
    }
    flush();
    db->Execute(QStringLiteral("INSERT INTO jet_tables (idx, name, rows) VALUES (?, ?, ?)"), {ti, tables[ti], n});
  }
  db->Execute(QStringLiteral("INSERT INTO jet_info (version, tables, complete) VALUES (?, ?, 1)"),
              {int(file->version()), qlonglong(tables.size())});
  db->CommitTrans();
  db->Close();
}

int readerMain(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "velkor-mdbread QUELLE ZIEL\n");
    return ReaderUsage;
  }
  const QString source = QFile::decodeName(argv[1]);
  const QString target = QFile::decodeName(argv[2]);
  applyLimits(readerLimits(), QFileInfo(source).size());
  // libmdb reports what it meets on the standard channels; nobody reads them.
  if (!std::freopen("/dev/null", "w", stdout)) return ReaderCannotWrite;
  try {
    writeCopy(source, target);
    return ReaderOk;
  } catch (const dao::Error& e) {
    QFile::remove(target);
    if (e.number() == dao::errNotADatabase || e.number() == dao::errFileNotFound) return ReaderNotJet;
    if (e.number() == dao::errDamaged || e.number() == dao::errNoSuchTable) return ReaderDamaged;
    return ReaderCannotWrite;
  }
}

}  // namespace jet
