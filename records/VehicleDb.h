#pragma once
// The vehicle database without widgets: its schema, the main window's data controls, opening a
// database (InitDB), the menu commands "Datenbank ö&ffnen..." and "&Neue Datenbank anlegen..."
// after their file dialogs, converting an Access file, and the mapping of a previous-version
// vehicle row into the current table.
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "platform/dao_datacontrol.h"
#include "platform/dao_rows.h"

namespace velkor {

// ---- record sources -------------------------------------------------------------------------
inline const QString kData1Source = QStringLiteral("SELECT * FROM LOCO_DAT ORDER BY ISNULL(DC_COLL) DESC, DC_COLL, DC_ADR");
inline const QString kData2Source = QStringLiteral("SELECT DISTINCT(DC_COLL) FROM LOCO_DAT ORDER BY DC_COLL");
inline const QString kFTypesSource = QStringLiteral("SELECT * FROM FTYPES ORDER BY ISNULL(FZ_FTYPE_SEQ) DESC, FZ_FTYPE_SEQ, FZ_FTYPE");
inline const QString kLinesSource = QStringLiteral("SELECT * FROM LINES ORDER BY ISNULL(FZ_LINE_SEQ) DESC, FZ_LINE_SEQ, FZ_LINE");
inline const QString kErasSource = QStringLiteral("SELECT * FROM ERAS ORDER BY ISNULL(FZ_ERA_SEQ) DESC, FZ_ERA_SEQ, FZ_ERA");
inline const QString kManufsSource = QStringLiteral("SELECT * FROM MANUFS ORDER BY ISNULL(MD_MANUF_SEQ) DESC, MD_MANUF_SEQ, MD_MANUF");
inline const QString kMotorsSource = QStringLiteral("SELECT * FROM MOTORS ORDER BY ISNULL(MD_MOTOR_SEQ) DESC, MD_MOTOR_SEQ, MD_MOTOR");
inline const QString kDcManufsSource = QStringLiteral("DCMANUFS");
inline const QString kDcDecodersSource = QStringLiteral("DECODERS");

// ---- the main window's data controls ----------------------------------------------------------
// The main window's data controls, without widgets.
struct MainData {
  MainData();
  dao::DataControl Data1, Data2, datFTypes, datLines, datEras, datManufs, datMotors, datDcManufs, datDcDecoders;
};
MainData& mainData();

// Hooks the record form installs (defaults work on mainData().Data1 directly).
struct RecordFormHooks {
  std::function<void()> deleteCurrent;  // the record form's delete command
  std::function<void()> addNew;         // start a new record in the record form
};
RecordFormHooks& recordFormHooks();
// Puts the default hooks back (tests).
void resetRecordFormHooks();

// The import of a previous-version database (ConvertDB). Without one installed, InitDB says that
// the import is not available.
std::function<bool(const QString&)>& convertDbHook();

// ---- opening ----------------------------------------------------------------------------------
// Opens velkor::state().dbFilename: 0 bound, 1 not open, nullopt previous-version database.
std::optional<int> InitDB();

// Opens `file` on a thread of its own while the window is built: what the file is, the data
// controls' connection and their record sets. The next InitDB takes them when it opens that
// file (it waits for the thread); dropDatabaseAhead discards what no InitDB took.
void openDatabaseAhead(const QString& file);
void dropDatabaseAhead();

struct DbExamination;
// How InitDB tells what a file is and converts an Access file (examineDatabase and
// convertJetDatabase unless a test puts its own in).
std::function<DbExamination(const QString&)>& databaseExaminer();
std::function<QString(const QString&)>& jetConverter();

// What is open now, to go back to after a failed open.
struct DatabaseSnapshot {
  QString dbFilename;
  QString databaseName;   // of Data1
  QString glbQuery, glbQueryRep;
  QString data1RecordSource;
  QString data1Source;    // source of Data1's record set (a filter differs from RecordSource)
  QVariantList data1Params;
  QByteArray data1Bookmark;
};
DatabaseSnapshot snapshotDatabase();
// Binds every data control to the snapshot's database again (with Data1's filter and current
// record) and restores dbFilename and the filter texts. False when that database cannot be
// opened either (the controls are then closed).
bool restoreDatabase(const DatabaseSnapshot& snapshot);

// Before another database is opened: saves a record being edited, ignoring the save's own error.
// False when the record check refused it (dbValErr > 0); the caller stops then.
bool savePendingEdit();
// "Datenbank ö&ffnen..." after its dialog: opens `fileName` (nothing for an empty name). When the
// file cannot be opened, the previous database is bound again completely. Returns InitDB's
// result (nullopt also for an empty name); 0 and nullopt count as success for the caller, who
// then sets the caption and, without a current record, empties the decoder data.
std::optional<int> openDatabase(const QString& fileName);
// "&Neue Datenbank anlegen..." after its dialog: checks the template progDir/EMPTY.MDB, adds
// ".MDB" to a name without one, refuses an existing file, copies the template and opens the
// copy. On failure says why (or "Fehler beim Kopieren der Datenbank!") and keeps the previous
// database. True when the new database is open (Data1's caption is then "neuer Satz").
bool newDatabase(const QString& chosenName);
// The name the new database gets: ".MDB" appended when the file name has no dot.
QString newDatabaseName(const QString& chosenName);

// ---- schema -----------------------------------------------------------------------------------
// The columns of LOCO_DAT in table order.
QStringList vehicleColumns();
// The eight tables.
QStringList vehicleTables();
// Creates the eight tables and their indexes in an empty database.
void createSchema(dao::Database& db);
// The decoder manufacturers the template carries (number, name of at most 8 characters).
struct TemplateManufacturer {
  int number;
  const char* name;
};
const QList<TemplateManufacturer>& templateManufacturers();
// Writes the template's rows (decoder manufacturers).
void fillTemplateRows(dao::Database& db);
// Writes a starter set of the record form's lookup lists (the shipped template carries it).
void fillStarterLookupRows(dao::Database& db);
// Decoder manufacturers' names by number (table DCMANUFS), through one statement that is prepared
// again only for another database: the record form looks one up on every move, the sheet for
// every vehicle. Empty when the number has no manufacturer or its name is null; a database error
// is thrown (dao::Error).
class ManufacturerNames {
 public:
  QString name(const std::shared_ptr<dao::Database>& db, const QVariant& number);
  void reset() { query_.reset(); }

 private:
  std::unique_ptr<dao::Query> query_;
};

// Writes a new template file (EMPTY.MDB); an existing file is replaced.
void writeTemplate(const QString& path, bool withStarterLookups = false);

enum class DbKind {
  Current,          // the eight tables with the current vehicle table (SQLite)
  JetCurrent,       // an Access file with the current vehicle table: converted, never written
  PreviousVersion,  // a vehicle table of the previous version (one CV set per vehicle)
  Locked,           // in use by another program
  ReadOnly,         // a write was cut off, and the file is write-protected: the half-done
                    // change cannot be rolled back
  JournalKept,      // a write was cut off and has been rolled back, but its journal cannot be
                    // removed from the write-protected folder
  Damaged,          // an SQLite or Access header, but it cannot be read
  Other,            // not a vehicle database
};
struct DbExamination {
  DbKind kind = DbKind::Other;
  qint64 vehicles = 0;  // rows of LOCO_DAT (previous version)
  bool access = false;  // an Access (Jet) file
  QString detail;       // why a file could not be read, when it is not the file's damage
};
// Tells what a file is by its header and its tables (never by "some error happened").
DbExamination examineDatabase(const QString& path);
// By the table list and the columns of LOCO_DAT: Current, PreviousVersion or Other.
DbKind classifyTables(const QStringList& tables, const QStringList& locoDatColumns);

// ---- conversion and the previous version -----------------------------------------------------
// Reads an Access vehicle database into a new SQLite file beside it (jet::convertedName) and
// returns its path. The Access file is not written. Throws dao::Error.
QString convertJetDatabase(const QString& jetPath);

// The rows of LOCO_DAT of a previous-version file (Access or SQLite), and how many there are.
// The file is read once. Throws dao::Error (an Access file's read ends when `cancelled` turns
// true while the reader runs: jet::Snapshot::read).
struct PreviousVersionRows {
  qint64 count = 0;
  std::unique_ptr<dao::RowSource> rows;
};
PreviousVersionRows openPreviousVersionRows(const QString& path, const std::function<bool()>& cancelled = {});

// Whether the mapped values of a previous-version row are within their fields' ranges as the
// record form keeps them (DC_MANUF 0..255, ST_GROUP two digits, FZ_MAXSPEED three digits); a
// value in such a field that is no number does not fit either.
bool previousVersionValuesFit(const QList<QPair<QString, QVariant>>& values);

// A CV set field of exactly 1025 bytes: cut or filled with zero bytes; Null gives zeros.
QByteArray cvSetBytes(const QVariant& field);

// The values of a new LOCO_DAT row for one previous-version row: record number, collection
// (empty text unless the row has one), every source field by name except DC_RECNO, "..." for an
// empty long name, the row's CV set as set 1 ("Set 1") and four empty sets "Set 2".."Set 5".
// Throws dao::Error for a row without an address, a record number beyond 32767, or a source
// field the target does not have.
QList<QPair<QString, QVariant>> mapPreviousVersionRow(const QStringList& columns, const QVector<QVariant>& row,
                                                      int recordNumber, const QStringList& targetColumns);

}  // namespace velkor
