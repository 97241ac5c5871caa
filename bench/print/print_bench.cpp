// The CSV export and the list to PDF on a large database, each side by side with its plain
// counterpart in one run: the CSV file against the sqlite3 shell writing the same query with
// -csv (timed inside the shell), the list against a plain QPainter loop that draws the same rows
// with the same font and page breaks into a PDF QPrinter. Each round runs both sides of each row,
// which first turning from round to round; the table shows min, median and max of each side and
// of the ratios pair by pair. The results are checked against the other side: every field of
// every row of the CSV file against the shell's, the list's text page by page against the plain
// loop's. Both sides' statements are written here from the templates' fields, not by the program.
// Exit code 0 every goal met, 1 a check failed, 3 a goal missed.
//
// usage: velkor_bench_print PROGRAM_FOLDER [ROUNDS]
//   PROGRAM_FOLDER holds DB/VELKORV3.MDB (bench/startup_db writes one with 10,000 vehicles) and
//   the report templates repl_ger.rpt and repc_ger.rpt.
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>

#include "bench/SimBench.h"
#include "bench/WindowWatch.h"
#include "platform/dao.h"
#include "platform/printer.h"
#include "print/CsvReport.h"
#include "print/ListReport.h"
#include "print/ReportTemplate.h"

using namespace velkor::report;

namespace {

using simbench::Stats;
using simbench::stats;

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The sqlite3 shell writing `sql` as CSV with its header into `out`, timed inside the shell from
// before it opens the database (as the program's export opens it) to after it has closed the
// output file: two clock marks of the extension that also brings the program's German
// collation, which the query's ORDER BY asks for, loaded again into the database's connection.
// The start of its process does not count. Milliseconds; -1 when the shell did not get through.
double shellCsvMs(const QString& db, const QString& sql, const QString& out, const QString& dir) {
  const QString script = dir + "/csv.sql";
  QFile f(script);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return -1;
  const QString load = QStringLiteral(".load '%1' sqlite3_extension_init").arg(VELKOR_GERMAN_COLLATION);
  f.write(QStringLiteral(".headers on\n.mode csv\n.output /dev/null\nSELECT bench_mark();\n.open --readonly '%1'\n%2\n"
                         ".output %3\n%4;\n.output /dev/null\nSELECT bench_mark();\n")
              .arg(db, load, out, sql)
              .toUtf8());
  f.close();
  QProcess p;
  p.setStandardInputFile(script);
  p.start("sqlite3", {"-batch", "-cmd", load});
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished(1000);
    return -1;
  }
  QList<qint64> marks;
  for (const QByteArray& line : p.readAllStandardError().split('\n'))
    if (line.startsWith("mark ")) marks << line.mid(5).toLongLong();
  return marks.size() == 2 ? double(marks[1] - marks[0]) / 1e6 : -1;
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

// A field as RFC 4180 writes it: quoted, its quotes doubled, when it holds a comma, a quote or a
// line break.
QString rfc4180(QString field) {
  if (!field.contains(QRegularExpression("[,\"\r\n]"))) return field;
  return '"' + field.replace('"', "\"\"") + '"';
}

QByteArray readAll(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The words of a PDF file page by page, each as "column | line | word": the list's column its
// left edge falls in (from the template's widths; 0 left of the first; none below the table,
// where the page number stands centred), its line by the top edge in whole points, as pdftotext
// finds them. Sorted, so that the order in which the two
// sides emit their texts does not count, but a word in another column or line does.
QList<QStringList> pdfWords(const QString& file, const Template& t, const ListLayout& l) {
  QProcess p;
  p.start("pdftotext", {"-bbox", file, "-"});
  if (!p.waitForFinished(120000)) return {};
  QList<QStringList> pages;
  static const QRegularExpression word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
  for (const QString& page : QString::fromUtf8(p.readAllStandardOutput()).split("<page ").mid(1)) {
    QStringList words;
    for (auto m = word.globalMatch(page); m.hasNext();) {
      const auto w = m.next();
      const double x = w.captured(1).toDouble() * 20, y = w.captured(2).toDouble() * 20;  // points to twips
      int column = 0;
      for (int edge = l.left; column < t.columns.size() && x >= edge - 20; ++column) edge += t.columns[column].width;
      if (y >= l.bottom) column = -1;
      words << QString("%1 | %2 | %3").arg(column).arg(qRound(w.captured(2).toDouble())).arg(w.captured(3));
    }
    words.sort();
    pages << words;
  }
  return pages;
}

// The fields a report template names, in its order ("Field=" lines), and its "Group=" field.
QStringList templateFields(const QString& file, const char* key = "Field=") {
  QFile f(file);
  QStringList out;
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.trimmed().startsWith(key)) out << QString::fromUtf8(line.trimmed().mid(int(qstrlen(key))));
  return out;
}

// The vehicles in the standard order. The price (a currency) is written with a decimal comma.
QString standardSelect(QStringList fields) {
  for (QString& f : fields)
    if (f == "MD_PRICE") f = "CASE WHEN MD_PRICE IS NULL THEN NULL ELSE replace(printf('%.15g', MD_PRICE), '.', ',') END AS MD_PRICE";
  return QString("SELECT %1 FROM LOCO_DAT %2").arg(fields.join(", "), simbench::standardOrder(dao::kGermanCollation));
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
    bool groupLine = newGroup || !groupOnPage;
    if (page == 0 || y + (groupLine ? l.row + l.line / 2 : 0) + l.row > l.bottom) {
      startPage();
      groupLine = true;  // a new page begins with its group's line
    }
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
  benchcli::usageLine() = "velkor_bench_print PROGRAM_FOLDER [ROUNDS]";
  benchcli::arguments(argc, argv, 1, 2);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const int rounds = benchcli::numberAt(argc, argv, 2, "ROUNDS", 1, 5);
  const QString dbFile = folder + "/DB/VELKORV3.MDB";
  if (!QFileInfo(dbFile).isFile()) benchcli::cannotRun("no database " + dbFile.toStdString());
  if (!QFileInfo(VELKOR_GERMAN_COLLATION).isFile())
    benchcli::cannotRun("no collation library " VELKOR_GERMAN_COLLATION " for the sqlite3 shell");
  simbench::needSqliteShell();
  {  // the list's pages are read with pdftotext; its version goes to stderr
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start("pdftotext", {"-v"});
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
      benchcli::cannotRun("pdftotext (poppler-utils) cannot be run: the list's pages are read with it");
  }
  simbench::WindowWatch windows;  // a box left up waiting for the user is a failed check
  QTemporaryDir out;
  QString error;
  const auto csvT = readTemplate(folder + "/repc_ger.rpt", Kind::Csv, &error);
  const auto listT = readTemplate(folder + "/repl_ger.rpt", Kind::List, &error);
  if (!csvT || !listT) {
    benchcli::cannotRun(error.toStdString());
  }
  const QStringList csvFields = templateFields(folder + "/repc_ger.rpt");
  const QString csvSql = standardSelect(csvFields);
  const QString listSql = standardSelect(templateFields(folder + "/repl_ger.rpt", "Group=") +
                                         templateFields(folder + "/repl_ger.rpt"));

  std::vector<double> csvOurs, csvShell, listOurs, listPlain;
  // The CSV file's first line, from the template's headings in its order, ended by CR LF; before
  // it UTF-8's byte-order mark.
  const QByteArray bom = "\xEF\xBB\xBF";
  QStringList headingFields;
  for (const QString& h : templateFields(folder + "/repc_ger.rpt", "Heading=")) headingFields << rfc4180(h);
  const QByteArray headingLine = headingFields.join(',').toUtf8() + "\r\n";
  const auto shownLine = [](const QByteArray& line) {
    return QString::fromUtf8(line).replace("\r", "\\r").replace("\n", "\\n");
  };
  // The program's CSV file against the template and the shell's file: its byte-order mark and
  // heading line, then every field of every record. What differs (the first few).
  int vehicles = 0, pages = 0;
  const auto csvDiffers = [&] {
    QStringList differences;
    const QByteArray bytes = readAll(out.filePath("ours.csv"));
    if (!bytes.startsWith(bom))
      differences << QString("CSV: the file begins %1, not with the byte-order mark EF BB BF")
                         .arg(QString::fromLatin1(bytes.left(3).toHex(' ').toUpper()));
    const QByteArray body = bytes.startsWith(bom) ? bytes.mid(bom.size()) : bytes;
    const qsizetype lineEnd = body.indexOf('\n');
    const QByteArray firstLine = body.left(lineEnd < 0 ? body.size() : lineEnd + 1);
    if (firstLine != headingLine)
      differences << QString("CSV: the heading line is \"%1\", the template's headings give \"%2\"")
                         .arg(shownLine(firstLine), shownLine(headingLine));
    const QList<QStringList> ours = parseCsv(bytes);
    const QList<QStringList> shell = parseCsv(readAll(out.filePath("shell.csv")));
    if (ours.size() != shell.size() || ours.size() != vehicles + 1)
      differences << QString("CSV: %1 records, the shell %2, vehicles %3").arg(ours.size()).arg(shell.size()).arg(vehicles);
    for (qsizetype i = 1; i < std::min(ours.size(), shell.size()) && differences.size() < 5; ++i)
      for (qsizetype k = 0; k < std::max(ours[i].size(), shell[i].size()); ++k)
        if (ours[i].value(k, "<missing>") != shell[i].value(k, "<missing>")) {
          differences << QString("CSV record %1, field %2 (%3): \"%4\", the shell \"%5\"")
                             .arg(i).arg(k + 1).arg(csvFields.value(int(k)), ours[i].value(k, "<missing>"),
                                                    shell[i].value(k, "<missing>"));
          break;
        }
    // No time (below 0): a run of the shell did not get through its script.
    if (std::any_of(csvShell.begin(), csvShell.end(), [](double ms) { return ms < 0; }))
      differences << "the sqlite3 shell did not write its file";
    return differences;
  };
  QStringList differences;
  for (int r = 0; r < rounds; ++r) {
    // CSV: what the user waits for from "Drucken": template, database, file.
    simbench::inTurn(
        r,
        [&] {
          QElapsedTimer t;
          t.start();
          QString e;
          const auto tpl = readTemplate(folder + "/repc_ger.rpt", Kind::Csv, &e);
          vehicles = writeCsv(dao::Database::open(dbFile, dao::OpenMode::ReadOnly), *tpl, {}, out.filePath("ours.csv"));
          csvOurs.push_back(msSince(t));
        },
        [&] { csvShell.push_back(shellCsvMs(dbFile, csvSql, out.filePath("shell.csv"), out.path())); });
    // Every round's file, untimed; the first that differs ends the run.
    differences += csvDiffers();
    if (!differences.isEmpty()) break;
    // The list to a PDF file.
    simbench::inTurn(
        r,
        [&] {
          QElapsedTimer t;
          t.start();
          QString e;
          const auto tpl = readTemplate(folder + "/repl_ger.rpt", Kind::List, &e);
          auto opened = printer::openPrinter(printer::kPdfTarget, out.filePath("ours.pdf"), &e);
          printList(*opened.printer, *tpl, dao::Database::open(dbFile, dao::OpenMode::ReadOnly), {});
          opened.printer->EndDoc();
          listOurs.push_back(msSince(t));
        },
        [&] {
          QElapsedTimer t;
          t.start();
          plainList(dbFile, listSql, *listT, out.filePath("plain.pdf"));
          listPlain.push_back(msSince(t));
        });
  }
  // The list's text (every cell, heading and page number) and its pages against the plain loop's,
  // when the list was made (the CSV checked every round above).
  // The list page by page: every word of each page (heading, group line, cell, page number) in
  // its column and line, against the plain loop's.
  QPrinter layoutDevice(QPrinter::HighResolution);
  layoutDevice.setOutputFormat(QPrinter::PdfFormat);
  layoutDevice.setPageSize(QPageSize(QPageSize::A4));
  layoutDevice.setFullPage(true);
  printer::PainterPrinter probe(&layoutDevice);
  const ListLayout layout = listLayout(probe);
  const bool listMade = !listOurs.empty() && !listPlain.empty();
  const QList<QStringList> ourPages = listMade ? pdfWords(out.filePath("ours.pdf"), *listT, layout) : QList<QStringList>();
  const QList<QStringList> plainPages = listMade ? pdfWords(out.filePath("plain.pdf"), *listT, layout) : QList<QStringList>();
  pages = int(ourPages.size());
  if (listMade && (pages <= 0 || ourPages.size() != plainPages.size()))
    differences << QString("list: %1 pages, the plain loop %2").arg(pages).arg(plainPages.size());
  for (qsizetype k = 0; k < std::min(ourPages.size(), plainPages.size()); ++k) {
    const QStringList &a = ourPages[k], &b = plainPages[k];
    if (a == b) continue;
    QStringList onlyOurs, onlyPlain;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyOurs));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyPlain));
    differences << QString("list page %1, words as column | line | word: only in the program's [%2], only in the "
                           "plain loop's [%3]")
                       .arg(k + 1)
                       .arg(onlyOurs.mid(0, 4).join("; "), onlyPlain.mid(0, 4).join("; "));
    break;
  }
  // No time (below 0): a run of the shell did not get through its script.
  if (std::any_of(csvShell.begin(), csvShell.end(), [](double ms) { return ms < 0; }))
    differences << "the sqlite3 shell did not write its file";
  if (windows.report()) differences << "a window was left up waiting for the user (above)";
  const bool same = differences.isEmpty();

  const Stats co = stats(csvOurs), cs = stats(csvShell), lo = stats(listOurs), lp = stats(listPlain);
  const Stats csvRatio = stats(simbench::ratios(csvOurs, csvShell)), listRatio = stats(simbench::ratios(listOurs, listPlain));
  std::printf("%d vehicles, %d rounds (both sides in each, which first turning), list of %d pages\n", vehicles, int(csvOurs.size()),
              pages);
  std::printf("%-34s %9s %9s %9s\n", "ms", "min", "median", "max");
  benchcli::cfprintf(stdout, "%-34s %9.1f %9.1f %9.1f\n", "CSV file (program)", co.min, co.median, co.max);
  benchcli::cfprintf(stdout, "%-34s %9.1f %9.1f %9.1f\n", "sqlite3 -csv, timed inside the shell", cs.min, cs.median,
                     cs.max);
  const bool csvMet = csvRatio.median <= 2.0, listMet = listRatio.median <= 1.5;
  benchcli::cfprintf(stdout, "%-34s %9.2f %9.2f %9.2f   goal: median <= 2, %s\n", "CSV ratio, pair by pair",
                     csvRatio.min, csvRatio.median, csvRatio.max, simbench::verdict(same, csvMet));
  benchcli::cfprintf(stdout, "%-34s %9.1f %9.1f %9.1f\n", "list to PDF (program)", lo.min, lo.median, lo.max);
  benchcli::cfprintf(stdout, "%-34s %9.1f %9.1f %9.1f\n", "plain QPainter loop", lp.min, lp.median, lp.max);
  benchcli::cfprintf(stdout, "%-34s %9.2f %9.2f %9.2f   goal: median <= 1.5, %s\n", "list ratio, pair by pair",
                     listRatio.min, listRatio.median, listRatio.max, simbench::verdict(same, listMet));
  for (const QString& d : differences) std::printf("  CHECK FAILED: %s\n", qPrintable(d));
  if (same)
    std::printf("results checked: every CSV field as the shell wrote it, the list's text as the plain loop drew it\n");
  return simbench::finish(same, csvMet && listMet);
}
