// Record sets: dynasets over one table (a key set of rowids, each row read when it becomes
// current) and snapshots (rows held in memory), with DAO's moving and editing rules.
#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <QtEndian>
#include <unordered_set>

#include "platform/dao_internal.h"
#include "platform/dao_rows.h"

namespace dao {

namespace {

const Error noCurrent() { return Error(errNoCurrentRecord, QStringLiteral("Kein aktueller Datensatz.")); }

// Strips one outer pair of brackets or double quotes after trimming, so `[Order Items]` becomes
// `Order Items`. Names without such a pair come back trimmed only.
QString unquoteIdent(QString s) {
  s = s.trimmed();
  if (s.size() >= 2 && ((s.front() == u'[' && s.back() == u']') || (s.front() == u'"' && s.back() == u'"')))
    s = s.mid(1, s.size() - 2);
  return s;
}

// The first character must be a letter or underscore. Blanks are allowed after it because names
// arrive here already stripped of their brackets. Dots, parentheses and operators fail, and so
// does an empty string.
bool plainIdent(const QString& s) {
  static const QRegularExpression re(QStringLiteral(R"(^[A-Za-z_\x{00C0}-\x{024F}][A-Za-z0-9_ \x{00C0}-\x{024F}]*$)"));
  return re.match(s).hasMatch();
}

// What a source text is: a table, an updatable single-table SELECT, or anything else.
struct SourceShape {
  // The other members count only when this is true: analyse can give up with columns already half
  // filled.
  bool dynaset = false;
  QString table;
  QStringList columns;  // empty: all
  QString rest;         // WHERE / ORDER BY part, rendered
};

// Decides whether a source can be edited row by row. `SELECT Id, Ort FROM Kunden ORDER BY Ort`
// gives table Kunden, columns Id and Ort, and the ORDER BY part as rest. Whatever fits neither
// form returns with dynaset false, and OpenRecordset then reads it as a snapshot.
SourceShape analyse(const QString& source) {
  SourceShape s;
  const QString src = source.trimmed();
  const QString bare = unquoteIdent(src);
  // A name with blanks counts as a table only in brackets. Without them the text goes on to the
  // SELECT pattern.
  if (!src.contains(u' ') || (src.startsWith(u'[') && src.endsWith(u']'))) {
    if (plainIdent(bare)) {
      s.dynaset = true;
      s.table = bare;
      return s;
    }
  }
  // Only WHERE or ORDER BY may follow the table name, so a second table or an alias fails the
  // match and the source becomes a snapshot. The last group is greedy and takes a closing
  // semicolon with it, which deferKeys has to allow for.
  static const QRegularExpression select(
      QStringLiteral(R"(^SELECT\s+(.+?)\s+FROM\s+(\[[^\]]+\]|"[^"]+"|[A-Za-z_][A-Za-z0-9_]*)(\s+(?:WHERE|ORDER\s+BY)\b.*)?\s*;?\s*$)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const auto m = select.match(src);
  if (!m.hasMatch()) return s;
  const QString list = m.captured(1).trimmed();
  const QString rest = m.captured(3);
  static const QRegularExpression notSimple(QStringLiteral(R"(\b(GROUP\s+BY|HAVING|UNION|JOIN|LIMIT)\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
  // This looks for the bare words, so a JOIN inside a subquery of the WHERE part also leads to a
  // snapshot. The doubtful case ends up read-only rather than wrongly editable.
  if (notSimple.match(rest).hasMatch()) return s;
  if (list != QLatin1String("*")) {
    for (const QString& part : list.split(u',')) {
      const QString c = unquoteIdent(part);
      // `DISTINCT Ort` would pass plainIdent, since blanks are allowed there, hence the test on
      // the start of the part. Rows merged by DISTINCT have no single rowid to write back to.
      if (!plainIdent(c) || c.compare(QLatin1String("DISTINCT"), Qt::CaseInsensitive) == 0 ||
          part.trimmed().startsWith(QLatin1String("DISTINCT"), Qt::CaseInsensitive))
        return s;
      s.columns << c;
    }
  }
  s.dynaset = true;
  s.table = unquoteIdent(m.captured(2));
  s.rest = toSqlite(rest);
  return s;
}

// Eight bytes, lowest first, whatever the machine's byte order: 258 becomes 02 01 and six zero
// bytes. setBookmark reads the same layout back.
QByteArray keyBookmark(qint64 key) {
  QByteArray b(8, 0);
  qToLittleEndian<qint64>(key, b.data());
  return b;
}

}  // namespace

// ---- opening ---------------------------------------------------------------------------------

Recordset::Impl::~Impl() { detach(); }

// Runs once, from Close or the destructor, with `open` as the guard. The connection keeps plain
// pointers to its record sets, so this one must take itself off the list before it goes away. The
// row statement is finalized here too, because a live statement keeps SQLite from closing its
// connection.
void Recordset::Impl::detach() {
  if (!open) return;
  open = false;
  rowStmt.reset();
  if (db) {
    auto& v = db->recordsets;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

// A record set also counts as closed when its database was closed under it: the connection object
// is still there, but its handle is null.
void Recordset::Impl::checkOpen() const {
  if (!open || !db || !db->db)
    throw Error(errObjectClosed, QStringLiteral("Objekt ungültig oder nicht mehr festgelegt."));
}

// For callers that need the field to exist. The public fieldIndex answers -1 for an unknown name
// instead of throwing.
int Recordset::Impl::indexOf(const QString& name) const {
  const auto it = fieldIndex.constFind(name.toLower());
  if (it == fieldIndex.constEnd())
    throw Error(errItemNotFound, QStringLiteral("Element in dieser Auflistung nicht gefunden (%1).").arg(name));
  return it.value();
}

// Clears the keys before the query runs, so a failure leaves an empty or partial list. ensureKeys
// restores its single key in that case.
void Recordset::Impl::readKeys() {
  keys.clear();
  Stmt s(*db, keySql);
  s.bind(params);
  while (s.step()) keys.push_back(sqlite3_column_int64(s.get(), 0));
}

// Turns the one key left by deferKeys into the full list. With key 7 shown and 3, 7, 9 read, pos
// goes from 0 to 1. If 7 has been deleted meanwhile, the list becomes 7, 3, 9 and pos stays 0.
// Anything that indexes keys beyond the first entry must call this first.
void Recordset::Impl::ensureKeys() {
  if (!keysDeferred) return;
  const qint64 shown = keys.front();
  try {
    readKeys();
  } catch (...) {
    // keysDeferred is still true here, so with its one key back the record set is as it was before
    // the call, and the next call tries again.
    keys = {shown};
    throw;
  }
  keysDeferred = false;
  // While deferred only the first record can have been current. It stays current wherever the
  // order puts it now; one deleted meanwhile keeps its place, as a dynaset keeps its rows.
  auto it = std::find(keys.begin(), keys.end(), shown);
  if (it == keys.end()) it = keys.insert(keys.begin(), shown);
  if (pos == 0) pos = int(it - keys.begin());
}

// False tells the caller to read all the keys. Each refusal comes before keys, deferredCount and
// keysDeferred are set, so nothing has to be undone. With 5000 sorted rows, keys holds one entry
// while count() answers 5000.
bool Recordset::Impl::deferKeys(const QString& quotedTable, const QString& rest) {
  static const QRegularExpression orderOnly(QStringLiteral(R"(^\s*ORDER\s+BY\b)"), QRegularExpression::CaseInsensitiveOption);
  // A WHERE part fails the pattern, because the count below is taken over the whole table. A
  // semicolon in rest would end the statement before the LIMIT that is appended to keySql.
  if (!params.isEmpty() || rest.contains(u';') || !orderOnly.match(rest).hasMatch()) return false;
  Stmt c(*db, QStringLiteral("SELECT count(*) FROM ") + quotedTable);
  if (!c.step()) return false;
  const qint64 n = sqlite3_column_int64(c.get(), 0);
  // With no row or one row there is no order to put off, and positions are int, so a larger count
  // could not be held.
  if (n < 2 || n > std::numeric_limits<int>::max()) return false;
  Stmt first(*db, keySql + QStringLiteral(" LIMIT 1"));
  if (!first.step()) return false;
  keys = {sqlite3_column_int64(first.get(), 0)};
  deferredCount = int(n);
  keysDeferred = true;
  return true;
}

// Call this after every change of pos or onDeleted. Off a record, `current` is left empty. A
// dynaset reads the row by rowid now, so it shows what is stored at this moment, while a snapshot
// copies the row it holds.
void Recordset::Impl::loadCurrent() {
  rowMissing = false;
  current.clear();
  if (!hasCurrent()) return;
  if (!dynaset) {
    current = rows[pos];
    return;
  }
  // SQLite refuses to bind to a statement that has been stepped and not reset. An earlier load
  // that threw may have left it so.
  rowStmt->reset();
  rowStmt->bind(1, keys[pos]);
  if (rowStmt->step()) {
    current.resize(fields.size());
    for (int i = 0; i < fields.size(); ++i) current[i] = fromStorage(rowStmt->column(i), fields[i].type);
  } else {
    // Moving onto a row that someone else deleted is no error. The error comes when a value is
    // read or Edit is called.
    rowMissing = true;
  }
  // Ends the read, so that the kept statement does not hold the file's read lock while the record
  // is only being shown.
  rowStmt->reset();
}

// A dynaset needs both the requested type and a source that analyse accepts; everything else is
// read into memory. An error on the way destroys the half-built Impl, and no record set is
// registered with the connection.
std::shared_ptr<Recordset> Database::OpenRecordset(const QString& source, RecordsetType type,
                                                   const QVariantList& params) {
  d->checkOpen();
  auto impl = std::make_unique<Recordset::Impl>();
  impl->db = d;
  impl->database = shared_from_this();
  impl->source = source;
  impl->params = params;
  impl->type = type;
  const SourceShape shape = analyse(source);
  if (shape.dynaset && type == RecordsetType::Dynaset) {
    const Impl::TableSchema& schema = d->tableSchema(shape.table);
    if (!schema.isTable)
      throw Error(errNoSuchTable, QStringLiteral("Tabelle '%1' nicht gefunden.").arg(shape.table));
    impl->dynaset = true;
    const QList<FieldInfo>& all = schema.columns;
    impl->table = shape.table;
    if (shape.columns.isEmpty()) {
      impl->fields = all;
    } else {
      for (const QString& c : shape.columns) {
        // Fields follow the order of the SELECT list, not the table's. The row statement lists its
        // columns from the same fields, so column i belongs to fields[i].
        auto f = std::find_if(all.begin(), all.end(), [&](const FieldInfo& x) { return !x.name.compare(c, Qt::CaseInsensitive); });
        if (f == all.end())
          throw Error(errItemNotFound, QStringLiteral("Feld '%1' nicht gefunden.").arg(c));
        impl->fields << *f;
      }
    }
    QStringList cols;
    for (const auto& f : impl->fields) cols << quoteIdent(f.name);
    const QString t = quoteIdent(shape.table);
    impl->keySql = QStringLiteral("SELECT %1.rowid FROM %1%2").arg(t, shape.rest);
    // A bare table or a SELECT without conditions gets a fixed order, so positions are the same at
    // the next opening.
    if (shape.rest.trimmed().isEmpty()) impl->keySql += QStringLiteral(" ORDER BY rowid");
    // The WHERE part is left out here: a record edited so that it no longer meets the condition
    // can still be read until Requery builds the keys anew.
    impl->rowStmt = std::make_unique<Stmt>(*d, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?").arg(cols.join(u','), t));
    if (!impl->deferKeys(t, shape.rest)) impl->readKeys();
  } else {
    // Snapshot: the rows of the rendered query, read now.
    QString sql = source.trimmed();
    // A bare name has the same shape as `SELECT * FROM Kunden`, and only the test for SELECT tells
    // them apart. The name has to be turned into a query before it can be prepared.
    if (shape.dynaset && shape.columns.isEmpty() && shape.rest.isEmpty() && !sql.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
      sql = QStringLiteral("SELECT * FROM ") + quoteIdent(shape.table);
    Stmt s(*d, toSqlite(sql));
    s.bind(params);
    bool first = true;
    while (s.step()) {
      // A computed column such as count(*) has no declared type, so the value in the first row
      // decides: an integer makes it Long, text or null makes it Memo. This has to happen while
      // that row is current.
      if (first) {
        for (int i = 0; i < s.columnCount(); ++i) {
          FieldInfo f = fieldInfoFromDecl(s.columnName(i), s.columnDecl(i));
          if (f.type == FieldType::Unknown) {
            const int t = sqlite3_column_type(s.get(), i);
            f.type = t == SQLITE_INTEGER ? FieldType::Long : t == SQLITE_FLOAT ? FieldType::Double
                   : t == SQLITE_BLOB ? FieldType::LongBinary : FieldType::Memo;
          }
          impl->fields << f;
        }
        first = false;
      }
      QVector<QVariant> row(s.columnCount());
      for (int i = 0; i < s.columnCount(); ++i) row[i] = fromStorage(s.column(i), impl->fields[i].type);
      impl->rows.push_back(std::move(row));
    }
    // Without rows there is no value to judge by, so the fields come from the declarations alone.
    if (first)
      for (int i = 0; i < s.columnCount(); ++i) impl->fields << fieldInfoFromDecl(s.columnName(i), s.columnDecl(i));
  }
  for (int i = 0; i < impl->fields.size(); ++i) impl->fieldIndex.insert(impl->fields[i].name.toLower(), i);
  impl->pos = impl->count() > 0 ? 0 : -1;
  impl->loadCurrent();
  // Registered last, after everything that can throw. The pointer stays good because the next line
  // moves the ownership, not the object.
  d->recordsets.push_back(impl.get());
  return std::make_shared<Recordset>(std::move(impl));
}

Recordset::Recordset(std::unique_ptr<Impl> d) : d(std::move(d)) {}
Recordset::~Recordset() = default;

// ---- moving ----------------------------------------------------------------------------------

bool Recordset::announce(int action) {
  d->checkOpen();
  // The owner is asked before anything changes. It may save the pending edit itself, and then
  // editMode is already EditNone below.
  if (d->owner && !d->owner->beforeAction(*this, action)) return false;
  // Without a data control a move drops a pending edit, as the engine does.
  if (action != ActionUpdate && d->editMode != EditNone) {
    // Back to the place AddNew remembered, so the move counts from the record that was current
    // then: AddNew at position 4 followed by MoveNext goes to 5.
    if (d->editMode == EditAdd) {
      d->pos = d->addReturnPos;
      d->onDeleted = d->addReturnDeleted;
    }
    d->editMode = EditNone;
  }
  return true;
}

namespace {
// DataControl::navigate swallows this error number silently, while code that started the action
// itself receives it.
Error cancelled() {
  return Error(errCancelled, QStringLiteral("Die Aktion wurde durch ein zugeordnetes Objekt abgebrochen."));
}
}  // namespace

// Expands to a bare if, so it needs a line of its own and must not stand directly before an else.
#define DAO_ANNOUNCE(action) \
  if (!announce(action)) throw cancelled()

// Does without ensureKeys: a deferred record set already holds its first key, so going back to the
// start costs no sort.
void Recordset::MoveFirst() {
  d->checkOpen();
  DAO_ANNOUNCE(ActionMoveFirst);
  // Tested after the announcement, because the owner may have saved a new record into an empty
  // record set just now.
  if (d->count() == 0) throw noCurrent();
  d->pos = 0;
  d->onDeleted = false;
  d->loadCurrent();
  if (d->owner) d->owner->afterMove(*this);
}

void Recordset::MoveLast() {
  d->checkOpen();
  // While deferred, keys has a single entry although count() is larger, so keys[count() - 1] would
  // lie outside it.
  d->ensureKeys();
  DAO_ANNOUNCE(ActionMoveLast);
  if (d->count() == 0) throw noCurrent();
  d->pos = d->count() - 1;
  d->onDeleted = false;
  d->loadCurrent();
  if (d->owner) d->owner->afterMove(*this);
}

void Recordset::MoveNext() {
  d->checkOpen();
  d->ensureKeys();
  // A new record begun in an empty record set may still be left: once the owner has saved it there
  // is something to move to. In that case pos is -1 with one key, Eof is false, and the move lands
  // on 0. The test is repeated after the announcement for this reason.
  if (d->editMode != EditAdd && Eof()) throw noCurrent();
  DAO_ANNOUNCE(ActionMoveNext);
  if (Eof()) throw noCurrent();
  // Deleting already pulled the following record into this position. With keys 3, 7, 9 and 7
  // deleted at position 1, key 9 now stands at 1, so pos must not advance.
  d->pos = d->onDeleted ? d->pos : d->pos + 1;
  if (d->pos > d->count()) d->pos = d->count();
  d->onDeleted = false;
  d->loadCurrent();
  if (d->owner) d->owner->afterMove(*this);
}

void Recordset::MovePrevious() {
  d->checkOpen();
  d->ensureKeys();
  if (d->editMode != EditAdd && Bof()) throw noCurrent();
  DAO_ANNOUNCE(ActionMovePrevious);
  if (Bof()) throw noCurrent();
  // Behind the end of three records pos is 3 and this gives 2, the last one. From the gap of a
  // deleted record it also gives the record before it.
  d->pos = std::min(d->pos, d->count()) - 1;
  if (d->pos < -1) d->pos = -1;
  d->onDeleted = false;
  d->loadCurrent();
  if (d->owner) d->owner->afterMove(*this);
}

// Both are true for an empty record set and both false in the gap after Delete, even when the last
// remaining record was deleted. The next move settles it.
bool Recordset::Bof() const { return !d->onDeleted && (d->count() == 0 || d->pos < 0); }
bool Recordset::Eof() const { return !d->onDeleted && (d->count() == 0 || d->pos >= d->count()); }
// Unlike the Impl's own test this is false during AddNew, when the cursor still stands on the
// earlier record but the new one is being shown.
bool Recordset::hasCurrent() const { return d->open && d->editMode != EditAdd && d->hasCurrent(); }
int Recordset::AbsolutePosition() const { return hasCurrent() ? d->pos : -1; }

void Recordset::setAbsolutePosition(int position) {
  d->checkOpen();
  d->ensureKeys();
  // Checked before the announcement, so a wrong position triggers neither Validate nor a save. A
  // new record saved on the way is appended and shifts no position.
  if (position < 0 || position >= d->count())
    throw Error(errInvalidArgument, QStringLiteral("Ungültiges Argument (Position %1).").arg(position));
  DAO_ANNOUNCE(ActionBookmark);
  d->pos = position;
  d->onDeleted = false;
  d->loadCurrent();
  if (d->owner) d->owner->afterMove(*this);
}
// Counts keys or held rows, so records deleted by other connections stay in the number until
// Requery.
int Recordset::RecordCount() const { return d->count(); }

QByteArray Recordset::Bookmark() const {
  d->checkOpen();
  if (!hasCurrent()) throw noCurrent();
  // A dynaset's bookmark is the rowid and survives Requery. A snapshot's is the row's position and
  // means something only while the rows keep their order.
  return keyBookmark(d->dynaset ? d->keys[d->pos] : d->pos);
}

void Recordset::setBookmark(const QByteArray& bookmark) {
  d->checkOpen();
  d->ensureKeys();
  int found = -1;
  if (bookmark.size() == 8) {
    const qint64 key = qFromLittleEndian<qint64>(bookmark.constData());
    if (d->dynaset) {
      const auto it = std::find(d->keys.begin(), d->keys.end(), key);
      if (it != d->keys.end()) found = int(it - d->keys.begin());
    } else if (key >= 0 && key < d->count()) {
      found = int(key);
    }
  }
  if (found < 0) throw Error(errInvalidBookmark, QStringLiteral("Ungültige Textmarke."));
  DAO_ANNOUNCE(ActionBookmark);
  d->pos = found;
  d->onDeleted = false;
  d->loadCurrent();
  if (d->owner) d->owner->afterMove(*this);
}

// The rowid of the last record saved through this record set. Passed to setBookmark after AddNew
// and Update, it leads to the new record.
QByteArray Recordset::LastModified() const {
  if (!d->lastModified) throw noCurrent();
  return keyBookmark(*d->lastModified);
}

// ---- editing ---------------------------------------------------------------------------------

int Recordset::EditMode() const { return d->editMode; }
bool Recordset::Updatable() const { return d->dynaset && !d->db->readOnly; }

// Begins with an empty buffer and nothing marked dirty, so fields never set are left out of the
// INSERT and get the table's defaults. The full key list is needed because saving appends to it.
void Recordset::AddNew() {
  d->checkOpen();
  d->ensureKeys();
  if (!Updatable()) throw Error(errReadOnly, QStringLiteral("Aktualisieren nicht möglich; Datenbank oder Objekt ist schreibgeschützt."));
  DAO_ANNOUNCE(ActionAddNew);
  // Taken after the announcement, which may have saved or dropped an earlier edit and set the
  // position again.
  d->addReturnPos = d->pos;
  d->addReturnDeleted = d->onDeleted;
  d->buffer = QVector<QVariant>(d->fields.size());
  d->dirty = QVector<bool>(d->fields.size(), false);
  d->editMode = EditAdd;
  // Lets the owner show the new record: value() reads the empty buffer from now on.
  if (d->owner) d->owner->afterMove(*this);
}

// Raises no event. Calling it again during an edit starts over from the stored row and drops what
// was set.
void Recordset::Edit() {
  d->checkOpen();
  d->ensureKeys();
  if (!Updatable()) throw Error(errReadOnly, QStringLiteral("Aktualisieren nicht möglich; Datenbank oder Objekt ist schreibgeschützt."));
  if (d->editMode == EditAdd || !d->hasCurrent()) throw noCurrent();
  d->loadCurrent();  // the row as stored now
  if (d->rowMissing) throw Error(errRecordDeleted, QStringLiteral("Datensatz ist gelöscht."));
  d->buffer = d->current;
  d->dirty = QVector<bool>(d->fields.size(), false);
  d->editMode = EditInProgress;
}

void Recordset::Update() {
  d->checkOpen();
  if (d->editMode == EditNone)
    throw Error(errUpdateWithoutEdit, QStringLiteral("Update oder CancelUpdate ohne AddNew oder Edit."));
  // The data control can still copy its bound fields into the buffer here, so the statement must
  // be built afterwards.
  DAO_ANNOUNCE(ActionUpdate);
  UpdateNoValidate(true);
}

// A refusal by Validate is reported like any failed save. The edit stays pending, so the caller
// can correct the values and try again.
bool Recordset::tryUpdate(Error* error) {
  try {
    Update();
    return true;
  } catch (const Error& e) {
    if (error) *error = e;
    return false;
  }
}

// Writes only the dirty fields, without asking the owner. On failure editMode and buffer stay as
// they were. notify matters for new records alone: the data control passes false when a move
// follows, so the record being left is not shown once more.
void Recordset::UpdateNoValidate(bool notify) {
  d->checkOpen();
  if (d->editMode == EditNone)
    throw Error(errUpdateWithoutEdit, QStringLiteral("Update oder CancelUpdate ohne AddNew oder Edit."));
  const QString t = quoteIdent(d->table);
  QStringList cols;
  QVariantList values;
  for (int i = 0; i < d->fields.size(); ++i) {
    if (!d->dirty[i]) continue;
    cols << quoteIdent(d->fields[i].name);
    values << d->buffer[i];
  }
  const bool adding = d->editMode == EditAdd;
  qint64 key = 0;
  {
    Savepoint sp(*d->db);  // one save, one transaction
    if (adding) {
      // SQL does not accept an empty column list, so a record with nothing set needs the DEFAULT
      // VALUES form.
      QString sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(t)
                                   : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                         .arg(t, cols.join(u','), QStringList(QList<QString>(cols.size(), QStringLiteral("?"))).join(u','));
      Stmt s(*d->db, sql);
      s.bind(values);
      s.step();
      key = sqlite3_last_insert_rowid(d->db->db);
    } else {
      key = d->keys[d->pos];
      // A row that another connection deleted meanwhile changes nothing: that is no success.
      bool gone = false;
      if (!cols.isEmpty()) {
        QStringList sets;
        for (const QString& c : cols) sets << c + QStringLiteral(" = ?");
        Stmt s(*d->db, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(t, sets.join(u',')));
        // The key goes last, to match the final placeholder behind those of the SET list.
        values << key;
        s.bind(values);
        s.step();
        // SQLite counts a matched row as changed even when the values are the same, so zero means
        // that the row is gone.
        gone = sqlite3_changes(d->db->db) == 0;
      } else {
        Stmt s(*d->db, QStringLiteral("SELECT 1 FROM %1 WHERE rowid = ?").arg(t));
        s.bind(1, key);
        gone = !s.step();
      }
      if (gone) throw Error(errRecordDeleted, QStringLiteral("Datensatz ist gelöscht."));
    }
    sp.release();
  }
  d->lastModified = key;
  d->editMode = EditNone;
  if (adding) {
    const int before = d->count();
    d->keys.push_back(key);  // stays at the end until Requery
    // The record that was current before AddNew is current again (behind the end stays behind).
    d->pos = d->addReturnPos;
    d->onDeleted = d->addReturnDeleted;
    // Behind the end of five records pos is 5, which after the append would be the new record; it
    // becomes 6. A gap left by Delete keeps its place, so MoveNext from a gap at the end reaches
    // the added record.
    if (!d->onDeleted && d->pos >= before) d->pos = d->count();
    d->loadCurrent();
    if (notify && d->owner) d->owner->afterMove(*this);
  } else {
    // Reads the row back as it was stored. The cursor has not moved, so afterMove is not called.
    d->loadCurrent();
  }
}

// Does not ask Validate. The owner gets afterCancel instead of afterMove, so the data control
// shows the old values without raising Reposition.
void Recordset::CancelUpdate() {
  d->checkOpen();
  if (d->editMode == EditNone)
    throw Error(errUpdateWithoutEdit, QStringLiteral("Update oder CancelUpdate ohne AddNew oder Edit."));
  if (d->editMode == EditAdd) {
    d->pos = d->addReturnPos;
    d->onDeleted = d->addReturnDeleted;
  }
  d->editMode = EditNone;
  d->buffer.clear();
  d->loadCurrent();
  if (d->owner) d->owner->afterCancel(*this);
}

void Recordset::Delete() {
  d->checkOpen();
  d->ensureKeys();
  if (!Updatable()) throw Error(errReadOnly, QStringLiteral("Aktualisieren nicht möglich; Datenbank oder Objekt ist schreibgeschützt."));
  if (d->editMode == EditAdd || !d->hasCurrent()) throw noCurrent();
  DAO_ANNOUNCE(ActionDelete);
  // Asked again because the owner's handler ran in between and may have moved the cursor.
  if (!d->hasCurrent()) throw noCurrent();
  const qint64 key = d->keys[d->pos];
  {
    Savepoint sp(*d->db);
    Stmt s(*d->db, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoteIdent(d->table)));
    s.bind(1, key);
    s.step();
    sp.release();
  }
  // Removing the key leaves the cursor in a gap: reading a value throws until a move. No afterMove
  // follows, so the caller chooses where to go next.
  d->keys.erase(d->keys.begin() + d->pos);
  d->onDeleted = true;
  d->editMode = EditNone;
  d->current.clear();
}

// The database finds the matching rowids and the key list decides which comes first. With keys 9,
// 3, 7 and matches 3, 7, 20 the cursor goes to position 1; 20 is not in this record set and is
// ignored. An empty condition matches every row.
void Recordset::FindFirst(const Condition& condition) {
  d->checkOpen();
  d->ensureKeys();
  if (!d->dynaset) throw Error(errNotSupported, QStringLiteral("Operation wird für diesen Objekttyp nicht unterstützt."));
  DAO_ANNOUNCE(ActionFind);
  std::unordered_set<qint64> match;
  {
    QString sql = QStringLiteral("SELECT rowid FROM %1").arg(quoteIdent(d->table));
    if (!condition.isEmpty()) sql += QStringLiteral(" WHERE ") + condition.sql();
    Stmt s(*d->db, sql);
    s.bind(condition.params());
    while (s.step()) match.insert(sqlite3_column_int64(s.get(), 0));
  }
  for (int i = 0; i < d->count(); ++i) {
    if (match.count(d->keys[i])) {
      d->noMatch = false;
      d->pos = i;
      d->onDeleted = false;
      d->loadCurrent();
      if (d->owner) d->owner->afterMove(*this);
      return;
    }
  }
  // The cursor stays where it was, but a pending edit has already been saved or dropped by the
  // announcement.
  d->noMatch = true;
}

bool Recordset::NoMatch() const { return d->noMatch; }

// Drops a pending edit without asking the owner and goes to the first record. A dynaset reads its
// whole order here, even if it was opened deferred.
void Recordset::Requery() {
  d->checkOpen();
  d->editMode = EditNone;
  if (d->dynaset) {
    d->keysDeferred = false;
    d->readKeys();
  } else {
    d->rows.clear();
    Stmt s(*d->db, toSqlite(d->source.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive)
                                ? d->source
                                : QStringLiteral("SELECT * FROM ") + quoteIdent(unquoteIdent(d->source))));
    s.bind(d->params);
    while (s.step()) {
      QVector<QVariant> row(d->fields.size());
      // Fields and their types stay as they were at opening. If the query now yields fewer
      // columns, the remaining values stay null.
      for (int i = 0; i < d->fields.size() && i < s.columnCount(); ++i) row[i] = fromStorage(s.column(i), d->fields[i].type);
      d->rows.push_back(std::move(row));
    }
  }
  d->pos = d->count() > 0 ? 0 : -1;
  d->onDeleted = false;
  d->loadCurrent();
  if (d->owner) d->owner->afterMove(*this);
}

void Recordset::Close() {
  if (!d->open) return;
  // The owner can refuse only while the connection is open. A refusal throws and leaves the record
  // set open. DataControl::releaseRecordset takes itself off as owner first, so Validate is not
  // raised from there.
  if (d->owner && d->db && d->db->db && !d->owner->beforeAction(*this, ActionClose)) throw cancelled();
  d->editMode = EditNone;
  d->detach();
}

bool Recordset::isOpen() const { return d->open && d->db && d->db->db; }

// ---- fields ----------------------------------------------------------------------------------

QList<FieldInfo> Recordset::Fields() const { return d->fields; }

std::optional<FieldInfo> Recordset::field(const QString& name) const {
  const auto it = d->fieldIndex.constFind(name.toLower());
  if (it == d->fieldIndex.constEnd()) return std::nullopt;
  return d->fields[it.value()];
}

bool Recordset::hasField(const QString& name) const { return d->fieldIndex.contains(name.toLower()); }

int Recordset::fieldIndex(const QString& name) const { return d->fieldIndex.value(name.toLower(), -1); }

QVariant Recordset::value(const QString& name) const {
  d->checkOpen();
  const int i = d->indexOf(name);
  // The buffer comes first, since a new record has no current row, and values already set must be
  // seen before they are saved.
  if (d->editMode != EditNone) return d->buffer[i];
  if (d->onDeleted || (d->hasCurrent() && d->rowMissing))
    throw Error(errRecordDeleted, QStringLiteral("Datensatz ist gelöscht."));
  if (!d->hasCurrent()) throw noCurrent();
  return d->current[i];
}

QVariant Recordset::value(int i) const {
  d->checkOpen();
  if (i < 0 || i >= d->fields.size())
    throw Error(errItemNotFound, QStringLiteral("Element in dieser Auflistung nicht gefunden (%1).").arg(i));
  if (d->editMode != EditNone) return d->buffer[i];
  if (d->onDeleted || (d->hasCurrent() && d->rowMissing))
    throw Error(errRecordDeleted, QStringLiteral("Datensatz ist gelöscht."));
  if (!d->hasCurrent()) throw noCurrent();
  return d->current[i];
}

void Recordset::setValue(const QString& name, const QVariant& v) {
  d->checkOpen();
  const int i = d->indexOf(name);
  if (d->editMode == EditNone)
    throw Error(errUpdateWithoutEdit, QStringLiteral("Update oder CancelUpdate ohne AddNew oder Edit."));
  const FieldInfo& f = d->fields[i];
  // A counter can be given a value in a new record, but not changed in an existing one.
  if (f.counter && d->editMode == EditInProgress)
    throw Error(errFieldReadOnly, QStringLiteral("Feld kann nicht aktualisiert werden (%1).").arg(f.name));
  // Converted to storage and back, so the buffer holds what a later read would return. A value
  // that does not fit throws before the buffer or the dirty mark changes.
  const QVariant stored = toStorage(v, f);
  d->buffer[i] = fromStorage(stored, f.type);
  d->dirty[i] = true;
}

RecordsetType Recordset::type() const { return d->type; }
QString Recordset::Source() const { return d->source; }
QVariantList Recordset::Params() const { return d->params; }
QString Recordset::table() const { return d->dynaset ? d->table : QString(); }
std::shared_ptr<Database> Recordset::database() const { return d->database; }
// A plain pointer that is not owned: an owner must take itself off before it is destroyed, as the
// data control's destructor does.
void Recordset::setOwner(Owner* owner) { d->owner = owner; }
Recordset::Owner* Recordset::owner() const { return d->owner; }

// ---- rows of a record set --------------------------------------------------------------------

RecordsetRows::RecordsetRows(std::shared_ptr<Recordset> rs) : rs_(std::move(rs)) {
  for (const auto& f : rs_->Fields()) columns_ << f.name;
}

QStringList RecordsetRows::columns() const { return columns_; }

// Starts at the current record, not the first, and moves the record set's own cursor, so an owner
// gets its events for each row. After the last record MoveNext goes behind the end, and the next
// call returns false.
bool RecordsetRows::next(QVector<QVariant>& row) {
  if (!rs_->hasCurrent()) return false;
  row.resize(columns_.size());
  for (int i = 0; i < columns_.size(); ++i) row[i] = rs_->value(i);
  rs_->MoveNext();
  return true;
}

// ---- rows of a query -------------------------------------------------------------------------

struct QueryRows::Impl {
  std::shared_ptr<Database> database;  // kept open while the rows are read
  std::shared_ptr<Database::Impl> db;
  // Declared after the connection and so destroyed before it: the statement is finalized while its
  // connection still exists.
  std::unique_ptr<Stmt> stmt;
  QList<FieldInfo> fields;
  QStringList columns;
  bool done = false;
};

QueryRows::QueryRows(std::shared_ptr<Database> db, const QString& source) : QueryRows(std::move(db), source, Condition()) {}

// Prepares the query and reads nothing yet; each next() fetches one row, so large results are not
// held in memory. Field types come from the declarations, not from the first row as in a snapshot.
QueryRows::QueryRows(std::shared_ptr<Database> db, const QString& source, const Condition& where)
    : d(std::make_unique<Impl>()) {
  d->database = std::move(db);
  d->db = d->database->d;
  d->stmt = std::make_unique<Stmt>(*d->db, toSqlite(where.appliedTo(source)));
  d->stmt->bind(where.params());
  d->fields = resultFields(*d->stmt);
  for (const FieldInfo& f : d->fields) d->columns << f.name;
}

QueryRows::~QueryRows() = default;

QStringList QueryRows::columns() const { return d->columns; }
QList<FieldInfo> QueryRows::fields() const { return d->fields; }

bool QueryRows::next(QVector<QVariant>& row) {
  // Stepping a statement that has been reset would run the query again from its first row.
  if (d->done) return false;
  d->db->checkOpen();
  if (!d->stmt->step()) {
    d->done = true;
    d->stmt->reset();  // ends the read: the file is free for writers again
    return false;
  }
  readRow(*d->stmt, d->fields, row);
  return true;
}

}  // namespace dao
