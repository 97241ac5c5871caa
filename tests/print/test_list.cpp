// The printed list: to a PDF file read back with pdftotext, and on the recording printer.
#include "print_fixture.h"

#include <QPrinter>
#include <QRegularExpression>

#include "platform/printer.h"
#include "print/ListReport.h"

using namespace velkor::report;
using printer::RecordingPrinter;
using Op = RecordingPrinter::Op;

namespace {

Template listTemplate(bool group) {
  Template t;
  t.kind = Kind::List;
  t.title = "Fahrzeugliste";
  t.groupByCollection = group;
  t.columns = {{"DC_ADR", "Adresse", 1000, printer::Align::Right},
               {"ST_SNAME", "Kurzname", 1250, printer::Align::Left},
               {"FZ_LNAME", "Langbezeichnung", 3000, printer::Align::Left}};
  return t;
}

// n vehicles: addresses 1..n, short names "S<adr>", three collections and some without one.
void addNumbered(const VehicleFolder& f, int n) {
  QList<QVariantMap> v;
  for (int i = 1; i <= n; ++i) {
    const QVariant coll = i % 4 == 0 ? QVariant() : QVariant(QString::fromUtf8(i % 4 == 1 ? "Dämpfer" : i % 4 == 2 ? "Bahn" : "Zug"));
    v << QVariantMap{{"DC_ADR", i}, {"ST_SNAME", QString("S%1").arg(i)}, {"DC_COLL", coll},
                     {"FZ_LNAME", QString::fromUtf8("Lok Nr. %1 für Öl").arg(i)}};
  }
  f.add(v);
}

TEST(ListReport, PdfListsEveryVehicleInOrderWithHeadingsOnEveryPage) {
  VehicleFolder folder;
  addNumbered(folder, 150);
  const QString pdf = folder.path + "/liste.pdf";
  QString error;
  printer::OpenedPrinter opened = printer::openPrinter(printer::kPdfTarget, pdf, &error);
  ASSERT_TRUE(opened.printer) << error.toStdString();
  EXPECT_EQ(printList(*opened.printer, listTemplate(true), folder.open(), {}), 150);
  ASSERT_TRUE(opened.printer->EndDoc()) << opened.printer->errorText().toStdString();
  opened.printer.reset();

  const QStringList pages = pdfText(pdf).split('\f', Qt::SkipEmptyParts);
  ASSERT_GE(pages.size(), 3);
  // (address, short name) pairs as the text shows them, page by page.
  static const QRegularExpression line(R"(^\s*(\d+)\s+(S\d+)\s+Lok Nr\. \d+ für Öl)", QRegularExpression::MultilineOption);
  QStringList seen;
  for (int i = 0; i < pages.size(); ++i) {
    const QString& page = pages[i];
    if (page.trimmed().isEmpty()) continue;
    EXPECT_TRUE(page.contains("Fahrzeugliste")) << "page " << i + 1;
    EXPECT_TRUE(page.contains(QRegularExpression(R"(Adresse\s+Kurzname\s+Langbezeichnung)")))
        << "page " << i + 1 << ":\n" << page.left(600).toStdString();
    EXPECT_TRUE(page.contains(QString("Seite %1").arg(i + 1))) << "page " << i + 1;
    for (auto it = line.globalMatch(page); it.hasNext();) {
      const auto m = it.next();
      EXPECT_EQ("S" + m.captured(1), m.captured(2));
      seen << m.captured(1);
    }
  }
  const QStringList expected =
      folder.column("SELECT DC_ADR FROM LOCO_DAT ORDER BY DC_COLL IS NULL, DC_COLL, DC_ADR");
  EXPECT_EQ(seen, expected);
  const QString all = pages.join('\n');
  EXPECT_TRUE(all.contains(QString::fromUtf8("Sammlung: Dämpfer")));
  EXPECT_TRUE(all.contains("Ohne Sammlung"));
}

TEST(ListReport, CellsGroupsAndPagesOnTheRecordingPrinter) {
  VehicleFolder folder;
  addNumbered(folder, 60);
  folder.execute("UPDATE LOCO_DAT SET FZ_LNAME = 'Eine sehr lange Bezeichnung, die nicht passt' WHERE DC_ADR = 1");
  RecordingPrinter p(11906, 16838);
  EXPECT_EQ(printList(p, listTemplate(true), folder.open(), {}), 60);
  ASSERT_TRUE(p.EndDoc());
  const ListLayout l = listLayout(p);

  QMap<int, QStringList> cells;  // page -> texts of its cells
  for (const Op& o : p.ops()) {
    if (o.kind != Op::Cell) continue;
    cells[o.page] << o.text;
    EXPECT_LE(int(o.text.size()) * RecordingPrinter::kCharWidth, o.x2) << o.text.toStdString();
    EXPECT_LE(o.x1 + o.x2, l.right);
    EXPECT_LT(o.y1, l.footer + l.line);
  }
  ASSERT_GE(cells.size(), 2);
  for (auto it = cells.begin(); it != cells.end(); ++it) {
    EXPECT_EQ(it->mid(0, 5), (QStringList{"Fahrzeugliste", "Adresse", "Kurzname", "Langbezeichnung",
                                          QString("Seite %1").arg(it.key())}))
        << "page " << it.key();
    // A page goes on with the collection it is in, named again.
    EXPECT_TRUE(it->at(5).startsWith("Sammlung: ") || it->at(5) == "Ohne Sammlung") << "page " << it.key();
  }
  // The long name is cut to its column (3000 twips less the padding) with an ellipsis.
  EXPECT_TRUE(cells[1].contains(QString::fromUtf8("Eine sehr lange Bezeichnung,…")));
  EXPECT_EQ(cells[1].at(5), "Sammlung: Bahn");
  EXPECT_EQ(cells.last().last(), QString::fromUtf8("Lok Nr. 60 für Öl"));
  EXPECT_TRUE(cells.last().contains("Ohne Sammlung"));
}

TEST(ListReport, ACollectionGoesOnNamedFirstOnEveryPageWhateverItsCase) {
  VehicleFolder folder;
  QList<QVariantMap> v;
  const QStringList spellings = {"Zug", "zug", "ZUG"};
  for (int i = 1; i <= 130; ++i)
    v << QVariantMap{{"DC_ADR", i}, {"ST_SNAME", QString("S%1").arg(i)}, {"DC_COLL", spellings[(i - 1) % 3]},
                     {"FZ_LNAME", QString("Lok %1").arg(i)}};
  v << QVariantMap{{"DC_ADR", 200}, {"ST_SNAME", "B200"}, {"DC_COLL", "Bahn"}, {"FZ_LNAME", "Lok 200"}};
  folder.add(v);
  RecordingPrinter p(12240, 15840);
  EXPECT_EQ(printList(p, listTemplate(true), folder.open(), {}), 131);
  ASSERT_TRUE(p.EndDoc());

  QMap<int, QStringList> body;  // page -> its cells after the head (title, headings, page number)
  QMap<int, int> headCells;
  for (const Op& o : p.ops()) {
    if (o.kind != Op::Cell) continue;
    if (headCells[o.page] < 5) ++headCells[o.page];
    else body[o.page] << o.text;
  }
  ASSERT_GE(body.size(), 3);
  for (auto it = body.begin(); it != body.end(); ++it) {
    QStringList groups;
    for (const QString& c : *it)
      if (c.startsWith("Sammlung")) groups << c;
    const QStringList expected = it.key() == 1 ? QStringList{"Sammlung: Bahn", "Sammlung: Zug"} : QStringList{"Sammlung: Zug"};
    EXPECT_EQ(groups, expected) << "page " << it.key();
    EXPECT_EQ(it->value(0), expected[0]) << "page " << it.key() << " starts with a vehicle";
  }
}

TEST(ListReport, EmptySelectionPrintsTheHeadingsAndAKilledDocumentStops) {
  VehicleFolder folder;
  addNumbered(folder, 200);
  {
    RecordingPrinter p(12240, 15840);
    velkor::QueryFilter none;
    none.addAtLeast("DC_ADR", 9000);
    EXPECT_EQ(printList(p, listTemplate(false), folder.open(), none), 0);
    p.EndDoc();
    int cellsSeen = 0;
    for (const Op& o : p.ops()) cellsSeen += o.kind == Op::Cell;
    EXPECT_EQ(cellsSeen, 5);  // title, three headings, page number
  }
  RecordingPrinter p(12240, 15840);
  p.betweenPages = [&p] { p.KillDoc(); };
  const int printed = printList(p, listTemplate(false), folder.open(), {});
  EXPECT_GT(printed, 10);
  EXPECT_LT(printed, 200);
  EXPECT_EQ(p.ops().last().kind, Op::Kill);
  EXPECT_FALSE(p.EndDoc());
}

}  // namespace
