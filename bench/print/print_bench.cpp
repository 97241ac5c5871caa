// The CSV export and the list to PDF on a large database, each side by side with its plain
// counterpart in one run: the CSV file against the sqlite3 shell writing the same query with
// -csv, the list against a plain QPainter loop that draws the same rows with the same font and
// page breaks into a PDF QPrinter. Rounds interleave both sides; the table shows min, median and
// max, and the results are checked (same vehicles in the same order, same number of pages).
//
// usage: velkor_bench_print PROGRAM_FOLDER [ROUNDS]
//   PROGRAM_FOLDER holds DB/VELKORV3.MDB (bench/startup_db writes one with 10,000 vehicles) and
//   the report templates repl_ger.rpt and repc_ger.rpt.
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "records/RecordRules.h"
#include "bench/SimBench.h"
#include "platform/dao.h"
#include "platform/printer.h"
#include "print/CsvReport.h"
#include "print/ListReport.h"
#include "print/ReportTemplate.h"
#include "print/Selection.h"

using namespace velkor::report;

namespace {

using simbench::Stats;
using simbench::stats;

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Wall time of the sqlite3 shell writing `sql` as CSV into `out`.
double shellCsvMs(const QString& db, const QString& sql, const QString& out) {
  QProcess p;
  p.setStandardOutputFile(out);
  QElapsedTimer t;
  t.start();
  // The shell sorts in the program's German collation, as the query's ORDER BY asks.
  p.start("sqlite3", {"-csv", "-header", "-cmd", QStringLiteral(".load '%1' sqlite3_extension_init").arg(VELKOR_GERMAN_COLLATION),
                      db, sql});
  p.waitForFinished(-1);
  return msSince(t);
}

// The records of a CSV file (RFC 4180, CR LF or LF), without a byte-order mark.
QList<QStringList> parseCsv(QByteArray bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  const QString s = QString::fromUtf8(bytes);
  QList<QStringList> rows;
  QStringList row;
  QString field;
  bool quoted = false, any = false;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (quoted) {
      if (c == u'"' && i + 1 < s.size() && s[i + 1] == u'"') field += u'"', ++i;
      else if (c == u'"') quoted = false;
      else field += c;
    } else if (c == u'"') {
      quoted = true;
      any = true;
    } else if (c == u',') {
      row << field;
      field.clear();
    } else if (c == u'\n' || c == u'\r') {
      if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
      row << field;
      rows << row;
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (any || !row.isEmpty()) rows << (row << field);
  return rows;
}

QByteArray readAll(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int pdfPages(const QString& file) {
  QProcess p;
  p.start("pdftotext", {file, "-"});
  p.waitForFinished(-1);
  return int(p.readAllStandardOutput().count('\f'));
}

// The plain counterpart of the list: rows read with the sqlite3 library, each cell drawn with
// QPainter::drawText at the list's places, the same font, headings and page breaks, no cutting.
int plainList(const QString& dbFile, const QString& sql, const Template& t, const QString& pdf) {
  QPrinter device(QPrinter::HighResolution);
  device.setOutputFormat(QPrinter::PdfFormat);
  device.setOutputFileName(pdf);
  device.setPageSize(QPageSize(QPageSize::A4));
  device.setFullPage(true);
  printer::PainterPrinter probe(&device);  // only for the layout numbers, draws nothing
  const ListLayout l = listLayout(probe);
  QFont regular = printer::printFont(), bold;
  regular.setStyleStrategy(QFont::PreferNoShaping);
  regular.setPixelSize(200);
  bold = regular;
  bold.setBold(true);
  const qreal ascent = QFontMetricsF(regular).ascent();
  const qreal boldAscent = QFontMetricsF(bold).ascent();

  sqlite3* db = nullptr;
  sqlite3_open_v2(dbFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_create_collation_v2(db, dao::kGermanCollation, SQLITE_UTF8, nullptr, dao::germanCompare, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);

  QPainter painter;
  painter.begin(&device);
  const qreal scale = device.resolution() / 1440.0;
  painter.scale(scale, scale);
  painter.setPen(QPen(Qt::black, 8));
  int page = 0, y = 0, count = 0;
  QString group;
  bool haveGroup = false, groupNull = false, groupOnPage = false;
  auto startPage = [&] {
    if (page > 0) device.newPage();
    ++page;
    y = l.top;
    painter.setFont(bold);
    painter.drawText(QPointF(l.left, y + boldAscent), t.title);
    y += l.line * 3 / 2;
    int x = l.left;
    for (const Column& c : t.columns) {
      painter.drawText(QPointF(x + l.cellPad, y + boldAscent), c.heading);
      x += c.width;
    }
    y += l.line + 20;
    painter.drawLine(QPoint(l.left, y), QPoint(x, y));
    y += 40;
    painter.setFont(regular);
    painter.drawText(QPointF((l.left + l.right) / 2, l.footer + ascent), QStringLiteral("Seite %1").arg(page));
    groupOnPage = false;
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    const bool isNull = sqlite3_column_type(st, 0) == SQLITE_NULL;
    const QString coll = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    const bool newGroup = !haveGroup || isNull != groupNull || coll != group;
    const bool groupLine = newGroup || !groupOnPage;
    if (page == 0 || y + (groupLine ? l.row + l.line / 2 : 0) + l.row > l.bottom) startPage();
    if (groupLine) {
      if (groupOnPage) y += l.line / 2;
      painter.setFont(bold);
      painter.drawText(QPointF(l.left, y + boldAscent), isNull ? QStringLiteral("Ohne Sammlung") : "Sammlung: " + coll);
      painter.setFont(regular);
      y += l.row;
      groupOnPage = true;
      group = coll;
      groupNull = isNull;
      haveGroup = true;
    }
    int x = l.left;
    for (int i = 0; i < t.columns.size(); ++i) {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i + 1));
      if (text) painter.drawText(QPointF(x + l.cellPad, y + ascent), QString::fromUtf8(text));
      x += t.columns[i].width;
    }
    y += l.row;
    ++count;
  }
  painter.end();
  sqlite3_finalize(st);
  sqlite3_close(db);
  return count;
}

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
  const QString dbFile = folder + "/DB/VELKORV3.MDB";
  QTemporaryDir out;
  QString error;
  const auto csvT = readTemplate(folder + "/repc_ger.rpt", Kind::Csv, &error);
  const auto listT = readTemplate(folder + "/repl_ger.rpt", Kind::List, &error);
  if (!csvT || !listT) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  QStringList csvFields;
  for (const Column& c : csvT->columns) csvFields << c.field;
  const QString csvSql = dao::toSqlite(selectQuery(csvFields));
  const QString listSql = dao::toSqlite(selectQuery(listQueryFields(*listT)));

  QList<double> csvOurs, csvShell, shellEmpty, listOurs, listPlain;
  int vehicles = 0, pages = 0;
  bool same = true;
  for (int r = 0; r < rounds; ++r) {
    // CSV: what the user waits for from "Drucken": template, database, file.
    QElapsedTimer t;
    t.start();
    {
      QString e;
      const auto tpl = readTemplate(folder + "/repc_ger.rpt", Kind::Csv, &e);
      vehicles = writeCsv(dao::Database::open(dbFile, dao::OpenMode::ReadOnly), *tpl, {}, out.filePath("ours.csv"));
    }
    csvOurs << msSince(t);
    csvShell << shellCsvMs(dbFile, csvSql, out.filePath("shell.csv"));
    shellEmpty << shellCsvMs(dbFile, "SELECT 1", out.filePath("empty.csv"));

    // The list to a PDF file.
    t.restart();
    {
      QString e;
      const auto tpl = readTemplate(folder + "/repl_ger.rpt", Kind::List, &e);
      auto opened = printer::openPrinter(printer::kPdfTarget, out.filePath("ours.pdf"), &e);
      printList(*opened.printer, *tpl, dao::Database::open(dbFile, dao::OpenMode::ReadOnly), {});
      opened.printer->EndDoc();
    }
    listOurs << msSince(t);
    t.restart();
    const int plainRows = plainList(dbFile, listSql, *listT, out.filePath("plain.pdf"));
    listPlain << msSince(t);
    if (plainRows != vehicles) same = false;
  }

  // The results: the same vehicles in the same order, the same pages.
  const QList<QStringList> ours = parseCsv(readAll(out.filePath("ours.csv")));
  const QList<QStringList> shell = parseCsv(readAll(out.filePath("shell.csv")));
  if (ours.size() != shell.size() || ours.size() != vehicles + 1) same = false;
  for (int i = 1; same && i < ours.size(); ++i)
    if (ours[i].size() != csvFields.size() || ours[i].mid(0, 3) != shell[i].mid(0, 3)) same = false;
  pages = pdfPages(out.filePath("ours.pdf"));
  if (pages == 0 || pages != pdfPages(out.filePath("plain.pdf"))) same = false;

  const Stats co = stats(csvOurs), cs = stats(csvShell), ce = stats(shellEmpty), lo = stats(listOurs),
              lp = stats(listPlain);
  const double shellQuery = std::max(0.1, cs.median - ce.median);
  const double csvRatio = co.median / shellQuery;
  const double listRatio = lo.median / lp.median;
  std::printf("%d vehicles, %d rounds, list of %d pages\n", vehicles, rounds, pages);
  std::printf("%-28s %9s %9s %9s\n", "ms", "min", "median", "max");
  std::printf("%-28s %9.1f %9.1f %9.1f\n", "CSV file (program)", co.min, co.median, co.max);
  std::printf("%-28s %9.1f %9.1f %9.1f\n", "sqlite3 -csv (whole run)", cs.min, cs.median, cs.max);
  std::printf("%-28s %9.1f %9.1f %9.1f\n", "sqlite3 -csv SELECT 1", ce.min, ce.median, ce.max);
  std::printf("%-28s %9.1f %9.1f %9.1f\n", "list to PDF (program)", lo.min, lo.median, lo.max);
  std::printf("%-28s %9.1f %9.1f %9.1f\n", "plain QPainter loop", lp.min, lp.median, lp.max);
  std::printf("CSV: %.2fx the shell's query (its run less its start-up), goal <= 2x\n", csvRatio);
  std::printf("CSV: %.2fx the shell's whole run\n", co.median / cs.median);
  std::printf("list: %.2fx the plain loop, goal <= 1.5x\n", listRatio);
  std::printf("results %s\n", same ? "checked: same vehicles in the same order, same pages" : "DIFFER");
  if (!same) return 4;
  return (csvRatio <= 2.0 && listRatio <= 1.5) ? 0 : 3;
}
