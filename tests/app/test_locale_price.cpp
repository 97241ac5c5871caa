// A price typed with a decimal comma, the way a German user types it, through everything that
// shows, finds or writes it: the record saved, shown again, found, filtered, printed in the list
// and exported to the CSV file. Run under the German process locale whatever the environment
// says, since there a conversion that follows LC_NUMERIC reads "12,50" as 12.
#include "test_recordform_fixture.h"

#include <QMenuBar>
#include <QRegularExpression>
#include <clocale>
#include <string>

#include "app/PrintCommands.h"
#include "platform/printer.h"
#include "print/FileDialog.h"
#include "print/dlgPrint.h"
#include "records/QueryFilter.h"
#include "tests/support/PdfText.h"
#include "tests/support/UserInput.h"

using velkor::state;
using Mode = main_win::RecordFormMode;

namespace {

// The fields of one CSV line (RFC 4180, no line breaks inside fields).
QStringList csvFields(const QString& line) {
  QStringList out{QString()};
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted && c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
      out.last() += u'"';
      ++i;
    } else if (c == u'"') {
      quoted = !quoted;
    } else if (c == u',' && !quoted) {
      out << QString();
    } else {
      out.last() += c;
    }
  }
  return out;
}

// The list with the price beside the short name; the program's own list has no price column.
const QByteArray kListTemplate =
    "[Report]\r\nKind=List\r\nTitle=Preisliste\r\n"
    "[Column1]\r\nField=DC_ADR\r\nHeading=Adresse\r\nWidth=1000\r\nAlign=Right\r\n"
    "[Column2]\r\nField=ST_SNAME\r\nHeading=Kurzname\r\nWidth=1500\r\n"
    "[Column3]\r\nField=MD_PRICE\r\nHeading=Preis\r\nWidth=1500\r\nAlign=Right\r\n";

class GermanPrice : public RecordForm {
 protected:
  void SetUp() override {
    RecordForm::SetUp();
    before_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 cannot be set (is it installed?)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the German locale has no decimal comma: it tests nothing";
    velkor::installPrintCommands();
    printer::setSystemPrinters([] { return printer::SystemPrinters{}; });
    printer::setCurrentPrinter(printer::kPdfTarget);
    velkor::report::setFileDialog([this](QWidget*, const velkor::report::FileRequest&) { return pdfFile; });
  }
  void TearDown() override {
    RecordForm::TearDown();
    velkor::setActiveFilter({});
    velkor::report::setFileDialog({});
    printer::setSystemPrinters({});
    main_win::setPrintCommand({});
    main_win::setExportCommand({});
    std::setlocale(LC_ALL, before_.c_str());
  }

  // Three vehicles: the middle one gets the price; the others hold what a wrong reading of
  // "12,50" would give (12, or 125 with the comma dropped).
  main_win& startFleet() {
    folder.writeIni("[VELKOR]\r\nListReport=preisliste.rpt\r\n");
    ProgramFolder::write(folder.path + "/preisliste.rpt", kListTemplate);
    EXPECT_TRUE(QFile::copy(qEnvironmentVariable("VELKOR_PROG_DIR") + "/repc_ger.rpt", folder.path + "/repc_ger.rpt"));
    pdfFile = folder.path + "/liste.pdf";
    return startWith({{{"DC_ADR", 1}, {"ST_SNAME", "BR01"}, {"DC_COLL", "Bahn"}, {"MD_PRICE", 12}},
                      {{"DC_ADR", 2}, {"ST_SNAME", "BR02"}, {"DC_COLL", "Bahn"}},
                      {{"DC_ADR", 3}, {"ST_SNAME", "E94"}, {"DC_COLL", "Bahn"}, {"MD_PRICE", 125}}});
  }
  // Keys to the field with the focus, after a click into `box`.
  static void typeInto(QLineEdit* box, const QString& text) {
    ASSERT_TRUE(user::click(box));
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }, 5000)) << box->objectName().toStdString() << " has no focus";
    QTest::keyClicks(QApplication::focusWidget(), text);
  }
  static void clickAndWait(QWidget* button, const std::function<bool()>& until, const char* what) {
    ASSERT_TRUE(user::click(button)) << "the click on " << what << " went nowhere";
    ASSERT_TRUE(QTest::qWaitFor(until, 5000)) << what;
  }
  // "Datei > Drucken...", the print dialog worked by `inDialog` while it is up.
  void print(main_win& w, const std::function<void(dlgPrint&)>& inDialog) {
    QPointer<dlgPrint> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* t : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<dlgPrint*>(t);
        if (!d || !d->isVisible() || !user::reachable(d->butOK)) continue;
        poll.stop();
        seen = d;
        inDialog(*d);
        // A run that did not start would leave the dialog up and this wait under it.
        if (seen && seen->isVisible()) {
          ADD_FAILURE() << "the print dialog stayed open";
          seen->butCancel->click();
        }
        return;
      }
    });
    poll.start(20);
    ASSERT_TRUE(user::choose(w.menubar, w.mnuFile, w.mnuDbPrint)) << "the menu did not open";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll.isActive() && !seen; }, 30000)) << "the print dialog did not come and go";
  }
  static void choose(QRadioButton* option) {
    ASSERT_TRUE(user::click(option, QPoint(5, option->height() / 2)));
    ASSERT_TRUE(option->isChecked()) << option->objectName().toStdString();
  }
  double storedPrice(const char* sname) { return stored("ST_SNAME = ?", {sname})["MD_PRICE"].toDouble(); }

  QString pdfFile;

 private:
  std::string before_;
};

TEST_F(GermanPrice, TypedWithACommaIsStoredShownFoundFilteredPrintedAndExported) {
  main_win& w = startFleet();
  clickAndWait(w.Data1->btnNext(), [&] { return w.st_sname->text() == "BR02"; }, "to the second vehicle");

  // Typed, then saved by moving on.
  typeInto(w.md_price, "12,50");
  EXPECT_EQ(w.md_price->text(), QString("12,50"));
  clickAndWait(w.Data1->btnNext(), [&] { return w.st_sname->text() == "E94"; }, "to the third vehicle (saving)");
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  EXPECT_EQ(storedPrice("BR02"), 12.5) << "the database row of the vehicle the price was typed into";
  EXPECT_EQ(storedPrice("BR01"), 12.0);
  EXPECT_EQ(storedPrice("E94"), 125.0);

  clickAndWait(w.Data1->btnPrevious(), [&] { return w.st_sname->text() == "BR02"; }, "back to the second vehicle");
  EXPECT_EQ(w.md_price->text(), QString("12,5")) << "the price shown again";

  // Suchen from the first vehicle finds the one with the price.
  clickAndWait(w.Data1->btnFirst(), [&] { return w.st_sname->text() == "BR01"; }, "to the first vehicle");
  clickAndWait(w.butFind, [&] { return w.mode() == Mode::Find; }, "Datensatz suchen");
  typeInto(w.md_price, "12,5");
  clickAndWait(w.butOK, [&] { return w.mode() == Mode::Browse; }, "Suchen");
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  EXPECT_EQ(w.st_sname->text(), QString("BR02")) << "the vehicle found by the price 12,5";
  EXPECT_EQ(w.Data1->caption(), QString("Satz  2 von  3"));

  // Filtern keeps that vehicle alone.
  clickAndWait(w.butFind, [&] { return w.mode() == Mode::Find; }, "Datensatz suchen");
  typeInto(w.md_price, "12,5");
  clickAndWait(w.butFilter, [&] { return w.mode() == Mode::Browse; }, "Filtern");
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  EXPECT_EQ(w.Data1->caption(), QString("Satz  1 von  1")) << "the filter on the price 12,5";
  EXPECT_EQ(w.st_sname->text(), QString("BR02"));
  EXPECT_EQ(state().glbQuery, QString(R"(DC_COLL="Bahn" AND MD_PRICE=12.5)")) << "the filter's condition";

  // The list of the filtered vehicles, as a PDF file.
  print(w, [&](dlgPrint& d) {
    EXPECT_TRUE(d.optPrintSel->isChecked()) << "the filter is the selection";
    choose(d.optPrintList);
    EXPECT_TRUE(user::click(d.butOK));
  });
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  const QStringList pdfLines = pdfText(pdfFile).split(u'\n');
  ASSERT_EQ(pdfLines.filter(QRegularExpression(R"(Kurzname\s+Preis)")).size(), 1)
      << "no list with a price column in " << pdfFile.toStdString();
  QStringList listed;  // the vehicle lines, blanks between columns as one
  for (const QString& line : pdfLines.filter(QRegularExpression(R"(BR01|BR02|E94)"))) listed << line.simplified();
  EXPECT_EQ(listed.join('|'), QString("2 BR02 12,5")) << "the list's vehicle lines (address, short name, price)";

  // The CSV file of all vehicles.
  print(w, [&](dlgPrint& d) {
    choose(d.optPrintAll);
    choose(d.optPrintExcel);
    EXPECT_TRUE(user::click(d.butOK));
  });
  EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join('|').toStdString();
  QFile csv(velkor::csvExportPath());
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << "no CSV file " << csv.fileName().toStdString();
  const QStringList lines = QString::fromUtf8(csv.readAll()).remove(QChar(0xFEFF)).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
  const QStringList heading = csvFields(lines[0]);
  const qsizetype name = heading.indexOf("Kurzname"), price = heading.indexOf("Preis");
  ASSERT_TRUE(name >= 0 && price >= 0) << lines[0].toStdString();
  QStringList prices;  // "short name=price" in the file's order
  for (const QString& line : lines.mid(1)) {
    const QStringList f = csvFields(line);
    ASSERT_EQ(f.size(), heading.size()) << line.toStdString();
    prices << f[name] + "=" + f[price];
  }
  EXPECT_EQ(prices.join("; "), QString("BR01=12; BR02=12,5; E94=125")) << "the CSV file's price column";
  EXPECT_TRUE(lines.filter("BR02").value(0).contains(",\"12,5\",")) << "the price stands quoted: it holds a comma";
}

}  // namespace
