// The vehicle database's tables, the template's rows, and telling database files apart.
#include <QFile>

#include "records/VehicleDb.h"
#include "platform/jet.h"

namespace velkor {

namespace {

// Text columns compare without regard to case, as they did in Jet. Widths are those of the
// record form's inputs; the lookup names and the texts that hold them get 50.
const char* const kSchema[] = {
    "CREATE TABLE LOCO_DAT ("
    " DC_RECNO INTEGER PRIMARY KEY AUTOINCREMENT,"
    " DC_ADR SMALLINT,"
    " DC_COLL VARCHAR(16) COLLATE NOCASE,"
    " DC_TYPE SMALLINT,"
    " ST_SNAME VARCHAR(6) COLLATE NOCASE,"
    " ST_GROUP SMALLINT,"
    " FZ_LNAME VARCHAR(40) COLLATE NOCASE,"
    " FZ_FTYPE VARCHAR(50) COLLATE NOCASE,"
    " FZ_CODE VARCHAR(12) COLLATE NOCASE,"
    " FZ_OPCODE VARCHAR(8) COLLATE NOCASE,"
    " FZ_MAXSPEED SMALLINT,"
    " FZ_LINE VARCHAR(50) COLLATE NOCASE,"
    " FZ_ERA VARCHAR(50) COLLATE NOCASE,"
    " MD_MANUF VARCHAR(50) COLLATE NOCASE,"
    " MD_CATNO VARCHAR(16) COLLATE NOCASE,"
    " MD_SCALE VARCHAR(16) COLLATE NOCASE,"
    " MD_PRICE CURRENCY,"
    " MD_MOTOR VARCHAR(50) COLLATE NOCASE,"
    " MD_INFO VARCHAR(240) COLLATE NOCASE,"
    " MD_USER_1 VARCHAR(40) COLLATE NOCASE,"
    " MD_USER_2 VARCHAR(40) COLLATE NOCASE,"
    " MD_USER_3 VARCHAR(40) COLLATE NOCASE,"
    " MD_PIC BLOB,"
    " DC_MANUF SMALLINT,"
    " DC_DECODER VARCHAR(8) COLLATE NOCASE,"
    " DC_DEC_VER VARCHAR(50) COLLATE NOCASE,"
    " DC_CV BLOB, DC_CV_1 BLOB, DC_CV_2 BLOB, DC_CV_3 BLOB, DC_CV_4 BLOB,"
    " DC_CV_ST BLOB, DC_CV_1_ST BLOB, DC_CV_2_ST BLOB, DC_CV_3_ST BLOB, DC_CV_4_ST BLOB,"
    " DC_CV_NAME VARCHAR(50) COLLATE NOCASE, DC_CV_NAME_1 VARCHAR(50) COLLATE NOCASE,"
    " DC_CV_NAME_2 VARCHAR(50) COLLATE NOCASE, DC_CV_NAME_3 VARCHAR(50) COLLATE NOCASE,"
    " DC_CV_NAME_4 VARCHAR(50) COLLATE NOCASE)",
    // A second vehicle with an address already present is refused (duplicate key, 3022).
    "CREATE UNIQUE INDEX LOCO_DAT_DC_ADR ON LOCO_DAT (DC_ADR)",
    // The record form's order and its collection list, read without a pass over every row.
    "CREATE INDEX LOCO_DAT_ORDER ON LOCO_DAT ((DC_COLL IS NULL), DC_COLL, DC_ADR)",
    "CREATE INDEX LOCO_DAT_DC_COLL ON LOCO_DAT (DC_COLL)",
    "CREATE TABLE FTYPES (FZ_FTYPE_SEQ INTEGER, FZ_FTYPE VARCHAR(50) COLLATE NOCASE)",
    "CREATE TABLE LINES (FZ_LINE_SEQ INTEGER, FZ_LINE VARCHAR(50) COLLATE NOCASE)",
    "CREATE TABLE ERAS (FZ_ERA_SEQ INTEGER, FZ_ERA VARCHAR(50) COLLATE NOCASE)",
    "CREATE TABLE MANUFS (MD_MANUF_SEQ INTEGER, MD_MANUF VARCHAR(50) COLLATE NOCASE)",
    "CREATE TABLE MOTORS (MD_MOTOR_SEQ INTEGER, MD_MOTOR VARCHAR(50) COLLATE NOCASE)",
    "CREATE TABLE DCMANUFS (DC_MANUF_SEQ INTEGER, DC_MANUF SMALLINT, DC_MANUF_TEXT VARCHAR(8) COLLATE NOCASE)",
    "CREATE UNIQUE INDEX DCMANUFS_DC_MANUF ON DCMANUFS (DC_MANUF)",
    "CREATE TABLE DECODERS (DC_SEQ INTEGER, DC_MANUF SMALLINT, DC_DECODER VARCHAR(8) COLLATE NOCASE)",
    "CREATE INDEX DECODERS_DC_MANUF ON DECODERS (DC_MANUF)",
};

}  // namespace

QStringList vehicleColumns() {
  static const QStringList cols = {
      "DC_RECNO", "DC_ADR", "DC_COLL", "DC_TYPE", "ST_SNAME", "ST_GROUP", "FZ_LNAME", "FZ_FTYPE",
      "FZ_CODE", "FZ_OPCODE", "FZ_MAXSPEED", "FZ_LINE", "FZ_ERA", "MD_MANUF", "MD_CATNO", "MD_SCALE",
      "MD_PRICE", "MD_MOTOR", "MD_INFO", "MD_USER_1", "MD_USER_2", "MD_USER_3", "MD_PIC", "DC_MANUF",
      "DC_DECODER", "DC_DEC_VER", "DC_CV", "DC_CV_1", "DC_CV_2", "DC_CV_3", "DC_CV_4", "DC_CV_ST",
      "DC_CV_1_ST", "DC_CV_2_ST", "DC_CV_3_ST", "DC_CV_4_ST", "DC_CV_NAME", "DC_CV_NAME_1",
      "DC_CV_NAME_2", "DC_CV_NAME_3", "DC_CV_NAME_4"};
  return cols;
}

QStringList vehicleTables() {
  return {"LOCO_DAT", "FTYPES", "LINES", "ERAS", "MANUFS", "MOTORS", "DCMANUFS", "DECODERS"};
}

void createSchema(dao::Database& db) {
  db.BeginTrans();
  try {
    for (const char* sql : kSchema) db.Execute(QString::fromLatin1(sql));
    db.CommitTrans();
  } catch (...) {
    db.Rollback();
    throw;
  }
}

const QList<TemplateManufacturer>& templateManufacturers() {
  // NMRA manufacturer numbers (the decoders report them in CV 8). 0 is the general entry that
  // has no decoder types and uses the general description file.
  static const QList<TemplateManufacturer> list = {
      {0, "Default"},  {11, "NCE"},       {62, "Tams"},     {78, "TrainOM"},  {85, "Uhlenbr"},
      {97, "Doehler"}, {99, "Lenz"},      {123, "Massoth"}, {129, "Digitrax"}, {131, "Märklin"},
      {145, "Zimo"},   {151, "ESU"},      {153, "TCS"},     {157, "Kuehn"},   {161, "Roco"},
      {162, "Piko"},
  };
  return list;
}

namespace {
// A starter set for the record form's lists, so a new collection can be entered at once; the user
// changes them in the lookup dialogs. Positions follow the order given here.
struct LookupRows {
  const char* insert;
  std::initializer_list<const char*> names;
};
const LookupRows kLookupRows[] = {
    {"INSERT INTO FTYPES (FZ_FTYPE_SEQ, FZ_FTYPE) VALUES (?, ?)",
     {"Dampflok", "Diesellok", "E-Lok", "Triebwagen", "Personenwagen", "Güterwagen", "Steuerwagen", "Sonderfahrzeug"}},
    {"INSERT INTO LINES (FZ_LINE_SEQ, FZ_LINE) VALUES (?, ?)",
     {"DB", "DB AG", "DR", "DRG", "K.Bay.Sts.B.", "ÖBB", "SBB", "SNCF", "NS", "Privatbahn"}},
    {"INSERT INTO ERAS (FZ_ERA_SEQ, FZ_ERA) VALUES (?, ?)", {"I", "II", "III", "IV", "V", "VI"}},
    {"INSERT INTO MANUFS (MD_MANUF_SEQ, MD_MANUF) VALUES (?, ?)",
     {"Märklin", "Trix", "Roco", "Fleischmann", "Piko", "Brawa", "Liliput", "LGB", "ESU", "Arnold", "Minitrix"}},
    {"INSERT INTO MOTORS (MD_MOTOR_SEQ, MD_MOTOR) VALUES (?, ?)",
     {"Gleichstrom", "Allstrom", "Glockenanker", "Fünfpol", "Hochleistungsmotor"}},
};
}  // namespace

void fillTemplateRows(dao::Database& db) {
  db.BeginTrans();
  try {
    for (const auto& m : templateManufacturers())
      db.Execute("INSERT INTO DCMANUFS (DC_MANUF_SEQ, DC_MANUF, DC_MANUF_TEXT) VALUES (NULL, ?, ?)",
                 {m.number, QString::fromUtf8(m.name)});
    db.CommitTrans();
  } catch (...) {
    db.Rollback();
    throw;
  }
}

void fillStarterLookupRows(dao::Database& db) {
  db.BeginTrans();
  try {
    for (const auto& table : kLookupRows) {
      int seq = 0;
      for (const char* name : table.names) db.Execute(QString::fromUtf8(table.insert), {++seq, QString::fromUtf8(name)});
    }
    db.CommitTrans();
  } catch (...) {
    db.Rollback();
    throw;
  }
}

void writeTemplate(const QString& path, bool withStarterLookups) {
  QFile::remove(path);
  auto db = dao::Database::create(path);
  createSchema(*db);
  fillTemplateRows(*db);
  if (withStarterLookups) fillStarterLookupRows(*db);
  db->Execute("VACUUM");
  db->Close();
}

DbKind classifyTables(const QStringList& tables, const QStringList& locoDatColumns) {
  if (!tables.contains(QStringLiteral("LOCO_DAT"), Qt::CaseInsensitive)) return DbKind::Other;
  bool allColumns = true;
  for (const QString& c : vehicleColumns())
    if (!locoDatColumns.contains(c, Qt::CaseInsensitive)) allColumns = false;
  if (allColumns) {
    for (const QString& t : vehicleTables())
      if (!tables.contains(t, Qt::CaseInsensitive)) return DbKind::Other;
    return DbKind::Current;
  }
  // The previous version kept one CV set per vehicle: the vehicle table with an address
  // column but without the fields of the further sets.
  if (locoDatColumns.contains(QStringLiteral("DC_ADR"), Qt::CaseInsensitive)) return DbKind::PreviousVersion;
  return DbKind::Other;
}

DbExamination examineDatabase(const QString& path) {
  DbExamination ex;
  switch (dao::fileFormat(path)) {
    case dao::FileFormat::SQLite: {
      try {
        std::shared_ptr<dao::Database> db;
        try {
          db = dao::Database::open(path, dao::OpenMode::ReadOnly);
        } catch (const dao::Error& e) {
          // A write cut off by a kill leaves a hot journal, which a read-only connection cannot
          // roll back: that is no damage. Rolled back, the file holds what it held before.
          if (e.number() != dao::errReadOnly) throw;
          if (!dao::Database::rollBackInterrupted(path)) {
            ex.kind = DbKind::JournalKept;
            return ex;
          }
          db = dao::Database::open(path, dao::OpenMode::ReadOnly);
        }
        const QStringList tables = db->TableNames();
        QStringList cols;
        for (const auto& f : db->Columns(QStringLiteral("LOCO_DAT"))) cols << f.name;
        ex.kind = classifyTables(tables, cols);
        if (ex.kind == DbKind::PreviousVersion)
          ex.vehicles = db->scalar(QStringLiteral("SELECT COUNT(*) FROM LOCO_DAT")).toLongLong();
        db->Close();
      } catch (const dao::Error& e) {
        switch (e.number()) {
          case dao::errLocked: ex.kind = DbKind::Locked; break;
          case dao::errReadOnly: ex.kind = DbKind::ReadOnly; break;
          default: ex.kind = DbKind::Damaged;
        }
      }
      break;
    }
    case dao::FileFormat::Jet: {
      ex.access = true;
      try {
        auto file = jet::Snapshot::read(path);
        const QStringList tables = file->tables();
        QStringList cols;
        if (file->hasTable(QStringLiteral("LOCO_DAT")))
          for (const auto& c : file->columns(QStringLiteral("LOCO_DAT"))) cols << c.name;
        const DbKind k = classifyTables(tables, cols);
        if (k == DbKind::PreviousVersion) {
          ex.kind = k;
          ex.vehicles = file->rowCount(QStringLiteral("LOCO_DAT"));
        } else if (cols.size() && [&] {
                     for (const QString& c : vehicleColumns())
                       if (!cols.contains(c, Qt::CaseInsensitive)) return false;
                     return true;
                   }()) {
          ex.kind = DbKind::JetCurrent;  // lookup tables it lacks are made empty on conversion
        } else {
          ex.kind = DbKind::Other;
        }
      } catch (const dao::Error& e) {
        ex.kind = DbKind::Damaged;
        // The file's own damage has one text; a reader that cannot run says why.
        if (e.number() != dao::errDamaged && e.number() != dao::errNotADatabase) ex.detail = e.description();
      }
      break;
    }
    default:
      ex.kind = DbKind::Other;
  }
  return ex;
}

}  // namespace velkor
