// The SQLite connection: opening with the engine's error numbers, statements, savepoints,
// value conversion, and the database's own operations.
#include <QCollator>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dao_internal.h"
#include "platform/vb.h"

namespace dao {

namespace {
// Milliseconds that SQLite keeps retrying a locked file before it reports busy. Atomic because
// setBusyTimeout may run on another thread than an opening. The value is read when a connection
// opens, so a later change leaves open connections as they are.
std::atomic<int> g_busyTimeout{3000};

// SQLite returns a null pointer for a missing text, such as the declared type of a computed
// column; that becomes a null QString.
QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }
}  // namespace

// Maps an SQLite result code to the error number and German message the callers expect. The
// primary code picks the group; the extended code, where there is one, separates the kinds of
// constraint failure.
Error sqliteError(int rc, const QString& message) {
  // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and
  // 2067 & 0xff gives 19, SQLITE_CONSTRAINT. A plain primary code passes through unchanged.
  switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
      // These two comparisons need the extended code. A caller that passes the bare
      // SQLITE_CONSTRAINT ends up at the general rule error 3317 below.
      if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
        return Error(errDuplicateKey,
                     QStringLiteral("Die gewünschten Änderungen an der Tabelle waren nicht erfolgreich, "
                                    "da sie doppelte Werte im Index, Primärschlüssel oder in der "
                                    "Beziehung erstellen würden."));
      if (rc == SQLITE_CONSTRAINT_NOTNULL)
        return Error(3314, QStringLiteral("Das Feld darf keinen Nullwert enthalten (%1).").arg(message));
      return Error(3317, QStringLiteral("Die Gültigkeitsregel verbietet diesen Wert (%1).").arg(message));
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Error(errLocked, QStringLiteral("Datei ist von einem anderen Benutzer gesperrt."));
    case SQLITE_NOTADB:
      return Error(errNotADatabase, QStringLiteral("Datenbankformat nicht erkannt."));
    case SQLITE_CORRUPT:
      return Error(errDamaged, QStringLiteral("Die Datenbank ist beschädigt."));
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return Error(errCannotOpen, QStringLiteral("Datei kann nicht geöffnet werden."));
    case SQLITE_READONLY:
      return Error(errReadOnly, QStringLiteral("Aktualisieren nicht möglich; Datenbank oder Objekt "
                                               "ist schreibgeschützt."));
    case SQLITE_IOERR:
    case SQLITE_FULL:
      return Error(errIo, QStringLiteral("Datenträger- oder Netzwerkfehler."));
    case SQLITE_MISMATCH:
      return Error(errTypeConversion, QStringLiteral("Datentypenkonvertierungsfehler."));
    default:
      // SQLite reports a missing table or column under the same generic code as a syntax error, so
      // its English message text is the only thing here that tells them apart.
      if (message.contains(QLatin1String("no such table")))
        return Error(errNoSuchTable, QStringLiteral("Tabelle nicht gefunden (%1).").arg(message));
      if (message.contains(QLatin1String("no such column")))
        return Error(errItemNotFound, QStringLiteral("Feld nicht gefunden (%1).").arg(message));
      return Error(errSyntax, QStringLiteral("Fehler in der Abfrage: %1").arg(message));
  }
}

// Takes code and message from the connection, so call it before another API call on the same
// connection replaces them. Without a connection the generic text for rc is used.
Error sqliteError(sqlite3* db, int rc, const QString& context) {
  const int ext = db ? sqlite3_extended_errcode(db) : rc;
  QString msg = db ? text(sqlite3_errmsg(db)) : text(sqlite3_errstr(rc));
  if (!context.isEmpty()) msg += QStringLiteral(" [%1]").arg(context);
  // The connection's extended code is used only if it belongs to the same primary code as rc;
  // otherwise it describes some other failure and rc itself decides.
  return sqliteError((ext & 0xff) == (rc & 0xff) ? ext : rc, msg);
}

// Makes a name usable as an SQL identifier: it is wrapped in double quotes and each inner quote is
// doubled, so a"b becomes "a""b".
QString quoteIdent(const QString& name) {
  QString n = name;
  n.replace(u'"', QStringLiteral("\"\""));
  return u'"' + n + u'"';
}

// ---- statements --------------------------------------------------------------------------

namespace {
// ATTACH and DETACH change what names resolve to though SQLite counts them as read-only.
bool attachesOrDetaches(const char* sql) {
  while (*sql == ' ' || *sql == '\t' || *sql == '\n' || *sql == '\r') ++sql;
  // The comparison ignores case and looks at the first six characters after leading white space,
  // so "attach database ..." is found too.
  return sqlite3_strnicmp(sql, "ATTACH", 6) == 0 || sqlite3_strnicmp(sql, "DETACH", 6) == 0;
}
}  // namespace

// Compiles the SQL on an open connection. The tail pointer is null, so just the first statement of
// the text is compiled. If compiling fails, SQLite leaves the handle null, and the throw leaks
// nothing although the destructor does not run.
Stmt::Stmt(const Database::Impl& db, const QString& sql) : db_(db.db) {
  db.checkOpen();
  const QByteArray utf8 = sql.toUtf8();
  const int rc = sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &s_, nullptr);
  if (rc != SQLITE_OK) throw sqliteError(db_, rc);
  // Announced at compile time, before the first step: a statement that can write might alter
  // tables, so whatever is cached about the schema is no longer relied on.
  if (s_ && (!sqlite3_stmt_readonly(s_) || attachesOrDetaches(utf8.constData()))) db.schemaMayChange();
}

Stmt::~Stmt() { sqlite3_finalize(s_); }

// List positions start at 0, SQLite's parameter numbers at 1: params[0] goes to parameter 1. A
// list longer than the statement's parameters throws from the single bind.
void Stmt::bind(const QVariantList& params) {
  for (int i = 0; i < params.size(); ++i) bind(i + 1, params[i]);
}

// Picks the SQLite storage class from the variant's type. Buffers that live only in this call are
// bound with SQLITE_TRANSIENT, which makes SQLite copy them before they are destroyed.
void Stmt::bind(int index, const QVariant& v) {
  int rc = SQLITE_OK;
  if (!v.isValid() || v.isNull()) {
    // An empty string or byte string is a value, not Null.
    if (v.typeId() == QMetaType::QString && v.isValid()) rc = sqlite3_bind_text(s_, index, "", 0, SQLITE_STATIC);
    else if (v.typeId() == QMetaType::QByteArray && v.isValid()) rc = sqlite3_bind_zeroblob(s_, index, 0);
    else rc = sqlite3_bind_null(s_, index);
  } else {
    switch (v.typeId()) {
      case QMetaType::Bool:
        // Truth is stored as 1, not as the -1 of Visual Basic; fromStorage accepts every number
        // but 0 as true.
        rc = sqlite3_bind_int(s_, index, v.toBool() ? 1 : 0);
        break;
      case QMetaType::Int: case QMetaType::Short: case QMetaType::Char: case QMetaType::SChar:
      case QMetaType::UChar: case QMetaType::UShort: case QMetaType::UInt: case QMetaType::Long:
      case QMetaType::LongLong: case QMetaType::ULong: case QMetaType::ULongLong:
        rc = sqlite3_bind_int64(s_, index, v.toLongLong());
        break;
      case QMetaType::Double: case QMetaType::Float:
        rc = sqlite3_bind_double(s_, index, v.toDouble());
        break;
      case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // An empty array goes in as a zero-length blob, because sqlite3_bind_blob with a null
        // pointer would store Null instead.
        rc = b.isEmpty() ? sqlite3_bind_zeroblob(s_, index, 0)
                         : sqlite3_bind_blob(s_, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
      }
      case QMetaType::QDateTime: {
        // The clock reading is written as it stands, without time zone or milliseconds. This is
        // the form fromStorage parses, and as text it sorts in time order.
        const QByteArray t = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        rc = sqlite3_bind_text(s_, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        break;
      }
      case QMetaType::QDate: {
        const QByteArray t = v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
        rc = sqlite3_bind_text(s_, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        break;
      }
      // Types without a case of their own are stored as the text QVariant makes of them.
      default: {
        const QByteArray t = v.toString().toUtf8();
        rc = sqlite3_bind_text(s_, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
      }
    }
  }
  if (rc != SQLITE_OK) throw sqliteError(db_, rc);
}

// Returns true while there is a row to read and false at the end. A failed statement is reset
// before the throw, so it does not stay active on the connection.
bool Stmt::step() {
  const int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Built before the reset, which is itself a call on this connection and could change the error
  // state the message is read from.
  const Error e = sqliteError(db_, rc);
  sqlite3_reset(s_);
  throw e;
}

// Clearing the bindings sets all parameters back to Null, so a value from the previous run cannot
// slip into the next one if it is not bound again.
void Stmt::reset() {
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
}

int Stmt::columnCount() const { return sqlite3_column_count(s_); }
QString Stmt::columnName(int i) const { return text(sqlite3_column_name(s_, i)); }
QString Stmt::columnDecl(int i) const { return text(sqlite3_column_decltype(s_, i)); }

// Follows the storage class of the value in this row, not the column's declared type; fromStorage
// applies the field type afterwards. An invalid QVariant stands for Null.
QVariant Stmt::column(int i) const {
  switch (sqlite3_column_type(s_, i)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(s_, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(s_, i));
    case SQLITE_TEXT:
      return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s_, i)),
                                        sqlite3_column_bytes(s_, i)));
    case SQLITE_BLOB: {
      const void* p = sqlite3_column_blob(s_, i);
      const int n = sqlite3_column_bytes(s_, i);
      // SQLite gives a null pointer for a zero-length blob. QByteArray("") is empty but not null,
      // which keeps the value distinct from Null.
      return QVariant(p ? QByteArray(static_cast<const char*>(p), n) : QByteArray(""));
    }
    default: return QVariant();
  }
}

// Opens a nested unit of work that is undone unless release() succeeds. The open recordsets run
// ensureKeys first, before the savepoint exists and before the caller changes data.
Savepoint::Savepoint(Database::Impl& db) : db_(db) {
  db_.settleRecordsets();
  // The running number gives each savepoint of a connection its own name, so with nested ones
  // ROLLBACK TO and RELEASE reach the right level.
  name_ = "dao_sp" + QByteArray::number(++db_.savepointSeq);
  const int rc = sqlite3_exec(db_.db, ("SAVEPOINT " + name_).constData(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw sqliteError(db_.db, rc);
}

Savepoint::~Savepoint() {
  if (done_) return;
  // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack; the RELEASE after
  // it removes it, and ends the transaction if this savepoint had started it. Results are ignored
  // because a destructor must not throw.
  sqlite3_exec(db_.db, ("ROLLBACK TO " + name_).constData(), nullptr, nullptr, nullptr);
  sqlite3_exec(db_.db, ("RELEASE " + name_).constData(), nullptr, nullptr, nullptr);
}

// Keeps the changes. Releasing an outermost savepoint commits and can therefore fail, for instance
// on a lock; done_ then stays false and the destructor rolls back.
void Savepoint::release() {
  const int rc = sqlite3_exec(db_.db, ("RELEASE " + name_).constData(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw sqliteError(db_.db, rc);
  done_ = true;
}

// ---- value conversion --------------------------------------------------------------------

QVariant fromStorage(const QVariant& raw, FieldType type) {
  // An invalid variant is Null and stays Null for every field type.
  if (!raw.isValid()) return raw;
  switch (type) {
    case FieldType::Boolean:
      return QVariant(raw.toLongLong() != 0);
    case FieldType::Byte: case FieldType::Integer: case FieldType::Long: {
      // SQLite columns can hold values of another class than declared. Text or bytes in a number
      // field are handed on unchanged instead of turning into 0.
      if (raw.typeId() == QMetaType::QByteArray || raw.typeId() == QMetaType::QString) return raw;
      const qlonglong v = raw.typeId() == QMetaType::Double ? qlonglong(std::llround(raw.toDouble())) : raw.toLongLong();
      // Values that fit 32 bits come back as int, larger ones as 64-bit: 5 is an int, 3000000000
      // remains a qlonglong.
      if (v >= INT32_MIN && v <= INT32_MAX) return QVariant(int(v));
      return QVariant(v);
    }
    case FieldType::Currency: case FieldType::Single: case FieldType::Double:
      if (raw.typeId() == QMetaType::QByteArray || raw.typeId() == QMetaType::QString) return raw;
      return QVariant(raw.toDouble());
    case FieldType::Date: {
      if (raw.typeId() != QMetaType::QString) return raw;
      QDateTime dt = QDateTime::fromString(raw.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      // A text without a time, such as 2024-03-01, is read as midnight of that day.
      if (!dt.isValid()) dt = QDateTime(QDate::fromString(raw.toString(), QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
      if (!dt.isValid()) return raw;
      // Changes the label, not the digits: 14:30 stays 14:30, now marked as UTC, so no daylight
      // saving shift is applied to it later.
      dt.setTimeSpec(Qt::UTC);
      return QVariant(dt);
    }
    case FieldType::Text: case FieldType::Memo:
      if (raw.typeId() == QMetaType::QByteArray) return raw;
      return QVariant(raw.toString());
    default:
      return raw;
  }
}

// Describes the result columns from name and declared type. A computed column such as count(*) has
// no declared type, and its descriptor is built from an empty one.
QList<FieldInfo> resultFields(const Stmt& s) {
  QList<FieldInfo> out;
  for (int i = 0; i < s.columnCount(); ++i) out << fieldInfoFromDecl(s.columnName(i), s.columnDecl(i));
  return out;
}

// Fills row in column order, so fields must come from the same statement. The vector is resized
// rather than replaced, which lets a caller reuse it from row to row.
void readRow(const Stmt& s, const QList<FieldInfo>& fields, QVector<QVariant>& row) {
  const int n = int(fields.size());
  row.resize(n);
  for (int i = 0; i < n; ++i) {
    const QVariant raw = s.column(i);
    // A column of unknown type keeps the value just as SQLite delivered it.
    row[i] = fields[i].type == FieldType::Unknown ? raw : fromStorage(raw, fields[i].type);
  }
}

namespace {
// Reads a number from a variant, or nothing if it is not one. A text with a comma is taken as
// German notation, one without in C notation: "1.234" is therefore 1.234, not one thousand two
// hundred thirty-four.
std::optional<double> numberFrom(const QVariant& v) {
  bool ok = false;
  if (v.typeId() == QMetaType::QString) {
    QString s = v.toString().trimmed();
    double d = 0;
    if (s.contains(u',')) {
      const auto g = vb::ParseGermanNumber(s);
      if (!g) return std::nullopt;
      d = *g;
    } else {
      d = s.toDouble(&ok);
      if (!ok) return std::nullopt;
    }
    return d;
  }
  const double d = v.toDouble(&ok);
  if (!ok) return std::nullopt;
  return d;
}
}  // namespace

// Checks and converts a value for field f before it is bound; the counterpart of fromStorage. An
// invalid result means Null. What cannot be converted throws a type error, what does not fit
// throws an overflow or size error.
QVariant toStorage(const QVariant& value, const FieldInfo& f) {
  if (!value.isValid() || (value.isNull() && value.typeId() != QMetaType::QString &&
                           value.typeId() != QMetaType::QByteArray))
    return QVariant();
  const Error mismatch(errTypeConversion, QStringLiteral("Datentypenkonvertierungsfehler (%1).").arg(f.name));
  switch (f.type) {
    case FieldType::Boolean:
      if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString().trimmed();
        if (s.isEmpty()) return QVariant();
        if (!s.compare(QLatin1String("true"), Qt::CaseInsensitive) || !s.compare(QLatin1String("wahr"), Qt::CaseInsensitive)) return 1;
        if (!s.compare(QLatin1String("false"), Qt::CaseInsensitive) || !s.compare(QLatin1String("falsch"), Qt::CaseInsensitive)) return 0;
      }
      // Text other than the four words above must be a number: "-1" gives 1, "0" gives 0, and
      // "abc" throws.
      if (auto d = numberFrom(value)) return *d != 0 ? 1 : 0;
      throw mismatch;
    case FieldType::Byte: case FieldType::Integer: case FieldType::Long: {
      if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()) return QVariant();
      if (value.typeId() == QMetaType::QByteArray) throw mismatch;
      const auto d = numberFrom(value);
      if (!d) throw mismatch;
      // Rounded first, checked afterwards, so the range applies to the whole number that is
      // stored. For a Byte 256 is an overflow, and so is -1.
      const double r = vb::RoundHalfEven(*d);
      const double lo = f.type == FieldType::Byte ? 0 : f.type == FieldType::Integer ? -32768.0 : -2147483648.0;
      const double hi = f.type == FieldType::Byte ? 255 : f.type == FieldType::Integer ? 32767.0 : 2147483647.0;
      if (r < lo || r > hi || (f.size == 8 && std::fabs(r) > 9.2e18))
        throw Error(errNumericOverflow, QStringLiteral("Numerischer Feldüberlauf (%1).").arg(f.name));
      return QVariant(qlonglong(r));
    }
    case FieldType::Currency: case FieldType::Single: case FieldType::Double: {
      // A blank text in a number field counts as Null, not as 0 and not as an error.
      if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()) return QVariant();
      if (value.typeId() == QMetaType::QByteArray) throw mismatch;
      const auto d = numberFrom(value);
      if (!d) throw mismatch;
      // Currency keeps four decimal places: 1.23456 becomes 12345.6, rounds to 12346 and is stored
      // as 1.2346. Single and Double are passed on unrounded.
      return QVariant(f.type == FieldType::Currency ? std::round(*d * 10000.0) / 10000.0 : *d);
    }
    case FieldType::Date:
      if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate) return value;
      if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString().trimmed();
        if (s.isEmpty()) return QVariant();
        // The first format that fits the whole text wins, ISO before German. The result is a
        // QDateTime, which bind() writes in ISO form whichever format was typed.
        for (const char* fmt : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd", "dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy"}) {
          const QDateTime dt = QDateTime::fromString(s, QLatin1String(fmt));
          if (dt.isValid()) return dt;
        }
      }
      throw mismatch;
    case FieldType::Text: case FieldType::Memo: {
      if (value.typeId() == QMetaType::QByteArray) throw mismatch;
      // Fifteen significant digits hide the binary remainder of a double: 0.1 + 0.2 is stored as
      // "0.3".
      QString s = value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'g', 15) : value.toString();
      // Length is counted in UTF-16 units, as QString does. A size of 0 means no limit, and Memo
      // is not checked here.
      if (f.type == FieldType::Text && f.size > 0 && s.size() > f.size)
        throw Error(errFieldTooSmall, QStringLiteral("Das Feld ist zu klein für die Datenmenge, die Sie "
                                                     "hinzufügen wollten (%1).").arg(f.name));
      return QVariant(s);
    }
    case FieldType::Binary: case FieldType::LongBinary:
      if (value.typeId() != QMetaType::QByteArray) throw mismatch;
      // The size limit holds for Binary; a LongBinary value passes at whatever length.
      if (f.type == FieldType::Binary && f.size > 0 && value.toByteArray().size() > f.size)
        throw Error(errFieldTooSmall, QStringLiteral("Das Feld ist zu klein für die Datenmenge (%1).").arg(f.name));
      return value;
    default:
      return value;
  }
}

// ---- the database --------------------------------------------------------------------------

Database::Impl::~Impl() { close(); }

// May be called more than once, and the destructor calls it again. Recordsets are detached while
// the connection still exists.
void Database::Impl::close() {
  // Iterates over a copy, so the loop stays valid even if detaching changes the list.
  const auto open = recordsets;
  for (Recordset::Impl* rs : open) rs->detach();
  recordsets.clear();
  schema.clear();
  sqlite3_finalize(cookieStmt);
  cookieStmt = nullptr;
  if (db) {
    // The v2 form tolerates statements that are still alive, such as that of a Query: SQLite frees
    // the connection once the last of them is finalized. checkOpen sees the null pointer from here
    // on.
    sqlite3_close_v2(db);
    db = nullptr;
  }
}

// Runs ensureKeys on each registered recordset. Execute, Query::execute, BeginTrans and Savepoint
// call this before they start their own work.
void Database::Impl::settleRecordsets() {
  for (Recordset::Impl* r : recordsets) r->ensureKeys();
}

// Looks a table up in the cache and reads it from SQLite if needed. The reference points into that
// cache, which a later look-up may clear, so copy what must last longer. An unknown name yields
// isTable false and no columns, and is cached as well.
const Database::Impl::TableSchema& Database::Impl::tableSchema(const QString& table) const {
  checkOpen();
  // The schema's version number moves with every change of it, by this connection or another.
  if (!cookieStmt) sqlite3_prepare_v3(db, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &cookieStmt, nullptr);
  int cookie = -1;
  if (cookieStmt && sqlite3_step(cookieStmt) == SQLITE_ROW) cookie = sqlite3_column_int(cookieStmt, 0);
  // Resetting ends the read; left on its row, the statement would keep a read transaction open.
  if (cookieStmt) sqlite3_reset(cookieStmt);
  // -1 means the version could not be read. The cache is then emptied on every call, since nothing
  // shows whether it still holds.
  if (cookie < 0 || cookie != schemaCookie) schema.clear();
  schemaCookie = cookie;
  // Folds A to Z only, as SQLite compares table names: KUNDEN and Kunden share an entry, while Ä
  // and ä remain different.
  QString key = table;
  for (QChar& c : key)
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  if (const auto kept = schema.constFind(key); kept != schema.constEnd()) return *kept;
  TableSchema t;
  {
    Stmt s(*this, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name = ? COLLATE NOCASE"));
    s.bind(1, table);
    // Stays false for a view, though the column query below returns columns for views too.
    t.isTable = s.step();
  }
  Stmt s(*this, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"));
  s.bind(1, table);
  int pkCount = 0;
  while (s.step()) {
    FieldInfo f = fieldInfoFromDecl(s.column(0).toString(), s.column(1).toString());
    if (s.column(2).toInt() > 0) {
      ++pkCount;
      // Only the exact type INTEGER makes a single primary key an alias of SQLite's row number,
      // which SQLite fills in by itself; a key declared INT is an ordinary column.
      f.counter = s.column(1).toString().trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
    }
    t.columns << f;
  }
  if (pkCount > 1)
    for (auto& f : t.columns) f.counter = false;  // a composite key is no row number
  // Without a version number the next look-up drops it again and reads the schema anew.
  return *schema.insert(key, std::move(t));
}

// Guards calls after Close(): a null connection throws here instead of reaching SQLite.
void Database::Impl::checkOpen() const {
  if (!db) throw Error(errObjectClosed, QStringLiteral("Objekt ungültig oder nicht mehr festgelegt."));
}

Database::Database(std::shared_ptr<Impl> d) : d(std::move(d)) {}
Database::~Database() = default;

void Database::setBusyTimeout(int ms) { g_busyTimeout = ms; }
int Database::busyTimeout() { return g_busyTimeout; }

// ---- LIKE without regard to case ----------------------------------------------------------

namespace {

// Text as case-folded code points; ASCII (nearly every value) without a detour through QString.
void foldText(const unsigned char* p, int n, std::u32string& out) {
  // The caller's buffer is reused, so its old content must go first while its memory is kept.
  out.clear();
  bool ascii = true;
  for (int i = 0; i < n && ascii; ++i) ascii = p[i] < 0x80;
  if (ascii) {
    out.resize(size_t(n));
    for (int i = 0; i < n; ++i) out[size_t(i)] = (p[i] >= 'A' && p[i] <= 'Z') ? char32_t(p[i] + 32) : char32_t(p[i]);
    return;
  }
  // UCS-4 gives one element per code point, so _ in a pattern matches a character outside the
  // basic plane as one, not as two surrogates.
  const QList<uint> ucs = QString::fromUtf8(reinterpret_cast<const char*>(p), n).toCaseFolded().toUcs4();
  out.assign(ucs.begin(), ucs.end());
}

// SQLite's LIKE rules (% any text, _ one character, an optional escape character) on folded text.
bool matchFolded(const std::u32string& p, const std::u32string& s, std::optional<char32_t> esc) {
  constexpr size_t none = std::u32string::npos;
  // starP is the pattern position after the last %, starS the text position where that % currently
  // stops. For %ab against aab, b fails at the second a; the pattern returns to a, the % takes in
  // one more character, and the match succeeds.
  size_t pi = 0, si = 0, starP = none, starS = 0;
  while (si < s.size()) {
    if (pi < p.size()) {
      const char32_t c = p[pi];
      if (esc && c == *esc) {
        if (pi + 1 < p.size() && p[pi + 1] == s[si]) {
          pi += 2;
          ++si;
          continue;
        }
      } else if (c == U'%') {
        starP = ++pi;
        starS = si;
        continue;
      } else if (c == U'_' || c == s[si]) {
        ++pi;
        ++si;
        continue;
      }
    }
    // Without an earlier % there is nothing to widen. Going back to the latest % is enough,
    // because an earlier one could not match anything this one cannot.
    if (starP == none) return false;
    pi = starP;
    si = ++starS;
  }
  while (pi < p.size() && p[pi] == U'%' && !(esc && *esc == U'%')) ++pi;
  // The text is used up; it matches if the pattern has nothing left but % signs, skipped above.
  return pi == p.size();
}

// Implements the SQL operator. SQLite passes X LIKE Y as like(Y, X), so argv[0] is the pattern and
// argv[1] the text; a third argument is the escape character.
void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;  // Null
  // Kept per thread so that the buffers' memory serves row after row without new allocations.
  thread_local std::u32string pattern, text, escape;
  std::optional<char32_t> esc;
  if (argc == 3) {
    // Folded like the pattern; otherwise an upper-case letter as escape would not be found in the
    // folded pattern.
    foldText(sqlite3_value_text(argv[2]), sqlite3_value_bytes(argv[2]), escape);
    if (escape.size() != 1) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
    esc = escape[0];
  }
  // A constant pattern is folded once per statement, not once per row.
  auto* cached = static_cast<std::u32string*>(sqlite3_get_auxdata(ctx, 0));
  if (!cached) foldText(sqlite3_value_text(argv[0]), sqlite3_value_bytes(argv[0]), pattern);
  foldText(sqlite3_value_text(argv[1]), sqlite3_value_bytes(argv[1]), text);
  sqlite3_result_int(ctx, matchFolded(cached ? *cached : pattern, text, esc) ? 1 : 0);
  // Done last: SQLite takes ownership of the copy and may delete it at once, so the match must not
  // depend on it.
  if (!cached)
    sqlite3_set_auxdata(ctx, 0, new std::u32string(pattern), [](void* p) { delete static_cast<std::u32string*>(p); });
}

// Replaces the built-in LIKE on this connection. The form with ESCAPE calls the three-argument
// function, so both need registering.
void registerLike(sqlite3* db) {
  for (int args : {2, 3})
    sqlite3_create_function_v2(db, "like", args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction, nullptr,
                               nullptr, nullptr);
}

}  // namespace

// German order without regard to case (umlauts with their base letters), as Jet sorted texts:
// texts that differ in case only are equal, so the next key of the ORDER BY decides.
int germanCompare(void*, int n1, const void* p1, int n2, const void* p2) {
  // SQLite passes lengths, not terminated strings; all reads below go by n1 and n2.
  const auto* a = static_cast<const char*>(p1);
  const auto* b = static_cast<const char*>(p2);
  if (n1 == n2 && std::memcmp(a, b, size_t(n1)) == 0) return 0;  // most rows of a sort share their collection
  // A sort compares the same few collections with each other again and again: the answers of
  // recent pairs are kept (the collator always answers a pair the same).
  struct Pair {
    std::string a, b;
    int result = 0;
  };
  constexpr size_t kSlots = 256;
  thread_local std::vector<Pair> recent(kSlots);
  const std::string_view va(a, size_t(n1)), vb(b, size_t(n2));
  const size_t h = std::hash<std::string_view>{}(va) * 31 + std::hash<std::string_view>{}(vb);
  // Each pair has exactly one slot, and a different pair with the same slot overwrites it. Both
  // texts are therefore compared before the stored answer is used. The order counts: (a, b) and
  // (b, a) are separate entries.
  Pair& slot = recent[h % kSlots];
  if (slot.a == va && slot.b == vb) return slot.result;  // an unused slot's two empty texts never get here
  // Set up at the first comparison of each thread and kept, since building a collator per
  // comparison would slow every sort, and sharing one would need a lock.
  thread_local QCollator collator = [] {
    QCollator c(QLocale(QLocale::German, QLocale::Germany));
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  const int result = collator.compare(QString::fromUtf8(a, n1), QString::fromUtf8(b, n2));
  slot.a.assign(va);
  slot.b.assign(vb);
  slot.result = result;
  return result;
}

namespace {

// Collations belong to a connection: SQL that names this one fails on a connection where it was
// not registered.
void registerGerman(sqlite3* db) {
  sqlite3_create_collation_v2(db, kGermanCollation, SQLITE_UTF8, nullptr, germanCompare, nullptr);
}

std::u32string foldQString(const QString& s) {
  const QByteArray u = s.toUtf8();
  std::u32string out;
  foldText(reinterpret_cast<const unsigned char*>(u.constData()), int(u.size()), out);
  return out;
}

}  // namespace

// The LIKE test for values in memory. It uses the same folding and matcher as the SQL function, so
// both give the same answer. A null escape means that there is none.
bool likeMatch(const QString& pattern, const QString& text, QChar escape) {
  std::optional<char32_t> esc;
  if (!escape.isNull()) esc = foldQString(QString(escape)).at(0);
  return matchFolded(foldQString(pattern), foldQString(text), esc);
}

void registerFunctions(sqlite3* db) {
  registerLike(db);
  registerGerman(db);
}

// Settings applied to each connection that openImpl opens. A negative cache_size counts KiB rather
// than pages, here 2000 KiB.
const QStringList& connectionPragmas() {
  static const QStringList pragmas = {
      QStringLiteral("PRAGMA foreign_keys = OFF"),
      QStringLiteral("PRAGMA journal_mode = DELETE"),
      QStringLiteral("PRAGMA cache_size = -2000"),
      QStringLiteral("PRAGMA mmap_size = 0"),
  };
  return pragmas;
}

namespace {
// Common path of open() and create(). The order matters: error codes, timeout and functions are
// set up before the first read, so that a lock is waited for and a failure is reported in detail.
std::shared_ptr<Database> openImpl(const QString& path, int flags, bool readOnly) {
  auto impl = std::make_shared<Database::Impl>();
  impl->path = path;
  impl->readOnly = readOnly;
  const QByteArray p = path.toUtf8();
  int rc = sqlite3_open_v2(p.constData(), &impl->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails. The message is taken from it
    // first, then it is closed.
    const Error e = sqliteError(impl->db, rc);
    impl->close();
    throw e;
  }
  sqlite3_extended_result_codes(impl->db, 1);
  sqlite3_busy_timeout(impl->db, g_busyTimeout);
  registerFunctions(impl->db);
  // Reading the schema checks the header and the first pages: a file that is not an SQLite
  // database, a damaged one and a locked one fail here with their own numbers.
  rc = sqlite3_exec(impl->db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    const Error e = sqliteError(impl->db, rc);
    impl->close();
    throw e;
  }
  // Settings only: a file that refuses one (a read-only file kept in another journal mode) is
  // still read.
  for (const QString& pragma : connectionPragmas())
    sqlite3_exec(impl->db, pragma.toUtf8().constData(), nullptr, nullptr, nullptr);
  return std::make_shared<Database>(impl);
}
}  // namespace

std::shared_ptr<Database> Database::open(const QString& path, OpenMode mode) {
  // Checked ahead of SQLite, which would report a missing file with the same code as one it may
  // not open.
  const QFileInfo fi(path);
  if (path.isEmpty() || !fi.exists())
    throw Error(errFileNotFound, QStringLiteral("Datei '%1' nicht gefunden.").arg(path));
  if (!fi.isFile() || !fi.isReadable())
    throw Error(errCannotOpen, QStringLiteral("Datei '%1' kann nicht geöffnet werden.").arg(path));
  const bool ro = mode == OpenMode::ReadOnly;
  // Without SQLITE_OPEN_CREATE SQLite creates no file, even if this one vanishes after the check
  // above.
  return openImpl(path, ro ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, ro);
}

std::shared_ptr<Database> Database::create(const QString& path) {
  if (QFileInfo::exists(path))
    throw Error(errCannotOpen, QStringLiteral("Datei '%1' existiert bereits.").arg(path));
  return openImpl(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false);
}

// Lets SQLite undo a transaction that was cut off and left its journal behind. Returns true if the
// file can be read afterwards, also when there was nothing to undo, and false if the journal could
// not be deleted.
bool Database::rollBackInterrupted(const QString& path) {
  const QFileInfo fi(path);
  if (path.isEmpty() || !fi.exists())
    throw Error(errFileNotFound, QStringLiteral("Datei '%1' nicht gefunden.").arg(path));
  // A plain connection without the program's settings: only the rollback is wanted, and a
  // foreign file keeps its journal mode.
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, g_busyTimeout);
    // Opening alone does not touch the file; this first read makes SQLite look for a leftover
    // journal and roll it back.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    sqlite3_close_v2(db);
    return true;
  }
  // Code and message must both be fetched before the connection is closed.
  const int ext = db ? sqlite3_extended_errcode(db) : rc;
  Error e = sqliteError(db, rc);
  sqlite3_close_v2(db);
  // In a write-protected folder the rollback is made (the file may be written) but its journal
  // cannot be removed, so the next reader finds it again. A file that cannot be written opens
  // read-only all the same and cannot roll back.
  if (ext == SQLITE_IOERR_DELETE) return false;
  if ((ext & 0xff) == SQLITE_READONLY)
    throw Error(errReadOnly, QStringLiteral("Die Datei ist schreibgeschützt."));
  throw e;
}

QString Database::Name() const { return d->path; }
bool Database::isOpen() const { return d->db != nullptr; }
bool Database::isReadOnly() const { return d->readOnly; }
void Database::Close() { d->close(); }
sqlite3* Database::handle() const { return d->db; }
qint64 Database::RecordsAffected() const { return d->affected; }

// Runs a statement to its end and drops any rows it returns. On a closed database the Stmt
// constructor throws.
void Database::Execute(const QString& sql, const QVariantList& params) {
  d->settleRecordsets();
  Stmt s(*d, toSqlite(sql));
  s.bind(params);
  while (s.step()) {
  }
  // SQLite counts the latest INSERT, UPDATE or DELETE; a CREATE TABLE leaves the earlier count
  // standing.
  d->affected = sqlite3_changes64(d->db);
}

// First column of the first row. An invalid QVariant means either no row or a Null in it; the
// caller cannot tell which.
QVariant Database::scalar(const QString& sql, const QVariantList& params) {
  Stmt s(*d, toSqlite(sql));
  s.bind(params);
  if (!s.step()) return QVariant();
  return s.column(0);
}

// Compiles once for repeated runs and shares ownership of the database. Each initialiser uses the
// member before it, so the declaration order in the class must stay db_, stmt_, fields_.
Query::Query(std::shared_ptr<Database> db, const QString& sql)
    : db_(std::move(db)), stmt_(std::make_unique<Stmt>(*db_->d, toSqlite(sql))), fields_(resultFields(*stmt_)) {}

Query::~Query() = default;

QVariant Query::scalar(const QVariantList& params) {
  db_->d->checkOpen();
  stmt_->reset();
  stmt_->bind(params);
  // The value is copied out before the reset below, which ends the row and the read behind it, so
  // no read lock remains between calls.
  const QVariant v = stmt_->step() ? stmt_->column(0) : QVariant();
  stmt_->reset();
  return v;
}

// Returns false and leaves out untouched if no row matches.
bool Query::row(const QVariantList& params, QVector<QVariant>& out) {
  db_->d->checkOpen();
  stmt_->reset();
  stmt_->bind(params);
  const bool found = stmt_->step();
  if (found) readRow(*stmt_, fields_, out);
  stmt_->reset();
  return found;
}

// Like Database::Execute, but on the statement already compiled. Returns the number of changed
// rows and also keeps it for RecordsAffected.
qint64 Query::execute(const QVariantList& params) {
  db_->d->checkOpen();
  db_->d->settleRecordsets();
  stmt_->reset();
  stmt_->bind(params);
  while (stmt_->step()) {
  }
  stmt_->reset();
  db_->d->affected = sqlite3_changes64(db_->d->db);
  return db_->d->affected;
}

// SQLite does not nest BEGIN: a second call before commit or rollback throws, and the counter
// stays at 1.
void Database::BeginTrans() {
  d->checkOpen();
  d->settleRecordsets();
  const int rc = sqlite3_exec(d->db, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw sqliteError(d->db, rc);
  ++d->userTransactions;
}

void Database::CommitTrans() {
  d->checkOpen();
  if (d->userTransactions == 0) throw Error(3034, QStringLiteral("Commit ohne BeginTrans."));
  const int rc = sqlite3_exec(d->db, "COMMIT", nullptr, nullptr, nullptr);
  // After a failed commit, for instance on a lock, the counter is not lowered, so the caller can
  // try again or roll back.
  if (rc != SQLITE_OK) throw sqliteError(d->db, rc);
  --d->userTransactions;
}

void Database::Rollback() {
  d->checkOpen();
  if (d->userTransactions == 0) throw Error(3034, QStringLiteral("Rollback ohne BeginTrans."));
  // The result is ignored because SQLite may already have rolled back by itself after a serious
  // error such as a full disk; the counter must go down either way.
  sqlite3_exec(d->db, "ROLLBACK", nullptr, nullptr, nullptr);
  --d->userTransactions;
}

quint32 Database::dataVersion() const {
  unsigned int v = 0;
  if (d->db) sqlite3_file_control(d->db, "main", SQLITE_FCNTL_DATA_VERSION, &v);
  return v;
}

// Asks SQLite itself, so it is also true inside a Savepoint without BeginTrans.
bool Database::inTransaction() const { return d->db && !sqlite3_get_autocommit(d->db); }

QStringList Database::TableNames() const {
  // The underscore is escaped because a bare _ stands for any character and would also hide a
  // table named sqlitex1.
  Stmt s(*d, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
  QStringList out;
  while (s.step()) out << s.column(0).toString();
  return out;
}

bool Database::hasTable(const QString& table) const { return d->tableSchema(table).isTable; }

QList<FieldInfo> Database::Columns(const QString& table) const { return d->tableSchema(table).columns; }

// Compares names without regard to case, umlauts included, and returns a copy of the description,
// or nothing if table or column is unknown.
std::optional<FieldInfo> Database::Column(const QString& table, const QString& column) const {
  for (const auto& f : Columns(table))
    if (f.name.compare(column, Qt::CaseInsensitive) == 0) return f;
  return std::nullopt;
}

std::shared_ptr<Recordset> Database::OpenRecordset(const QString& source, const Condition& where,
                                                   RecordsetType type) {
  // Without a condition the source goes on unchanged; otherwise the condition is worked into the
  // SQL and its values travel separately as parameters.
  if (where.isEmpty()) return OpenRecordset(source, type, {});
  return OpenRecordset(where.appliedTo(source), type, where.params());
}

}  // namespace dao
