// The record form's everyday operations on a large database, each measured against the same SQL
// run by the sqlite3 shell: every statement the operation runs is recorded (with its bound values)
// and replayed by the shell in one script, side by side in the same run.
//
// usage: velkor_bench_recordform PROGRAM_FOLDER [ROUNDS [OPERATION]]
//   PROGRAM_FOLDER holds DB/VELKORV3.MDB (bench/startup_db writes one with 10,000 vehicles);
//   OPERATION runs only that one (for profiling).
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "state/MainState.h"
#include "app/VehicleDb.h"
#include "app/dlgTable.h"
#include "app/main_win.h"
#include "platform/msgbox.h"

namespace {

QStringList* g_trace = nullptr;

int traceStatement(unsigned, void*, void* stmt, void*) {
  if (!g_trace) return 0;
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql) *g_trace << QString::fromUtf8(sql) + ";";
  sqlite3_free(sql);
  return 0;
}

double median(QList<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Wall time of the sqlite3 shell running a script on the database (output thrown away).
double shellMs(const QString& db, const QString& script) {
  QProcess p;
  p.setStandardInputFile(script);
  p.setStandardOutputFile(QProcess::nullDevice());
  QElapsedTimer t;
  t.start();
  // The shell sorts in the program's German collation, as the recorded ORDER BYs ask.
  const QString collation = QCoreApplication::applicationDirPath() + "/libvelkor_bench_german.so";
  p.start("sqlite3", {"-batch", "-cmd", ".load '" + collation + "' sqlite3_extension_init", db});
  p.waitForFinished(-1);
  return double(t.nsecsElapsed()) / 1e6;
}

struct Operation {
  const char* name;
  const char* what;
  std::function<void()> run;
  // Statements run on a connection of their own (not traced), once per run.
  QStringList ownSql;
  bool checked = true;  // counts for the 2x rule
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM_FOLDER [ROUNDS]\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  msgbox::Recorder answers;  // a "nothing found" would be answered, and shows in the counts
  main_win w;
  if (!w.Form_Load(folder)) {
    std::fprintf(stderr, "the database in %s cannot be opened\n", qPrintable(folder));
    return 1;
  }
  w.show();
  auto& d1 = velkor::mainData().Data1;
  const QString dbFile = velkor::state().dbFilename;
  // Every connection of the main window's data controls.
  auto& md = velkor::mainData();
  for (dao::DataControl* c : {&md.Data1, &md.Data2, &md.datFTypes, &md.datLines, &md.datEras, &md.datManufs,
                              &md.datMotors, &md.datDcManufs, &md.datDcDecoders})
    if (c->Database()) sqlite3_trace_v2(c->Database()->handle(), SQLITE_TRACE_STMT, traceStatement, nullptr);
  const int n = d1.Recordset().RecordCount();
  auto emptyCombos = [&] {
    for (QComboBox* c : {w.dc_coll, w.fz_ftype, w.fz_line, w.fz_era, w.md_manuf, w.md_motor}) c->setEditText("");
  };
  auto filterBy = [&](const QString& coll) {
    w.butFind_Click();
    emptyCombos();
    w.dc_coll->setEditText(coll);
    w.butFilter_Click();
  };

  const QString listSql =
      "SELECT DC_COLL, DC_ADR, ST_SNAME, FZ_FTYPE, FZ_LINE, MD_MANUF, DC_DECODER FROM LOCO_DAT "
      "ORDER BY (DC_COLL IS NULL), DC_COLL, DC_ADR;";
  const QString allSql = "SELECT * FROM LOCO_DAT ORDER BY (DC_COLL IS NULL), DC_COLL, DC_ADR;";
  const QList<Operation> ops = {
      {"move", "the record form's record set read record by record, every field, in the standard order",
       [&] {
         // What every move reads: the record form's record set, on a connection of its own.
         auto db = dao::Database::open(dbFile, dao::OpenMode::ReadOnly);
         sqlite3_trace_v2(db->handle(), SQLITE_TRACE_STMT, traceStatement, nullptr);
         auto rs = db->OpenRecordset(velkor::kData1Source);
         const int fields = int(rs->Fields().size());
         qint64 values = 0;
         for (; !rs->Eof(); rs->MoveNext())
           for (int i = 0; i < fields; ++i) values += rs->value(i).isValid();
         if (values == 0) std::printf("no data read\n");
       },
       {}},
      {"scan", "the same record by record, against one SELECT of all vehicles in the standard order",
       [&] {
         auto db = dao::Database::open(dbFile, dao::OpenMode::ReadOnly);
         auto rs = db->OpenRecordset(velkor::kData1Source);
         const int fields = int(rs->Fields().size());
         qint64 values = 0;
         for (; !rs->Eof(); rs->MoveNext())
           for (int i = 0; i < fields; ++i) values += rs->value(i).isValid();
         if (values == 0) std::printf("no data read\n");
       },
       {allSql},
       false},
      {"form", "the same through the record form: navigator, record load and the boxes, 10,000 moves",
       [&] {
         d1.navigate(dao::ActionMoveFirst);
         for (int i = 1; i < n; ++i) d1.navigate(dao::ActionMoveNext);
       },
       {},
       false},
      {"find", "Suchen by long name, 10 vehicles near the end of the order",
       [&] {
         for (int i = 0; i < 10; ++i) {
           w.butFind_Click();
           emptyCombos();
           w.fz_lname->setText(QString("Lokomotive Nummer %1").arg(n - 3 * i));
           w.butOK_Click();
         }
       },
       {}},
      {"find*", "Suchen with a wildcard in the remark, 10 times",
       [&] {
         for (int i = 0; i < 10; ++i) {
           w.butFind_Click();
           emptyCombos();
           w.md_info->setPlainText(QString("*zu Fahrzeug %1").arg(n - 7 * i));
           w.butOK_Click();
         }
       },
       {}},
      {"filter", "Filtern: by collection, manufacturer (umlaut), long name and remark (wildcards), type",
       [&] {
         const std::pair<QWidget*, QString> filters[] = {{w.dc_coll, "Museum"},
                                                         {w.md_manuf, "märklin"},
                                                         {w.fz_lname, "*Nummer 99*"},
                                                         {w.md_info, "*Fahrzeug 12*"},
                                                         {w.dc_type, "2"}};
         for (const auto& [box, text] : filters) {
           w.butFind_Click();
           emptyCombos();
           if (auto* c = qobject_cast<QComboBox*>(box)) c->setEditText(text);
           else if (auto* e = qobject_cast<QLineEdit*>(box)) e->setText(text);
           else if (auto* p = qobject_cast<QPlainTextEdit*>(box)) p->setPlainText(text);
           w.butFilter_Click();
         }
       },
       {}},
      {"table", "open the table view on all vehicles",
       [&] {
         dlgTable v(&w);
         v.startAddress = n;
         v.Form_Load();
       },
       {listSql}},
  };

  QTemporaryDir tmp;
  QFile empty(tmp.path() + "/empty.sql");
  empty.open(QIODevice::WriteOnly);
  empty.close();
  std::printf("%d vehicles in %s\n", n, qPrintable(dbFile));
  std::printf("%-7s %10s %10s %7s  %s\n", "op", "program", "sqlite3", "ratio", "(medians of rounds, ms)");
  bool ok = true;
  for (const Operation& op : ops) {
    if (!only.isEmpty() && only != op.name) continue;
    if (QString(op.name) == "table" || QString(op.name) == "form") filterBy("");  // all vehicles, no filter
    QList<double> prog, shell;
    QStringList sql;
    for (int r = 0; r < rounds; ++r) {
      QStringList trace;
      g_trace = &trace;
      QElapsedTimer t;
      t.start();
      op.run();
      prog << double(t.nsecsElapsed()) / 1e6;
      g_trace = nullptr;
      trace << op.ownSql;
      sql = trace;
      const QString script = tmp.path() + QString("/%1.sql").arg(op.name);
      QFile f(script);
      f.open(QIODevice::WriteOnly);
      f.write(trace.join('\n').toUtf8());
      f.close();
      shell << shellMs(dbFile, script) - shellMs(dbFile, empty.fileName());
    }
    const double p = median(prog), s = median(shell);
    const double ratio = s > 0 ? p / s : 0;
    if (op.checked) ok = ok && ratio <= 2.0;
    std::printf("%-7s %10.1f %10.1f %7.2f%s %s; %lld statements\n", op.name, p, s, ratio, op.checked ? " " : "*",
                op.what, static_cast<long long>(sql.size()));
  }
  std::printf("messages shown: %lld\n", static_cast<long long>(answers.messages().size()));
  for (const auto& m : answers.messages()) std::printf("  %s\n", qPrintable(m.text));
  std::printf("* for information: scan compares reading record by record with one streaming SELECT;\n"
              "  form adds the record form's boxes (text layout), which is no query\n");
  std::printf("%s\n", ok ? "every operation within 2x the sqlite3 shell" : "SLOWER than 2x the sqlite3 shell");
  w.close();
  return ok ? 0 : 3;
}
