// The Printer object: the print position, pages that start only when drawn on, the document's
// end and abort, the current printer, PDF files through QPainter, and the jobs that system printers
// hand to the spooler.
#include "platform/printer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/printer_file.h"
#include "tests/support/FileSizeLimit.h"

#include <csignal>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using printer::RecordingPrinter;
using Op = RecordingPrinter::Op;

// pdfinfo's "Pages:" and "Page size:" of a PDF, as "3 pages, 612 x 792 pts".
QString pdfPages(const QByteArray& pdf) {
  QTemporaryDir dir;
  QFile f(dir.filePath("job.pdf"));
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(pdf);
  f.close();
  QProcess p;
  p.start("pdfinfo", {f.fileName()});
  p.waitForFinished(30000);
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  const auto pages = QRegularExpression(R"(Pages:\s+(\d+))").match(out);
  const auto size = QRegularExpression(R"(Page size:\s+([\d.]+ x [\d.]+ pts))").match(out);
  return QString("%1 pages, %2").arg(pages.captured(1), size.captured(1));
}

// Draws `pages` pages with a line of text each.
void drawPages(printer::Printer& p, int pages) {
  for (int i = 1; i <= pages; ++i) {
    if (i > 1) p.NewPage();
    p.CurrentX = 800;
    p.CurrentY = 800;
    p.Print(QString("Seite %1").arg(i));
  }
}

QStringList entries(const QString& folder) { return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

TEST(Printer, ThePrintPositionFollowsTextAndLines) {
  RecordingPrinter p(11906, 16838);
  p.CurrentX = 800;
  p.CurrentY = 100;
  p.PrintOn("abc");
  EXPECT_EQ(p.CurrentX, 1100);
  EXPECT_EQ(p.CurrentY, 100);
  p.Print("de");
  EXPECT_EQ(p.CurrentX, 0);
  EXPECT_EQ(p.CurrentY, 100 + RecordingPrinter::kLineHeight);
  p.Print();  // an empty line moves on without drawing
  EXPECT_EQ(p.CurrentY, 100 + 2 * RecordingPrinter::kLineHeight);
  p.Line(10, 20, 30, 40);
  EXPECT_EQ(QList<int>({p.CurrentX, p.CurrentY}), QList<int>({30, 40}));
  p.LineTo(50, 40);
  p.CurrentY = 0;
  p.Cell(100, 500, "Hallo Welt");
  p.Cell(100, 50, "Hallo");
  EXPECT_EQ(p.CurrentX, 50);
  ASSERT_EQ(p.ops().size(), 6);
  EXPECT_EQ(p.ops()[0].text, "abc");
  EXPECT_EQ(QList<int>({p.ops()[0].x1, p.ops()[0].y1}), QList<int>({800, 100}));
  EXPECT_EQ(QList<int>({p.ops()[1].x1, p.ops()[1].y1}), QList<int>({1100, 100}));
  EXPECT_EQ(QList<int>({p.ops()[3].x1, p.ops()[3].y1, p.ops()[3].x2}), QList<int>({30, 40, 50}));
  EXPECT_EQ(p.ops()[4].text, QString::fromUtf8("Hall…"));
  EXPECT_EQ(p.ops()[5].text, "");  // not even the ellipsis fits
}

TEST(Printer, PagesStartWhenDrawnOnAndTheDocumentEnds) {
  {
    RecordingPrinter p(11906, 16838);
    p.NewPage();
    EXPECT_TRUE(p.EndDoc());
    EXPECT_TRUE(p.ops().isEmpty()) << "nothing drawn, nothing printed";
    EXPECT_EQ(p.Page(), 0);
  }
  RecordingPrinter p(11906, 16838);
  int breaks = 0;
  p.betweenPages = [&] { ++breaks; };
  p.PrintOn("1");
  p.NewPage();
  EXPECT_EQ(QList<int>({p.CurrentX, p.CurrentY}), QList<int>({0, 0}));
  p.NewPage();  // two breaks without anything between: one new page
  p.PrintOn("2");
  p.NewPage();  // right before the end: no empty page
  EXPECT_TRUE(p.EndDoc());
  EXPECT_EQ(breaks, 3);
  QList<int> kinds;
  for (const Op& o : p.ops()) kinds << o.kind;
  EXPECT_EQ(kinds, (QList<int>{Op::Text, Op::NewPage, Op::Text, Op::End}));
  EXPECT_EQ(p.ops()[2].page, 2);
  p.PrintOn("after the end");
  EXPECT_EQ(p.ops().size(), 4);

  RecordingPrinter k(11906, 16838);
  k.PrintOn("x");
  k.KillDoc();
  k.PrintOn("y");
  EXPECT_TRUE(k.killed());
  EXPECT_FALSE(k.EndDoc());
  EXPECT_EQ(k.ops().size(), 2);
  EXPECT_EQ(k.ops().last().kind, Op::Kill);

  RecordingPrinter gone(11906, 16838);
  gone.refuseBegin = true;
  gone.PrintOn("x");
  EXPECT_TRUE(gone.failed());
  EXPECT_FALSE(gone.EndDoc());
  EXPECT_EQ(gone.errorText(), "Der Drucker Testdrucker kann nicht drucken.");
}

TEST(Printer, TheCurrentPrinterAndTheList) {
  printer::setSystemPrinters([] { return printer::SystemPrinters{{"Laser", "Tinte"}, "Tinte"}; });
  EXPECT_EQ(printer::installedPrinters(), (QStringList{"Laser", "Tinte", printer::kPdfTarget}));
  EXPECT_EQ(printer::currentPrinter(), "Tinte");
  printer::setCurrentPrinter("Laser");
  EXPECT_EQ(printer::currentPrinter(), "Laser");
  printer::setSystemPrinters([] { return printer::SystemPrinters{}; });
  EXPECT_EQ(printer::installedPrinters(), QStringList{printer::kPdfTarget});
  EXPECT_EQ(printer::currentPrinter(), printer::kPdfTarget);
  QString error;
  EXPECT_FALSE(printer::openPrinter("Laser", QString(), &error).printer);
  EXPECT_EQ(error, QString::fromUtf8("Der Drucker Laser ist nicht verfügbar."));
  printer::setSystemPrinters({});
}

TEST(Printer, PdfFiles) {
  QTemporaryDir dir;
  QString error;
  {
    auto o = printer::openPrinter(printer::kPdfTarget, dir.filePath("a.pdf"), &error);
    ASSERT_TRUE(o.printer);
    EXPECT_EQ(o.printer->DeviceName(), printer::kPdfTarget);
    EXPECT_EQ(QList<int>({o.printer->Width(), o.printer->Height()}), QList<int>({11906, 16838}));  // A4
    EXPECT_GT(o.printer->TextHeight(), 150);
    o.printer->setFontBold(true);
    EXPECT_GT(o.printer->TextWidth("Adresse"), o.printer->TextWidth("Adr"));
    o.printer->PrintOn("Seite 1");
    o.printer->NewPage();
    o.printer->Line(800, 800, 5000, 800);
    EXPECT_TRUE(o.printer->EndDoc());
  }
  EXPECT_TRUE(QFile(dir.filePath("a.pdf")).size() > 500);
  QFile a(dir.filePath("a.pdf"));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  const QByteArray first = a.readAll();
  a.close();
  EXPECT_EQ(pdfPages(first), "2 pages, 595 x 842 pts");
  {
    auto o = printer::openPrinter(printer::kPdfTarget, dir.filePath("b.pdf"), &error);
    o.printer->PrintOn("weg");
    o.printer->KillDoc();
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("b.pdf"))) << "a dropped document leaves no file";
  {
    // A dropped document over an existing file keeps that file.
    auto o = printer::openPrinter(printer::kPdfTarget, dir.filePath("a.pdf"), &error);
    drawPages(*o.printer, 3);
    o.printer->KillDoc();
  }
  a.open(QIODevice::ReadOnly);
  EXPECT_EQ(a.readAll(), first);
  a.close();
  EXPECT_EQ(entries(dir.path()), QStringList{"a.pdf"});

  auto o = printer::openPrinter(printer::kPdfTarget, dir.filePath("no/such/folder/c.pdf"), &error);
  o.printer->PrintOn("x");
  EXPECT_FALSE(o.printer->EndDoc());
  EXPECT_EQ(o.printer->errorText(),
            QString::fromUtf8("Die PDF-Datei %1 kann nicht geschrieben werden.").arg(dir.filePath("no/such/folder/c.pdf")));
}

// The file-size limit is a write error in the program, but a program started from it gets the
// signal's default action, as from a shell: its write past the limit ends it.
TEST(Printer, AProgramStartedFromHereIsEndedAtItsFileSizeLimit) {
  printer::writeErrorsAtFileSizeLimit();
  QTemporaryDir dir;
  QProcess sh;
  sh.start("/bin/sh", {"-c", "ulimit -f 1; dd if=/dev/zero of='" + dir.filePath("gross") +
                                 "' bs=4096 count=1 2>/dev/null; echo $?"});
  ASSERT_TRUE(sh.waitForFinished(10000));
  EXPECT_EQ(sh.readAllStandardOutput().trimmed(), QByteArray::number(128 + SIGXFSZ));
}

TEST(Printer, APdfFileThatCannotBeWrittenIsToldAndLeavesNothing) {
  QTemporaryDir dir;
  QString error;
  {
    // The disk fills up (a file-size limit stands in for it): the file could not be written, and
    // neither it nor a part of it stays.
    auto o = printer::openPrinter(printer::kPdfTarget, dir.filePath("voll.pdf"), &error);
    FileSizeLimit limit(8000);
    drawPages(*o.printer, 40);
    EXPECT_FALSE(o.printer->EndDoc());
    EXPECT_EQ(o.printer->errorText(), QString::fromUtf8("Die PDF-Datei %1 kann nicht geschrieben werden.").arg(dir.filePath("voll.pdf")));
  }
  EXPECT_TRUE(entries(dir.path()).isEmpty()) << entries(dir.path()).join(' ').toStdString();

  // A write-protected file is refused and stays as it was.
  const QString old = dir.filePath("alt.pdf");
  QFile f(old);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("alt");
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  auto o = printer::openPrinter(printer::kPdfTarget, old, &error);
  drawPages(*o.printer, 1);
  EXPECT_FALSE(o.printer->EndDoc());
  EXPECT_EQ(o.printer->errorText(), QString::fromUtf8("Die PDF-Datei %1 ist schreibgeschützt.").arg(old));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "alt");
  EXPECT_EQ(entries(dir.path()), QStringList{"alt.pdf"});
}

// System printers draw on the paper they report and hand a whole document to the spooler as one
// job when it ends; a dropped or failed document reaches it not at all.
TEST(Printer, SystemPrintersHandWholeJobsToTheSpooler) {
  QTemporaryDir spool;
  const QByteArray oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(spool.path()));
  printer::setSystemPrinters([] {
    printer::SystemPrinters s{{"Letter", "A4"}, "Letter", {}};
    s.paper = [](const QString& name) {
      return name == "Letter" ? QPageSize(QPageSize::Letter) : name == "A4" ? QPageSize(QPageSize::A4) : QPageSize();
    };
    return s;
  });
  printer::RecordingSpooler spooler;
  QString error;
  {
    auto o = printer::openPrinter("Letter", QString(), &error);
    ASSERT_TRUE(o.printer) << error.toStdString();
    EXPECT_EQ(o.printer->DeviceName(), "Letter");
    EXPECT_EQ(QList<int>({o.printer->Width(), o.printer->Height()}), QList<int>({12240, 15840}));
    drawPages(*o.printer, 3);
    EXPECT_TRUE(spooler.jobs().isEmpty()) << "nothing before the end";
    EXPECT_TRUE(o.printer->EndDoc()) << o.printer->errorText().toStdString();
  }
  ASSERT_EQ(spooler.jobs().size(), 1);
  EXPECT_EQ(spooler.jobs()[0].printer, "Letter");
  EXPECT_EQ(spooler.jobs()[0].title, "VELKOR");
  EXPECT_EQ(pdfPages(spooler.jobs()[0].pdf), "3 pages, 612 x 792 pts");
  EXPECT_TRUE(entries(spool.path()).isEmpty()) << "the job's file goes once it is handed over";

  // "Abbruch" between pages: the device is dropped and the spooler gets nothing.
  {
    auto o = printer::openPrinter("A4", QString(), &error);
    ASSERT_TRUE(o.printer);
    EXPECT_EQ(o.printer->Width(), 11906);
    o.printer->betweenPages = [&] {
      if (o.printer->Page() == 5) o.printer->KillDoc();
    };
    drawPages(*o.printer, 50);
    EXPECT_TRUE(o.printer->killed());
    EXPECT_FALSE(o.printer->EndDoc());
  }
  EXPECT_EQ(spooler.jobs().size(), 1);
  EXPECT_TRUE(entries(spool.path()).isEmpty());

  // The spooler refuses the job: told, and nothing left.
  spooler.refusal = "Drucker angehalten";
  {
    auto o = printer::openPrinter("A4", QString(), &error);
    drawPages(*o.printer, 1);
    EXPECT_FALSE(o.printer->EndDoc());
    EXPECT_EQ(o.printer->errorText(), "Der Drucker A4 meldet einen Fehler: Drucker angehalten");
  }
  EXPECT_TRUE(entries(spool.path()).isEmpty());

  // The job's file cannot be written whole: told, and nothing reaches the spooler.
  spooler.refusal.clear();
  {
    auto o = printer::openPrinter("A4", QString(), &error);
    FileSizeLimit limit(8000);
    drawPages(*o.printer, 40);
    EXPECT_FALSE(o.printer->EndDoc());
    // Named by the printer the user chose, not by the job's file.
    EXPECT_EQ(o.printer->errorText(), QString::fromUtf8("Die Druckdatei für den Drucker A4 kann im Ordner %1 nicht "
                                                        "geschrieben werden.").arg(spool.path()));
  }
  EXPECT_EQ(spooler.jobs().size(), 2);
  EXPECT_TRUE(entries(spool.path()).isEmpty());

  EXPECT_FALSE(printer::openPrinter("Weg", QString(), &error).printer);
  EXPECT_EQ(error, QString::fromUtf8("Der Drucker Weg ist nicht verfügbar."));
  printer::setSystemPrinters({});
  if (oldTmp.isNull()) qunsetenv("TMPDIR");
  else qputenv("TMPDIR", oldTmp);
}

}  // namespace
