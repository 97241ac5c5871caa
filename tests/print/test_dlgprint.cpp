// The print dialog offscreen, as a user works it: loading, the option rules, the address check,
// and runs of all three outputs through the PDF target and the CSV file.
#include "print_fixture.h"

#include <QAction>
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "platform/msgbox.h"
#include "platform/printer.h"
#include "print/FileDialog.h"
#include "print/dlgPrint.h"
#include "state/MainState.h"

using namespace velkor;

namespace {

// A job the spooler got, written out as a file.
QString jobFile(const QTemporaryDir& dir, const printer::RecordingSpooler::Job& job) {
  // The name is a hash of the PDF bytes, so jobs with different content do not overwrite each
  // other in dir, while writing the same job twice gives the same file.
  const QString file = dir.filePath(QString("job%1.pdf").arg(qHash(job.pdf)));
  VehicleFolder::write(file, job.pdf);
  return file;
}

// Runs the pdfinfo tool on the file and cuts the page size out of its output as text, such as "612
// x 792 pts". A paper name printed after the size is left out. If the tool does not start or
// prints no such line, the result is an empty string, so a comparison with a size fails.
QString pdfPaper(const QString& file) {
  QProcess p;
  p.start("pdfinfo", {file});
  p.waitForFinished(30000);
  return QRegularExpression(R"(Page size:\s+([\d.]+ x [\d.]+ pts))").match(QString::fromUtf8(p.readAllStandardOutput())).captured(1);
}

// One system printer, "Laser", on Letter paper; the jobs' files go to a folder of their own.
class LetterPrinter {
 public:
  // The members are built before this body runs, so spool and out are still created in the old
  // temporary folder. Only temporary files made after the qputenv land in spool, where
  // spoolFiles() can find leftovers.
  LetterPrinter() : oldTmp_(qgetenv("TMPDIR")) {
    qputenv("TMPDIR", QFile::encodeName(spool.path()));
    printer::setSystemPrinters([] {
      printer::SystemPrinters s{{"Laser"}, "Laser", {}};
      // Only "Laser" reports a paper; for another name the default QPageSize is an invalid one.
      s.paper = [](const QString& name) { return name == "Laser" ? QPageSize(QPageSize::Letter) : QPageSize(); };
      return s;
    });
  }
  // A null value means TMPDIR was not set at all, so it is removed again rather than set to an
  // empty text. The printer list is left to the fixture's TearDown, which runs after this object
  // is gone.
  ~LetterPrinter() {
    if (oldTmp_.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", oldTmp_);
  }
  // Hidden files are listed too, so that a leftover temporary file whose name begins with a dot is
  // noticed.
  QStringList spoolFiles() const { return QDir(spool.path()).entryList(QDir::Files | QDir::Hidden); }
  QTemporaryDir spool, out;
  printer::RecordingSpooler spooler;

 private:
  QByteArray oldTmp_;
};

// Gives each test its own folder with a database, copies of both report templates and five
// vehicles. Questions for a file name are answered from pdfAnswer and kept in requests, and
// message texts are read from boxes, so a run needs no user.
class PrintDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    resetState();
    setActiveFilter({});
    // Without a system printer the dialog starts on the PDF target. A test that wants a printer
    // replaces this list before it calls open().
    printer::setSystemPrinters([] { return printer::SystemPrinters{}; });
    state().dbFilename = folder.dbFile();
    modInclude::progDir = folder.path;
    const QString prog = qEnvironmentVariable("VELKOR_PROG_DIR");
    for (const char* t : {"repl_ger.rpt", "repc_ger.rpt"}) QFile::copy(prog + "/" + t, folder.path + "/" + t);
    state().repNameList = folder.path + "/repl_ger.rpt";
    state().repNameExcel = folder.path + "/repc_ger.rpt";
    // The rows are out of address order on purpose. O'Brien occurs twice and holds a quote, for
    // the list of collections and the formula; one collection is Null and one empty; one long name
    // has a comma, quotes and umlauts.
    folder.add({{{"DC_ADR", 7}, {"ST_SNAME", "A7"}, {"DC_COLL", "Bahn A"}},
                {{"DC_ADR", 3}, {"ST_SNAME", "B3"}, {"DC_COLL", "O'Brien"}, {"FZ_LNAME", QString::fromUtf8("Grün, \"Köf\"")}},
                {{"DC_ADR", 12}, {"ST_SNAME", "B12"}, {"DC_COLL", "O'Brien"}},
                {{"DC_ADR", 4}, {"ST_SNAME", "N4"}, {"DC_COLL", QVariant()}},
                {{"DC_ADR", 2}, {"ST_SNAME", "E2"}, {"DC_COLL", ""}}});
    // The answer is read when the dialog asks, so a test sets pdfAnswer before it presses OK. An
    // empty answer stands for Cancel. The lambda holds this fixture's pointer and must be taken
    // out again in TearDown.
    report::setFileDialog([this](QWidget*, const report::FileRequest& r) {
      requests << r;
      return pdfAnswer;
    });
  }
  void TearDown() override {
    dlg.reset();
    report::setFileDialog({});
    printer::setSystemPrinters({});
    setActiveFilter({});
  }
  // Destroys the dialog opened before, so references from an earlier open() must not be used
  // afterwards. Activating the window and handling the pending events lets the focus checks work
  // offscreen.
  dlgPrint& open(const QString& shownAdr = "7", const QString& shownColl = "O'Brien") {
    dlg = std::make_unique<dlgPrint>(nullptr, shownAdr, shownColl);
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    QCoreApplication::processEvents();
    return *dlg;
  }
  QStringList collections() const {
    QStringList out;
    for (int i = 0; i < dlg->cb_printColl->count(); ++i) out << dlg->cb_printColl->itemText(i);
    return out;
  }
  // Prints the list of 300 more vehicles and presses "Abbruch" while it prints: the dialog closes
  // without a message.
  void cancelALongList() {
    // With the PDF target chosen, pdfAnswer must hold a name before this is called; an empty one
    // counts as Cancel in the file dialog and no run would start.
    QList<QVariantMap> many;
    for (int i = 100; i < 400; ++i) many << QVariantMap{{"DC_ADR", i}, {"ST_SNAME", QString("M%1").arg(i)}};
    folder.add(many);
    boxes.clear();
    dlgPrint& running = open();
    bool wasRunning = false;
    // The timer can fire only once events are handled, which happens inside the OK click below
    // while the run is going on. That click returns after the run, so the captured locals are
    // still alive. wasRunning proves that the cancel came during the run and not after it.
    QTimer::singleShot(0, [&] {
      wasRunning = running.running();
      QTest::mouseClick(running.butCancel, Qt::LeftButton);
    });
    QTest::mouseClick(running.butOK, Qt::LeftButton);
    EXPECT_TRUE(wasRunning);
    EXPECT_FALSE(running.isVisible());
    EXPECT_TRUE(boxes.texts().isEmpty());
  }
  // Selecting the whole text first makes the typed keys replace the old content instead of adding
  // to it.
  static void typeInto(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
  }

  VehicleFolder folder;
  msgbox::Recorder boxes;
  std::unique_ptr<dlgPrint> dlg;
  QString pdfAnswer;
  QList<report::FileRequest> requests;
};

TEST_F(PrintDialog, LoadsWithoutAndWithAFilter) {
  dlgPrint& d = open();
  EXPECT_TRUE(d.optPrintAll->isChecked());
  EXPECT_FALSE(d.optPrintSel->isEnabled());
  EXPECT_FALSE(d.optPrintColl->isChecked());
  for (QWidget* w : {static_cast<QWidget*>(d.cb_printColl), static_cast<QWidget*>(d.txtAdrFrom), static_cast<QWidget*>(d.txtAdrTo)})
    EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(d.optPrintList->isChecked());
  EXPECT_TRUE(d.butOK->isEnabled());
  EXPECT_EQ(d.txtAdrFrom->text(), "7");
  EXPECT_EQ(d.txtAdrTo->text(), "10239");
  // Each collection once, neither the empty one nor Null; the shown record's one chosen.
  EXPECT_EQ(collections(), (QStringList{"", "Bahn A", "O'Brien"}));
  EXPECT_EQ(d.cb_printColl->currentText(), "O'Brien");
  EXPECT_EQ(d.cb_PrinterSel->currentText(), printer::kPdfTarget);

  QueryFilter f;
  f.addTyped("ST_SNAME", "B*", true);
  setActiveFilter(f);
  // This replaces the dialog behind d, so the checks from here on go through dlg.
  open("", "o'brien");
  EXPECT_TRUE(dlg->optPrintSel->isChecked());
  EXPECT_TRUE(dlg->optPrintSel->isEnabled());
  EXPECT_FALSE(dlg->optPrintAll->isChecked());
  EXPECT_FALSE(dlg->txtAdrFrom->isEnabled());
  EXPECT_EQ(dlg->txtAdrFrom->text(), "");
  EXPECT_EQ(dlg->cb_printColl->currentIndex(), 0);  // exact comparison only
}

TEST_F(PrintDialog, OptionRulesFocusAndTheAddressCheck) {
  dlgPrint& d = open();
  // The click goes near the left edge, because the centre of a wide option button may lie beyond
  // its text, where a click has no effect.
  QTest::mouseClick(d.optPrintColl, Qt::LeftButton, {}, QPoint(5, d.optPrintColl->height() / 2));
  EXPECT_TRUE(d.optPrintColl->isChecked());
  EXPECT_FALSE(d.optPrintAll->isChecked());
  EXPECT_TRUE(d.txtAdrFrom->isEnabled());
  EXPECT_TRUE(d.cb_printColl->isEnabled());
  // Tab into an address box selects its whole text.
  d.cb_printColl->setFocus();
  QTest::keyClick(d.cb_printColl, Qt::Key_Tab);
  ASSERT_TRUE(d.txtAdrFrom->hasFocus());
  EXPECT_EQ(d.txtAdrFrom->selectedText(), "7");
  QTest::mouseClick(d.optPrintExcel, Qt::LeftButton, {}, QPoint(5, d.optPrintExcel->height() / 2));
  EXPECT_FALSE(d.optPrintList->isChecked());
  EXPECT_FALSE(d.butPreview->isEnabled());

  // Both boxes get valid values before the bad one is typed, so one wrong box is tested at a time:
  // "12a" is no number, and 0 lies below 1. After the last round the upper box still holds "0",
  // which the check after the loop relies on.
  for (const auto& [box, text] : {std::pair{d.txtAdrFrom, QString("12a")}, std::pair{d.txtAdrTo, QString("0")}}) {
    typeInto(d.txtAdrFrom, "1");
    typeInto(d.txtAdrTo, "10239");
    typeInto(box, text);
    boxes.clear();
    QTest::mouseClick(d.butOK, Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList{"Erlaubte Werte liegen zwischen 1 und 10239!"});
    EXPECT_TRUE(d.isVisible()) << "no run";
    EXPECT_TRUE(d.butOK->isEnabled());
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->selectedText(), text);
  }
  // The CSV output is chosen here, so a file would exist if one of the refused clicks had started
  // a run.
  EXPECT_FALSE(QFile::exists(csvExportPath()));
  // Another selection takes the boxes out of play without emptying them.
  QTest::mouseClick(d.optPrintAll, Qt::LeftButton, {}, QPoint(5, d.optPrintAll->height() / 2));
  EXPECT_FALSE(d.txtAdrTo->isEnabled());
  EXPECT_EQ(d.txtAdrTo->text(), "0");
  QTest::mouseClick(d.butCancel, Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(PrintDialog, CsvOfACollectionWithARange) {
  dlgPrint& d = open();
  d.optPrintColl->setChecked(true);
  d.optPrintExcel->setChecked(true);
  // O'Brien has the addresses 3 and 12. A start of 4 drops 3, and the end stays at 10239, so the
  // file holds a heading and the row of B12.
  typeInto(d.txtAdrFrom, "4");
  QTest::mouseClick(d.butOK, Qt::LeftButton);
  EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
  EXPECT_FALSE(d.isVisible());
  // The quote in the name is doubled, as it would otherwise end the text in the formula. The
  // closed dialog can still be asked, since dlg owns it until the next open().
  EXPECT_EQ(d.printFormula(), "{LOCO_DAT.DC_COLL}='O''Brien' AND {LOCO_DAT.DC_ADR}>=4 AND {LOCO_DAT.DC_ADR}<=10239");
  const QString csv = QString::fromUtf8(VehicleFolder::read(csvExportPath()));
  const QStringList lines = csv.split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].startsWith("O'Brien,12,B12,"));

  // An unwritable file gives the message, and the dialog closes as after every run.
  QFile::remove(csvExportPath());
  // A folder in the file's place cannot be opened for writing, even by a user with full rights.
  // The file of the first run has to go first, or the folder could not be made.
  QDir().mkpath(csvExportPath());
  open().optPrintExcel->setChecked(true);
  QTest::mouseClick(dlg->butOK, Qt::LeftButton);
  EXPECT_EQ(boxes.texts(), QStringList{QString("Die Datei %1 kann nicht geschrieben werden.").arg(csvExportPath())});
  EXPECT_FALSE(dlg->isVisible());
}

TEST_F(PrintDialog, ListAndSheetsToPdf) {
  // The list of all vehicles.
  pdfAnswer = folder.path + "/liste.pdf";
  QTest::mouseClick(open().butOK, Qt::LeftButton);
  ASSERT_EQ(requests.size(), 1);
  EXPECT_TRUE(requests[0].save);
  EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
  QString text = pdfText(pdfAnswer);
  // The list follows the collection, not the address: the empty one (E2), Bahn A (A7), O'Brien
  // (B3, B12), then Null (N4). By address B3 would come before A7, and N4 before B12.
  EXPECT_LT(text.indexOf("E2"), text.indexOf("A7"));
  EXPECT_LT(text.indexOf("A7"), text.indexOf("B3"));
  EXPECT_LT(text.indexOf("B12"), text.indexOf("N4"));
  EXPECT_TRUE(text.contains(QString::fromUtf8("Grün, \"Köf\"")));

  // The filter narrows it.
  QueryFilter f;
  f.addTyped("ST_SNAME", "B*", true);
  setActiveFilter(f);
  pdfAnswer = folder.path + "/filter.pdf";
  QTest::mouseClick(open().butOK, Qt::LeftButton);
  text = pdfText(pdfAnswer);
  EXPECT_TRUE(text.contains("B3") && text.contains("B12"));
  EXPECT_FALSE(text.contains("A7") || text.contains("N4"));

  // Sheets: one page per vehicle with a decoder.
  setActiveFilter({});
  folder.execute("UPDATE LOCO_DAT SET DC_DECODER = 'X', DC_MANUF = 145 WHERE DC_ADR IN (3, 7)");
  pdfAnswer = folder.path + "/blatt.pdf";
  dlgPrint& d = open();
  d.optPrintSheet->setChecked(true);
  QTest::mouseClick(d.butOK, Qt::LeftButton);
  text = pdfText(pdfAnswer);
  // The extracted text has one form feed for each page, so the two vehicles with a decoder give 2.
  EXPECT_EQ(text.count('\f'), 2);
  EXPECT_TRUE(text.contains("Kurzbezeichnung:"));
  // The box held "7" when the dialog opened and the run changed it. Vehicle 7 belongs to Bahn A
  // and prints before vehicle 3 of O'Brien, so 3 is left at the end.
  EXPECT_EQ(d.txtAdrFrom->text(), "3");  // the last vehicle printed

  // Cancel in the PDF file dialog: no run, the dialog stays.
  pdfAnswer.clear();
  QTest::mouseClick(open().butOK, Qt::LeftButton);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(dlg->butOK->isEnabled());
}

TEST_F(PrintDialog, PreviewShowsTheSheets) {
  folder.execute("UPDATE LOCO_DAT SET DC_DECODER = 'X' WHERE DC_ADR IN (3, 7, 12)");
  dlgPrint& d = open();
  d.optPrintSheet->setChecked(true);
  const QString from = d.txtAdrFrom->text();
  // Stays -1 if no visible preview is found, which tells that case from a preview without pages.
  int pages = -1;
  // The preview is modal and holds up the click below until it closes. The timer fires in the
  // preview's own event loop, counts the pages and rejects it; without that the test would hang.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* preview = qobject_cast<QPrintPreviewDialog*>(w); preview && preview->isVisible()) {
        if (auto* widget = preview->findChild<QPrintPreviewWidget*>()) pages = widget->pageCount();
        preview->reject();
      }
    }
  });
  QTest::mouseClick(d.butPreview, Qt::LeftButton);
  EXPECT_EQ(pages, 3);
  EXPECT_TRUE(d.isVisible()) << "the preview is no run";
  EXPECT_EQ(d.txtAdrFrom->text(), from) << "the start address stays as the user left it";
}

TEST_F(PrintDialog, ASystemPrinterGetsOneWholeJobOrNoneWhenCancelled) {
  // Must exist before open(), because SetUp left the system without printers and the dialog is to
  // start on "Laser".
  LetterPrinter laser;
  dlgPrint& d = open();
  EXPECT_EQ(d.cb_PrinterSel->currentText(), "Laser");
  QTest::mouseClick(d.butOK, Qt::LeftButton);
  EXPECT_TRUE(requests.isEmpty()) << "no file to choose";
  EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
  ASSERT_EQ(laser.spooler.jobs().size(), 1);
  EXPECT_EQ(laser.spooler.jobs()[0].printer, "Laser");
  EXPECT_EQ(laser.spooler.jobs()[0].title, "VELKOR");
  // The copy goes to out and not to spool, so it does not count as a leftover in the spoolFiles()
  // check.
  const QString job = jobFile(laser.out, laser.spooler.jobs()[0]);
  // Letter is 8.5 by 11 inches, and at 72 points to the inch that makes 612 x 792.
  EXPECT_EQ(pdfPaper(job), "612 x 792 pts") << "the paper the printer reports";
  EXPECT_TRUE(pdfText(job).contains("B12"));
  EXPECT_TRUE(laser.spoolFiles().isEmpty());

  // "Abbruch" while a long list prints: nothing of it reaches the spooler.
  cancelALongList();
  // The one job is still that of the first run.
  EXPECT_EQ(laser.spooler.jobs().size(), 1);
  EXPECT_TRUE(laser.spoolFiles().isEmpty());
}

TEST_F(PrintDialog, ThePreviewsPrintButtonStartsTheRun) {
  LetterPrinter laser;
  dlgPrint& d = open();
  QStringList shown;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* preview = qobject_cast<QPrintPreviewDialog*>(w);
      if (!preview || !preview->isVisible()) continue;
      for (QAction* a : preview->findChildren<QAction*>())
        if (a->isVisible() && !a->text().isEmpty()) shown << a->text();
      // The button is found by its object name, so its translated text does not matter. If it is
      // missing, the preview is rejected so that the click below can return and the checks can
      // fail.
      if (auto* print = preview->findChild<QAction*>("printAction")) print->trigger();
      else preview->reject();
    }
  });
  QTest::mouseClick(d.butPreview, Qt::LeftButton);
  EXPECT_TRUE(shown.contains("Drucken")) << shown.join('|').toStdString();
  for (const char* gone : {"Page setup", "Portrait", "Landscape", "Print"}) EXPECT_FALSE(shown.contains(gone)) << gone;
  // The run prints on the dialog's printer, with the run's title, and closes the dialog.
  ASSERT_EQ(laser.spooler.jobs().size(), 1);
  EXPECT_EQ(laser.spooler.jobs()[0].printer, "Laser");
  EXPECT_EQ(laser.spooler.jobs()[0].title, "VELKOR");
  EXPECT_EQ(pdfPaper(jobFile(laser.out, laser.spooler.jobs()[0])), "612 x 792 pts");
  EXPECT_FALSE(d.isVisible());
}

TEST_F(PrintDialog, ErrorsAreToldAndCancelDropsTheDocument) {
  // A missing template.
  state().repNameList = folder.path + "/fehlt.rpt";
  pdfAnswer = folder.path + "/liste.pdf";
  QTest::mouseClick(open().butOK, Qt::LeftButton);
  EXPECT_EQ(boxes.texts(), QStringList{QString("Die Vorlage %1 fehlt oder kann nicht gelesen werden.").arg(state().repNameList)});
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_FALSE(QFile::exists(pdfAnswer));
  state().repNameList = folder.path + "/repl_ger.rpt";

  // A printer that went away.
  printer::setSystemPrinters([] { return printer::SystemPrinters{{"Laser", "Tinte"}, "Tinte"}; });
  dlgPrint& d = open();
  EXPECT_EQ(d.cb_PrinterSel->count(), 3);
  EXPECT_EQ(d.cb_PrinterSel->currentText(), "Tinte");
  d.cb_PrinterSel->setFocus();
  // "Laser" stands just above "Tinte", so one key press selects it, and the choice is stored at
  // once, before OK.
  QTest::keyClick(d.cb_PrinterSel, Qt::Key_Up);
  EXPECT_EQ(printer::currentPrinter(), "Laser");
  boxes.clear();
  QTest::mouseClick(d.butOK, Qt::LeftButton);
  EXPECT_EQ(boxes.texts(), QStringList{QString::fromUtf8("Der Drucker Laser ist nicht verfügbar.")});
  // A stored choice wins over the system's default when the dialog opens again.
  EXPECT_EQ(open().cb_PrinterSel->currentText(), "Laser");
  // The cancelled run below has to write a PDF, so the stored "Laser" is replaced; pdfAnswer still
  // names liste.pdf from the first part.
  printer::setCurrentPrinter(printer::kPdfTarget);

  // "Abbruch" while a long list prints: the document is dropped and the dialog closes.
  cancelALongList();
  EXPECT_FALSE(QFile::exists(pdfAnswer));
}

}  // namespace
