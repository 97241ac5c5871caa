// The Printer object: the print position, pages that start only when drawn on, the document's
// end and abort, the current printer, and PDF files through QPainter.
#include "platform/printer.h"

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using printer::RecordingPrinter;
using Op = RecordingPrinter::Op;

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
  {
    auto o = printer::openPrinter(printer::kPdfTarget, dir.filePath("b.pdf"), &error);
    o.printer->PrintOn("weg");
    o.printer->KillDoc();
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("b.pdf"))) << "a dropped document leaves no file";
  auto o = printer::openPrinter(printer::kPdfTarget, dir.filePath("no/such/folder/c.pdf"), &error);
  o.printer->PrintOn("x");
  EXPECT_FALSE(o.printer->EndDoc());
  EXPECT_EQ(o.printer->errorText(),
            QString::fromUtf8("Die PDF-Datei %1 kann nicht geschrieben werden.").arg(dir.filePath("no/such/folder/c.pdf")));
}

}  // namespace
