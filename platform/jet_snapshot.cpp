// The program's side of reading an Access file: the reader process started under limits, its
// copy checked before anything is taken from it, and copying from it into a database.
#include <sys/resource.h>

#include <csignal>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

#include "platform/dao_internal.h"
#include "platform/jet.h"
#include "platform/jet_internal.h"
#include "platform/pump.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELKOR_JET_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKOR_JET_ASAN 1
#endif
#endif

namespace jet {

namespace {

dao::Error damagedFile() {
  return dao::Error(dao::errDamaged, QStringLiteral("Die Access-Datei ist beschädigt oder keine Access-Datenbank."));
}

QString& programOverride() {
  static QString path;
  return path;
}

dao::Error cancelledRead() {
  return dao::Error(dao::errUserCancelled, QStringLiteral("Das Lesen der Access-Datei wurde abgebrochen."));
}

WaitGuard& waitGuard() {
  static WaitGuard guard;
  return guard;
}

enum class End { Finished, TooLong, Cancelled };

// Waits for the reader to end, at most `wallMs` of real time (the reader is a real process, also
// under a test's virtual clock). Inside the event loop when a guard is installed and this is the
// loop's thread: the loop wakes only for events, and the reader's end is one.
End waitForReader(QProcess& p, int wallMs, const std::function<bool()>& cancelled) {
  // The thread first: a read on another thread (the start-up's look ahead) must not even look at
  // the guard, which the loop's thread installs.
  const QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread() || !waitGuard())
    return p.waitForFinished(wallMs) ? End::Finished : End::TooLong;
  const QDeadlineTimer limit(wallMs);
  auto over = [&] { return p.state() == QProcess::NotRunning || (cancelled && cancelled()); };
  const WaitGuard guard = waitGuard();  // the one in force when the wait began
  guard([&] {
    while (!over() && !limit.hasExpired())
      pump::clock().runUntil(pump::now() + std::max<qint64>(limit.remainingTime(), 1), over, 0);
  });
  // A cancel counts even when the reader ended in the same moment: nothing read is used then.
  if (cancelled && cancelled()) return End::Cancelled;
  return p.state() == QProcess::NotRunning ? End::Finished : End::TooLong;
}

void lower(int resource, rlim_t want) {
  rlimit r{};
  if (getrlimit(resource, &r) != 0) return;
  if (r.rlim_max != RLIM_INFINITY && r.rlim_max < want) want = r.rlim_max;
  r.rlim_cur = want;
  r.rlim_max = want;
  setrlimit(resource, &r);
}

}  // namespace

Limits& readerLimits() {
  static Limits limits;
  return limits;
}

QString readerProgram() {
  if (!programOverride().isEmpty()) return programOverride();
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velkor-mdbread"));
}

void setReaderProgram(const QString& path) { programOverride() = path; }

void setReaderWaitGuard(WaitGuard guard) { waitGuard() = std::move(guard); }

void applyLimits(const Limits& limits, qint64 sourceBytes) {
#ifndef VELKOR_JET_ASAN
  lower(RLIMIT_AS, rlim_t(limits.memoryMb) * 1024 * 1024);
#endif
  // SIGXCPU at the soft limit ends the reader; the hard limit one second later is a SIGKILL.
  rlimit cpu{};
  if (getrlimit(RLIMIT_CPU, &cpu) == 0) {
    rlim_t soft = rlim_t(limits.cpuSeconds);
    if (cpu.rlim_max != RLIM_INFINITY && cpu.rlim_max <= soft) soft = cpu.rlim_max > 1 ? cpu.rlim_max - 1 : 1;
    cpu.rlim_cur = soft;
    if (cpu.rlim_max == RLIM_INFINITY || cpu.rlim_max > soft + 1) cpu.rlim_max = soft + 1;
    setrlimit(RLIMIT_CPU, &cpu);
  }
  // The copy is about as large as the file; a reader that writes far more is in a loop, and the
  // limit's signal ends it (with its default action, whatever the program does with it).
  lower(RLIMIT_FSIZE, rlim_t(sourceBytes > 0 ? sourceBytes : 0) * 4 + rlim_t(64) * 1024 * 1024);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(SIGXFSZ, &byDefault, nullptr);
  lower(RLIMIT_CORE, 0);
}

// ---- the copy -------------------------------------------------------------------------------

struct Snapshot::Impl {
  QString source;
  Version version = Version::None;
  std::unique_ptr<QTemporaryDir> dir;
  QString copyPath;
  std::shared_ptr<dao::Database> db;
  struct Table {
    QString name;
    QString copyName;
    QList<Column> columns;
    QStringList copyColumns;
    qint64 rows = 0;
  };
  QList<Table> tables;

  const Table& table(const QString& name) const {
    for (const Table& t : tables)
      if (t.name.compare(name, Qt::CaseInsensitive) == 0) return t;
    throw dao::Error(dao::errNoSuchTable, QStringLiteral("Tabelle '%1' nicht gefunden.").arg(name));
  }

  void run(const std::function<bool()>& cancelled) const {
    if (cancelled && cancelled()) throw cancelledRead();
    QProcess p;
    p.setProgram(readerProgram());
    p.setArguments({source, copyPath});
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    const Limits limits = readerLimits();
    const qint64 bytes = QFileInfo(source).size();
    p.setChildProcessModifier([limits, bytes] { applyLimits(limits, bytes); });
#ifdef VELKOR_JET_ASAN
    // The sanitizer's shadow memory needs the whole address space: its own resident-memory
    // limit stands in for the address-space limit.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty()) asan += u':';
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral("hard_rss_limit_mb=%1").arg(limits.memoryMb));
    p.setProcessEnvironment(env);
#endif
    p.start();
    if (!p.waitForStarted(10000))
      throw dao::Error(dao::errCannotOpen, QStringLiteral("Das Leseprogramm für Access-Dateien (%1) kann nicht gestartet werden.")
                                               .arg(p.program()));
    const End end = waitForReader(p, limits.wallMs, cancelled);
    if (end != End::Finished) {
      if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
      }
      if (end == End::Cancelled) throw cancelledRead();
      throw damagedFile();
    }
    if (p.exitStatus() != QProcess::NormalExit) throw damagedFile();
    switch (p.exitCode()) {
      case ReaderOk: return;
      case ReaderNotJet: throw dao::Error(dao::errNotADatabase, QStringLiteral("Datenbankformat nicht erkannt."));
      case ReaderCannotWrite:
        throw dao::Error(dao::errIo, QStringLiteral("Die Kopie der Access-Datei kann nicht geschrieben werden (%1).").arg(copyPath));
      default: throw damagedFile();
    }
  }

  // Takes nothing from the copy that does not add up: every table and column listed, numbered
  // without gaps, named, unique, and holding the rows the reader counted.
  void load() {
    db = dao::Database::open(copyPath, dao::OpenMode::ReadOnly);
    if (db->scalar(QStringLiteral("PRAGMA quick_check")).toString() != QLatin1String("ok")) throw damagedFile();
    auto info = db->OpenRecordset(QStringLiteral("SELECT version, tables, complete FROM jet_info"), dao::RecordsetType::Snapshot);
    if (info->RecordCount() != 1 || info->value(0).toLongLong() != int(version) || info->value(2).toLongLong() != 1)
      throw damagedFile();
    const qint64 tableCount = info->value(1).toLongLong();
    info->Close();
    auto list = db->OpenRecordset(QStringLiteral("SELECT idx, name, rows FROM jet_tables ORDER BY idx"), dao::RecordsetType::Snapshot);
    for (; !list->Eof(); list->MoveNext()) {
      Table t;
      if (list->value(0).toLongLong() != tables.size()) throw damagedFile();
      t.name = list->value(1).toString();
      t.rows = list->value(2).toLongLong();
      t.copyName = copy::tableName(int(tables.size()));
      if (t.name.isEmpty() || t.rows < 0) throw damagedFile();
      for (const Table& other : tables)
        if (other.name.compare(t.name, Qt::CaseInsensitive) == 0) throw damagedFile();
      tables << t;
    }
    list->Close();
    if (tables.size() != tableCount) throw damagedFile();
    for (int ti = 0; ti < tables.size(); ++ti) {
      Table& t = tables[ti];
      auto cols = db->OpenRecordset(QStringLiteral("SELECT idx, name, mdb_type, size FROM jet_columns WHERE tbl = ? ORDER BY idx"),
                                    dao::RecordsetType::Snapshot, {ti});
      for (; !cols->Eof(); cols->MoveNext()) {
        Column c;
        c.name = cols->value(1).toString();
        c.mdbType = cols->value(2).toInt();
        c.size = cols->value(3).toInt();
        c.type = fieldType(c.mdbType);
        if (cols->value(0).toLongLong() != t.columns.size() || c.name.isEmpty() || c.mdbType < 0 || c.mdbType > 255 ||
            c.size < 0)
          throw damagedFile();
        for (const Column& other : t.columns)
          if (other.name.compare(c.name, Qt::CaseInsensitive) == 0) throw damagedFile();
        t.copyColumns << copy::columnName(int(t.columns.size()));
        t.columns << c;
      }
      cols->Close();
      if (t.columns.isEmpty() || db->Columns(t.copyName).size() != t.columns.size() ||
          db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t.copyName)).toLongLong() != t.rows)
        throw damagedFile();
    }
  }
};

Snapshot::Snapshot(std::unique_ptr<Impl> d) : d(std::move(d)) {}
Snapshot::~Snapshot() {
  if (d && d->db) d->db->Close();
}

std::shared_ptr<Snapshot> Snapshot::read(const QString& path, const std::function<bool()>& cancelled) {
  if (!QFileInfo(path).isFile())
    throw dao::Error(dao::errFileNotFound, QStringLiteral("Datei '%1' nicht gefunden.").arg(path));
  auto impl = std::make_unique<Impl>();
  impl->source = path;
  impl->version = probe(path);
  if (impl->version == Version::None) throw dao::Error(dao::errNotADatabase, QStringLiteral("Datenbankformat nicht erkannt."));
  impl->dir = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("velkor-jet-XXXXXX")));
  if (!impl->dir->isValid())
    throw dao::Error(dao::errIo, QStringLiteral("Kein Platz für die Kopie der Access-Datei (%1).").arg(QDir::tempPath()));
  impl->copyPath = impl->dir->filePath(QStringLiteral("kopie.sqlite"));
  impl->run(cancelled);
  auto snapshot = fromCopy(path, impl->copyPath);
  snapshot->d->dir = std::move(impl->dir);  // the copy goes with the object
  return snapshot;
}

std::shared_ptr<Snapshot> Snapshot::fromCopy(const QString& sourcePath, const QString& copyPath) {
  auto impl = std::make_unique<Impl>();
  impl->source = sourcePath;
  impl->version = probe(sourcePath);
  impl->copyPath = copyPath;
  try {
    impl->load();
  } catch (const dao::Error&) {
    throw damagedFile();
  }
  return std::shared_ptr<Snapshot>(new Snapshot(std::move(impl)));
}

QString Snapshot::sourcePath() const { return d->source; }
Version Snapshot::version() const { return d->version; }

QStringList Snapshot::tables() const {
  QStringList out;
  for (const auto& t : d->tables) out << t.name;
  return out;
}

bool Snapshot::hasTable(const QString& table) const {
  for (const auto& t : d->tables)
    if (t.name.compare(table, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QList<Column> Snapshot::columns(const QString& table) const { return d->table(table).columns; }
qint64 Snapshot::rowCount(const QString& table) const { return d->table(table).rows; }
QString Snapshot::copyFile() const { return d->copyPath; }
QString Snapshot::copyTable(const QString& table) const { return d->table(table).copyName; }
QStringList Snapshot::copyColumns(const QString& table) const { return d->table(table).copyColumns; }

namespace {
// The rows of a table's copy under the file's own column names.
class CopyRows : public dao::RowSource {
 public:
  CopyRows(std::shared_ptr<dao::Recordset> rs, QStringList names) : rows_(std::move(rs)), names_(std::move(names)) {}
  QStringList columns() const override { return names_; }
  bool next(QVector<QVariant>& row) override { return rows_.next(row); }

 private:
  dao::RecordsetRows rows_;
  QStringList names_;
};
}  // namespace

std::unique_ptr<dao::RowSource> Snapshot::rows(const QString& table) const {
  const auto& t = d->table(table);
  QStringList names;
  for (const Column& c : t.columns) names << c.name;
  auto rs = d->db->OpenRecordset(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(t.copyColumns.join(u','), t.copyName),
                                 dao::RecordsetType::Snapshot);
  return std::make_unique<CopyRows>(std::move(rs), names);
}

// ---- copying --------------------------------------------------------------------------------

void copyInto(const Snapshot& source, dao::Database& target, const KeyRenumbering& renumber) {
  target.Execute(QStringLiteral("ATTACH DATABASE ? AS jetcopy"), {source.copyFile()});
  auto detach = [&] {
    try {
      target.Execute(QStringLiteral("DETACH DATABASE jetcopy"));
    } catch (const dao::Error&) {
    }
  };
  target.BeginTrans();
  try {
    for (const QString& table : source.tables()) {
      const QList<Column> jetCols = source.columns(table);
      const QStringList copyCols = source.copyColumns(table);
      if (!target.hasTable(table)) {
        QStringList defs;
        for (const Column& c : jetCols) defs << dao::quoteIdent(c.name) + u' ' + sqliteType(c);
        target.Execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(dao::quoteIdent(table), defs.join(QStringLiteral(", "))));
      }
      const QList<dao::FieldInfo> targetCols = target.Columns(table);
      QStringList into, from;
      QString keyInto, keyFrom;
      const bool renumbered = !renumber.table.isEmpty() && renumber.table.compare(table, Qt::CaseInsensitive) == 0;
      for (int i = 0; i < jetCols.size(); ++i) {
        for (const auto& f : targetCols) {
          if (f.name.compare(jetCols[i].name, Qt::CaseInsensitive) != 0) continue;
          if (renumbered && f.name.compare(renumber.column, Qt::CaseInsensitive) == 0) {
            keyInto = dao::quoteIdent(f.name);
            keyFrom = copyCols[i];
          } else {
            into << dao::quoteIdent(f.name);
            from << copyCols[i];
          }
          break;
        }
      }
      if (into.isEmpty() && keyInto.isEmpty()) continue;
      const QString t = dao::quoteIdent(table);
      const QString rows = QStringLiteral("jetcopy.") + source.copyTable(table);
      if (keyInto.isEmpty()) {
        target.Execute(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %3 FROM %4 ORDER BY rowid")
                           .arg(t, into.join(u','), from.join(u','), rows));
        continue;
      }
      // First the rows that keep their number, then the others numbered on after the largest.
      const QString numbered = QStringLiteral("(SELECT *, rowid AS jet_row, ROW_NUMBER() OVER (PARTITION BY %1 ORDER BY rowid) AS jet_nth FROM %2)")
                                   .arg(keyFrom, rows);
      const QString keeps = QStringLiteral("(typeof(%1) = 'integer' AND %1 >= 1 AND jet_nth = 1)").arg(keyFrom);
      QStringList intoAll = into, fromAll = from;
      intoAll << keyInto;
      fromAll << keyFrom;
      target.Execute(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %3 FROM %4 WHERE %5 ORDER BY jet_row")
                         .arg(t, intoAll.join(u','), fromAll.join(u','), numbered, keeps));
      const qlonglong largest = target.scalar(QStringLiteral("SELECT COALESCE(MAX(%1), 0) FROM main.%2").arg(keyInto, t)).toLongLong();
      fromAll.last() = QStringLiteral("? + ROW_NUMBER() OVER (ORDER BY jet_row)");
      target.Execute(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %3 FROM %4 WHERE NOT %5 ORDER BY jet_row")
                         .arg(t, intoAll.join(u','), fromAll.join(u','), numbered, keeps),
                     {largest});
    }
    target.CommitTrans();
  } catch (...) {
    target.Rollback();
    detach();
    throw;
  }
  detach();
}

}  // namespace jet
