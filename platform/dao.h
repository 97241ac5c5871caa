#pragma once
// Data access in the manner of DAO over SQLite: a Database (one SQLite file), Recordsets with
// dynaset semantics (a key set fixed when opened; rows added through the record set stay at its
// end until a requery), conditions with bound parameters, and the SQL rendering of the few Jet
// forms the program's query texts use. The Data control (no widget) is in dao_datacontrol.h.
//
// Errors are thrown as dao::Error carrying the engine's error number (3022 duplicate key, 3021
// no current record, ...), so callers test the numbers the program has always tested.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <exception>
#include <memory>
#include <optional>

struct sqlite3;

namespace dao {

// Error numbers of the engine that the program's code reacts to.
enum ErrorCode : int {
  errObjectNotSet = 91,            // no record set / database behind a data control
  errUpdateWithoutEdit = 3020,     // Update or CancelUpdate without AddNew or Edit
  errInvalidArgument = 3001,
  errNoCurrentRecord = 3021,
  errDuplicateKey = 3022,          // a unique index refused the row
  errFileNotFound = 3024,
  errReadOnly = 3027,              // record set or database cannot be updated
  errIo = 3043,                    // disk or network error
  errDamaged = 3049,               // the file is damaged
  errLocked = 3050,                // the file is locked by another user
  errCannotOpen = 3051,            // no access to the file
  errUserCancelled = 3059,         // the user cancelled the operation
  errSyntax = 3075,                // the query text was refused
  errNoSuchTable = 3078,
  errInvalidBookmark = 3159,
  errFieldTooSmall = 3163,         // text longer than the column's width
  errFieldReadOnly = 3164,         // counter column of a stored row
  errRecordDeleted = 3167,
  errNotSupported = 3251,          // operation not supported for this kind of record set
  errItemNotFound = 3265,          // no field of that name
  errNumericOverflow = 3349,
  errObjectClosed = 3420,
  errTypeConversion = 3421,
  errCancelled = 3426,             // the data control's Validate cancelled the action
  errNotADatabase = 3343,          // unrecognised database format
};

class Error : public std::exception {
 public:
  Error(int number, QString description);
  int number() const { return number_; }
  const QString& description() const { return description_; }
  const char* what() const noexcept override { return what_.constData(); }

 private:
  int number_;
  QString description_;
  QByteArray what_;
};

// Field types with DAO's numbers (the record form tests 10 for text, 2..5 for numbers).
enum class FieldType : int {
  Unknown = 0, Boolean = 1, Byte = 2, Integer = 3, Long = 4, Currency = 5, Single = 6,
  Double = 7, Date = 8, Binary = 9, Text = 10, LongBinary = 11, Memo = 12,
};

struct FieldInfo {
  QString name;
  FieldType type = FieldType::Unknown;
  int size = 0;            // Text: declared width in characters; numbers: bytes; 0 = no limit
  bool counter = false;    // numbered by the database (INTEGER PRIMARY KEY); fixed once stored
};

// Field type and width from an SQLite declared type: VARCHAR(16) -> Text 16, SMALLINT -> Integer,
// TEXT -> Memo, BLOB -> LongBinary, CURRENCY -> Currency, ...
FieldInfo fieldInfoFromDecl(const QString& name, const QString& declaredType);

// Every connection the dao layer opens knows this collation: German order without regard to
// case, umlauts with their base letters ("Märklin" before "Massoth"), through QCollator (ICU).
// The stored schema keeps NOCASE, so any SQLite tool reads the file.
inline constexpr const char* kGermanCollation = "GERMAN";
// The collation's comparison, in the form SQLite calls it (UTF-8 texts).
int germanCompare(void* unused, int n1, const void* text1, int n2, const void* text2);

// Renders the Jet forms of a query text in SQLite: ISNULL(x) DESC in an ORDER BY becomes
// (x IS NULL), so rows with a value come first, as in Jet; each column named in the ORDER BY
// sorts in the German collation, as Jet sorted texts (numbers sort as numbers all the same).
// Only the program's own constant query texts pass through here; values go in as bound
// parameters.
QString toSqlite(const QString& jetSql);

// A condition of terms joined with AND, each "field = value", "field LIKE pattern" (Jet
// pattern: * any text, ? one character), "field >= value" or "field <= value". Values are always
// bound parameters; field names must be plain identifiers. EqualText compares a text exactly but without regard to case, umlauts
// included, as Jet compared texts (ASCII text as "= ? COLLATE NOCASE", which an index serves;
// other text as a LIKE whose pattern has every wildcard escaped).
class Condition {
 public:
  enum class Op { Equal, Like, EqualText, AtLeast, AtMost };
  struct Term {
    QString field;
    Op op = Op::Equal;
    QVariant value;
  };

  Condition() = default;
  Condition(const QString& field, const QVariant& value) { equal(field, value); }
  Condition& equal(const QString& field, const QVariant& value) { return add(field, Op::Equal, value); }
  Condition& like(const QString& field, const QString& pattern) { return add(field, Op::Like, pattern); }
  Condition& equalText(const QString& field, const QString& text) { return add(field, Op::EqualText, text); }
  Condition& atLeast(const QString& field, const QVariant& value) { return add(field, Op::AtLeast, value); }
  Condition& atMost(const QString& field, const QVariant& value) { return add(field, Op::AtMost, value); }
  // Throws Error(errItemNotFound) for a field name that is not a plain identifier.
  Condition& add(const QString& field, Op op, const QVariant& value);

  bool isEmpty() const { return terms_.isEmpty(); }
  const QList<Term>& terms() const { return terms_; }

  // SQL with one "?" per term ("DC_ADR = ? AND ST_SNAME LIKE ? ESCAPE '\'") and its parameters.
  QString sql() const;
  // A program's query text with the condition put in as WHERE before its ORDER BY (joined to a
  // WHERE it has); the text unchanged when the condition is empty. The parameters are params().
  QString appliedTo(const QString& source) const;
  QVariantList params() const;
  // The condition as the program shows it in its filter text (glbQuery): text values in double
  // quotes with inner quotes doubled, numbers as they are.
  QString jetText() const;
  // The same as a report selection formula: {TABLE.FIELD}='text' (inner ' doubled).
  QString reportFormula(const QString& table) const;

 private:
  QList<Term> terms_;
};

// SQLite pattern (ESCAPE '\') for a Jet LIKE pattern.
QString likePattern(const QString& jetPattern);
// SQLite pattern (ESCAPE '\') that matches exactly `text`: every wildcard character escaped.
QString likeLiteral(const QString& text);

// Every connection the dao layer opens has LIKE redefined to ignore case for all letters (SQLite's
// own LIKE folds only A-Z), so "märklin" LIKE "MÄRKLIN". The same function for other uses:
// pattern with % and _, `escape` 0 for none.
bool likeMatch(const QString& pattern, const QString& text, QChar escape = QChar());
// The same LIKE and the German collation on a connection opened elsewhere (a benchmark's sqlite3
// shell loads them, so it runs the program's statements with the program's meaning).
void registerFunctions(sqlite3* db);

class Recordset;

// The settings every connection runs with, in the order they are set. Benchmarks hand the same
// statements to the sqlite3 shell. The file's pages are read into SQLite's own bounded cache,
// not mapped: a long browse through the collection must not grow the process by the file's size.
const QStringList& connectionPragmas();

// The actions a data control announces to its Validate event.
enum DataAction : int {
  ActionCancel = 0, ActionMoveFirst = 1, ActionMovePrevious = 2, ActionMoveNext = 3,
  ActionMoveLast = 4, ActionAddNew = 5, ActionUpdate = 6, ActionDelete = 7, ActionFind = 8,
  ActionBookmark = 9, ActionClose = 10, ActionUnload = 11,
};

enum class RecordsetType { Dynaset, Snapshot, ForwardOnly };
enum class OpenMode { ReadWrite, ReadOnly };

// One open SQLite database file.
class Database : public std::enable_shared_from_this<Database> {
 public:
  // Opens an existing file (never creates one). Throws Error: 3024 missing, 3051 no access,
  // 3343 not a database, 3049 damaged, 3050 locked.
  static std::shared_ptr<Database> open(const QString& path, OpenMode mode = OpenMode::ReadWrite);
  // Creates a new, empty database file; refuses (3051) when the file exists.
  static std::shared_ptr<Database> create(const QString& path);
  // Rolls back a write that was cut off (a hot journal beside the file, left by a writer that
  // was killed or lost its power), as any connection that may write does before it reads. A
  // read-only open cannot, and fails with 3027. False when the rollback was made but its journal
  // could not be removed (a write-protected folder): the file holds what it held before the cut
  // write, and the next reader meets the journal again. Throws Error as open does; 3027 when the
  // file is write-protected, so that the rollback cannot be made.
  static bool rollBackInterrupted(const QString& path);
  // How long a statement waits for another connection's lock before it fails with 3050.
  static void setBusyTimeout(int ms);
  static int busyTimeout();

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  QString Name() const;
  bool isOpen() const;
  bool isReadOnly() const;
  // Closes the database and every record set still open on it.
  void Close();

  // Opens a record set on a table name or a SELECT (Jet forms rendered by toSqlite). A SELECT
  // of one table's columns (or *) gives an updatable dynaset; anything else a snapshot.
  std::shared_ptr<Recordset> OpenRecordset(const QString& source,
                                           RecordsetType type = RecordsetType::Dynaset,
                                           const QVariantList& params = {});
  // The same with a condition appended as WHERE (before any ORDER BY of the source).
  std::shared_ptr<Recordset> OpenRecordset(const QString& source, const Condition& where,
                                           RecordsetType type = RecordsetType::Dynaset);
  // Runs one statement. Throws Error (3022 for a duplicate key).
  void Execute(const QString& sql, const QVariantList& params = {});
  qint64 RecordsAffected() const;
  // Runs a query and returns the first column of its first row (invalid when there is none).
  QVariant scalar(const QString& sql, const QVariantList& params = {});

  void BeginTrans();
  void CommitTrans();
  void Rollback();
  bool inTransaction() const;
  // A number that changes whenever the file's content changes, through this connection or any
  // other (as seen at the start of this connection's last read). Without running a statement.
  quint32 dataVersion() const;

  QStringList TableNames() const;
  bool hasTable(const QString& table) const;
  // Columns of a table with types and declared widths; empty when the table does not exist.
  QList<FieldInfo> Columns(const QString& table) const;
  std::optional<FieldInfo> Column(const QString& table, const QString& column) const;

  sqlite3* handle() const;

  struct Impl;
  explicit Database(std::shared_ptr<Impl> d);

 private:
  friend class Query;
  friend class QueryRows;
  std::shared_ptr<Impl> d;
};

class Stmt;

// A statement prepared once and run many times with other values (a look-up on every move of
// the record form). Run on a database that has been closed meanwhile it throws 3420.
class Query {
 public:
  Query(std::shared_ptr<Database> db, const QString& sql);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  const Database* database() const { return db_.get(); }
  // The first column of the first row for these values (invalid when there is none).
  QVariant scalar(const QVariantList& params = {});
  // The first row for these values, each column as a record set's field gives it (by the
  // column's declared type); false when there is none.
  bool row(const QVariantList& params, QVector<QVariant>& out);
  // Runs the statement to its end with these values; the number of rows it changed.
  qint64 execute(const QVariantList& params = {});

 private:
  std::shared_ptr<Database> db_;
  std::unique_ptr<Stmt> stmt_;
  QList<FieldInfo> fields_;
};

// A record set. Dynasets read the current row when it becomes current, so changes of other
// record sets on the same file show; rows added here stay at the end until Requery.
class Recordset {
 public:
  enum EditModeValue { EditNone = 0, EditInProgress = 1, EditAdd = 2 };

  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // Moving. MoveNext at the end and MovePrevious at the start throw 3021; moving onto the end
  // or the start sets Eof / Bof. MoveFirst / MoveLast on an empty record set throw 3021.
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  bool Bof() const;
  bool Eof() const;
  // 0-based position of the current record; -1 without one (also while adding).
  int AbsolutePosition() const;
  // Makes the record at this 0-based position current (3001 outside the record set).
  void setAbsolutePosition(int position);
  int RecordCount() const;
  bool hasCurrent() const;

  // Opaque identity of the current record; setting it makes that record current (3159 unknown).
  QByteArray Bookmark() const;
  void setBookmark(const QByteArray& bookmark);
  // Bookmark of the row last added or changed through this record set.
  QByteArray LastModified() const;

  int EditMode() const;
  void AddNew();
  void Edit();
  // Saves the edit or the new row in one transaction. A refused save (duplicate key 3022, a
  // Validate that cancelled 3426, a row another connection deleted meanwhile 3167, ...) throws
  // and leaves the record in edit with its values.
  void Update();
  // The same, reporting instead of throwing: false and the error in *error when refused.
  bool tryUpdate(Error* error = nullptr);
  // Saves without asking the data control (its UpdateRecord and the save before a move);
  // `notify` tells the data control when the current record changed (after adding).
  void UpdateNoValidate(bool notify = true);
  void CancelUpdate();
  // Deletes the current row; afterwards there is no current record until a move.
  void Delete();

  // Makes the first row that satisfies the condition current; NoMatch tells whether one did.
  // Without a match the current record stays as it was.
  void FindFirst(const Condition& condition);
  bool NoMatch() const;

  // Reads the rows again (current order and contents) and makes the first current.
  void Requery();
  void Close();
  bool isOpen() const;

  // Fields in the order of the source.
  QList<FieldInfo> Fields() const;
  std::optional<FieldInfo> field(const QString& name) const;
  bool hasField(const QString& name) const;
  // Position of a field in Fields(); -1 when there is none. For reading many records by position.
  int fieldIndex(const QString& name) const;
  // Value of a field of the current record (or of the edit buffer while editing/adding);
  // Null is an invalid QVariant. Throws 3021 without a current record, 3265 for an unknown name.
  QVariant value(const QString& name) const;
  QVariant operator[](const QString& name) const { return value(name); }
  // The same by the field's position in Fields() (for reading many rows).
  QVariant value(int index) const;
  // Sets a field of the edit buffer (3020 when not editing). Text longer than the column's
  // width throws 3163; a value that does not convert to the column's type throws 3421.
  void setValue(const QString& name, const QVariant& value);

  bool Updatable() const;
  RecordsetType type() const;
  // What it was opened from: the source text as given, and its parameters.
  QString Source() const;
  QVariantList Params() const;
  // The base table of a dynaset (empty for a snapshot).
  QString table() const;
  std::shared_ptr<Database> database() const;

  // A data control that watches this record set: asked before each action, told after the
  // current record changed. Set by dao::DataControl.
  class Owner {
   public:
    virtual ~Owner() = default;
    // Returns false to cancel the action (the caller gets Error 3426).
    virtual bool beforeAction(Recordset& rs, int action) = 0;
    // A record became current (also an empty result after a move, AddNew, Requery).
    virtual void afterMove(Recordset& rs) = 0;
    // The values of the current record changed without a move (CancelUpdate).
    virtual void afterCancel(Recordset& rs) = 0;
  };
  void setOwner(Owner* owner);
  Owner* owner() const;

  struct Impl;
  explicit Recordset(std::unique_ptr<Impl> d);

 private:
  // Runs an action announced to the owner first.
  bool announce(int action);
  std::unique_ptr<Impl> d;
};

// Reads what the file header says: SQLite, Jet (Access) or something else.
enum class FileFormat { Missing, SQLite, Jet, Other };
FileFormat fileFormat(const QString& path);

}  // namespace dao
