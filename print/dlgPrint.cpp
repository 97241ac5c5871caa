/*
 * Turns the choices in the print dialog into a selection, a filter and one of three outputs: a
 * list, vehicle sheets or a CSV file. Form_Load fills the controls and opens the database
 * read-only; a failure there is kept as text in dbError_ and shown once an output is asked for.
 * The run and the preview both read the controls through readSelection and draw through render,
 * and the preview can hand over to the run. While a document is drawn, events are handled between
 * pages, so running_, active_ and cancelled_ carry the state between butOK_Click and
 * butCancel_Click.
 */
#include "print/dlgPrint.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>

#include "records/VehicleDb.h"
#include "platform/dao_rows.h"
#include "platform/msgbox.h"
#include "platform/printer.h"
#include "print/CsvReport.h"
#include "print/FileDialog.h"
#include "print/ListReport.h"
#include "print/ReportTemplate.h"
#include "print/Sheet.h"
#include "state/MainState.h"

using velkor::state;
namespace report = velkor::report;

// The DB folder need not exist yet: butOK_Click creates it before it writes the file.
QString velkor::csvExportPath() { return modInclude::progDir + QStringLiteral("/DB/VELKORV3.CSV"); }

namespace {
QString databaseMessage(const dao::Error& e) {
  return QStringLiteral("Fehler beim Lesen der Datenbank: %1").arg(e.description());
}
}  // namespace

// The signals are connected before Form_Load, because its setChecked calls rely on the toggled
// handlers to enable and disable the dependent controls.
dlgPrint::dlgPrint(QWidget* parent, const QString& shownAddress, const QString& shownCollection)
    : QDialog(parent), shownAddress_(shownAddress), shownCollection_(shownCollection) {
  setupUi(this);
  // toggled also fires for an option that loses its check. The test on `on` lets just the newly
  // chosen option apply its rule, so the setChecked(false) calls inside a rule start no further
  // rule.
  connect(optPrintAll, &QRadioButton::toggled, this, [this](bool on) { if (on) optPrintAll_Click(); });
  connect(optPrintSel, &QRadioButton::toggled, this, [this](bool on) { if (on) optPrintSel_Click(); });
  connect(optPrintColl, &QRadioButton::toggled, this, [this](bool on) { if (on) optPrintColl_Click(); });
  connect(optPrintList, &QRadioButton::toggled, this, [this](bool on) { if (on) optPrintList_Click(); });
  connect(optPrintSheet, &QRadioButton::toggled, this, [this](bool on) { if (on) optPrintSheet_Click(); });
  connect(optPrintExcel, &QRadioButton::toggled, this, [this](bool on) { if (on) optPrintExcel_Click(); });
  // activated is emitted for a choice by the user, not for changes made by code, so filling the
  // box in Form_Load does not set the current printer.
  connect(cb_PrinterSel, &QComboBox::activated, this, &dlgPrint::cb_PrinterSel_Click);
  connect(butOK, &QPushButton::clicked, this, &dlgPrint::butOK_Click);
  connect(butPreview, &QPushButton::clicked, this, &dlgPrint::butPreview_Click);
  connect(butCancel, &QPushButton::clicked, this, &dlgPrint::butCancel_Click);
  txtAdrFrom->installEventFilter(this);
  txtAdrTo->installEventFilter(this);
  Form_Load();
}

dlgPrint::~dlgPrint() = default;

void dlgPrint::Form_Load() {
  butOK->setEnabled(true);
  // The printers, the current one selected.
  cb_PrinterSel->clear();
  const QString current = printer::currentPrinter();
  for (const QString& name : printer::installedPrinters()) {
    cb_PrinterSel->addItem(name);
    if (name == current) cb_PrinterSel->setCurrentIndex(cb_PrinterSel->count() - 1);
  }
  // The database.
  try {
    // A database that cannot be opened does not stop the dialog: db_ stays null, the collections
    // stay empty, and the run or the preview shows dbError_ instead of drawing.
    db_ = dao::Database::open(state().dbFilename, dao::OpenMode::ReadOnly);
  } catch (const dao::Error& e) {
    db_.reset();
    dbError_ = QStringLiteral("Die Datenbank %1 kann nicht geöffnet werden: %2").arg(state().dbFilename, e.description());
  }
  txtAdrFrom->setText(shownAddress_);
  // The range starts as the shown vehicle's address up to 10239, the highest address the import
  // accepts as well.
  txtAdrTo->setText(QStringLiteral("10239"));
  // The collections: an empty entry, then each name once.
  cb_printColl->clear();
  cb_printColl->addItem(QString());
  // Index 0 is the empty entry; it stays selected when the shown collection is not among the
  // names.
  int shown = 0;
  if (db_) {
    try {
      dao::QueryRows rows(db_, velkor::kData2Source);
      QVector<QVariant> r;
      while (rows.next(r)) {
        // Vehicles without a collection give a null or empty name here; the empty entry added
        // above already stands for them.
        if (!r[0].isValid() || r[0].isNull() || r[0].toString().isEmpty()) continue;
        cb_printColl->addItem(r[0].toString());
        if (r[0].toString() == shownCollection_) shown = cb_printColl->count() - 1;
      }
    } catch (const dao::Error& e) {
      dbError_ = databaseMessage(e);
    }
  }
  cb_printColl->setCurrentIndex(shown);
  if (!optPrintAll->isChecked() && !optPrintSel->isChecked() && !optPrintColl->isChecked()) optPrintAll->setChecked(true);
  // Without a filter in the record form there is nothing to select by, so the option is locked.
  // With one it becomes the preset and replaces "all" chosen just before.
  if (state().glbQuery.isEmpty()) optPrintSel->setEnabled(false);
  else optPrintSel->setChecked(true);
  if (!optPrintList->isChecked() && !optPrintSheet->isChecked() && !optPrintExcel->isChecked()) optPrintList->setChecked(true);
}

// Selection rule: the chosen option alone is set; the collection and the addresses are
// offered with "Sammlung:" only.
void dlgPrint::selectionRule(QRadioButton* chosen) {
  for (QRadioButton* o : {optPrintAll, optPrintSel, optPrintColl})
    if (o != chosen) o->setChecked(false);
  const bool collection = chosen == optPrintColl;
  cb_printColl->setEnabled(collection);
  txtAdrFrom->setEnabled(collection);
  txtAdrTo->setEnabled(collection);
}

// Output rule: the chosen option alone is set; a file has no preview.
void dlgPrint::outputRule(QRadioButton* chosen) {
  for (QRadioButton* o : {optPrintList, optPrintSheet, optPrintExcel})
    if (o != chosen) o->setChecked(false);
  // The running_ test keeps the preview off during a run, even if an output option changes after
  // freeze().
  butPreview->setEnabled(chosen != optPrintExcel && !running_);
}

void dlgPrint::optPrintAll_Click() { selectionRule(optPrintAll); }
void dlgPrint::optPrintSel_Click() { selectionRule(optPrintSel); }
void dlgPrint::optPrintColl_Click() { selectionRule(optPrintColl); }
void dlgPrint::optPrintList_Click() { outputRule(optPrintList); }
void dlgPrint::optPrintSheet_Click() { outputRule(optPrintSheet); }
void dlgPrint::optPrintExcel_Click() { outputRule(optPrintExcel); }

void dlgPrint::cb_PrinterSel_Click() {
  const QString name = cb_PrinterSel->currentText();
  // The name is looked up in a fresh list, as a printer may have gone since the box was filled;
  // then the current printer stays as it was.
  if (printer::installedPrinters().contains(name)) printer::setCurrentPrinter(name);
}

bool dlgPrint::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::FocusIn && (o == txtAdrFrom || o == txtAdrTo)) {
    auto* box = static_cast<QLineEdit*>(o);
    box->selectAll();
    // A click places the cursor after the focus arrived: select once more after it.
    QTimer::singleShot(0, box, [box] { if (box->hasFocus()) box->selectAll(); });
  }
  // The event is passed on, not consumed, so the field still does its own focus handling.
  return QDialog::eventFilter(o, e);
}

// QDialog sends Esc and the close box here. Closing directly would end the dialog while
// butOK_Click is still drawing, so the request takes the same path as the button.
void dlgPrint::reject() { butCancel_Click(); }

void dlgPrint::butCancel_Click() {
  if (running_) {
    // The run is under way: its document is dropped, and the run closes the dialog when it
    // returns to its loop.
    cancelled_ = true;
    // active_ is null while no document is being drawn; then the flag alone is set, which also
    // silences the error message at the end of the run.
    if (active_) active_->KillDoc();
    return;
  }
  // done() and not reject(), because reject() is overridden to call this method and would recurse
  // without end.
  done(QDialog::Rejected);
}

dlgPrint::Output dlgPrint::output() const {
  if (optPrintList->isChecked()) return Output::List;
  if (optPrintExcel->isChecked()) return Output::Csv;
  // Sheets are the fallback when neither of the other two options is checked.
  return Output::Sheet;
}

// "All" returns the selection with its defaults and the filter choice sets just its kind; the
// collection and the addresses are read for the third choice alone. The start field is tested
// first, so with two bad addresses the user is told about that one and the end field is not looked
// at.
std::optional<report::Selection> dlgPrint::readSelection() {
  report::Selection s;
  if (optPrintAll->isChecked()) return s;
  if (optPrintSel->isChecked()) {
    s.choice = report::Choice::Filter;
    return s;
  }
  s.choice = report::Choice::Collection;
  s.collection = cb_printColl->currentText();
  for (QLineEdit* box : {txtAdrFrom, txtAdrTo}) {
    const auto adr = report::dialogAddress(box->text());
    if (!adr) {
      msgbox::show(report::kAddressMessage, msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
      box->setFocus(Qt::OtherFocusReason);
      box->selectAll();
      return std::nullopt;
    }
    (box == txtAdrFrom ? s.from : s.to) = *adr;
  }
  return s;
}

// Nothing enables these controls again, since a run ends by closing the dialog. "Abbruch" and the
// printer box are left out of the list: the first must work during the run, the second no longer
// affects it.
void dlgPrint::freeze() {
  for (QWidget* w : std::initializer_list<QWidget*>{butOK, optPrintAll, optPrintSel, optPrintColl, cb_printColl,
                                                    txtAdrFrom, txtAdrTo, optPrintList, optPrintSheet, optPrintExcel,
                                                    butPreview})
    w->setEnabled(false);
}

// `list` must point to a template when `out` is List and may be null for sheets, which do not use
// it. The run and the preview share this method, so both draw the same pages.
void dlgPrint::render(printer::Printer& p, Output out, const velkor::QueryFilter& filter, const report::Template* list) {
  if (out == Output::List) {
    report::printList(p, *list, db_, filter);
    // A list killed by "Abbruch" between two pages must not be ended as a finished document.
    if (!p.killed()) p.EndDoc();
  } else {
    report::printSheets(p, db_, filter, modInclude::progDir, [this](const QString& adr) { txtAdrFrom->setText(adr); });
  }
}

// Everything the user can still refuse, the address check and the PDF file name, comes before
// freeze(). Returning there leaves the dialog usable with its choices intact.
void dlgPrint::butOK_Click() {
  const auto sel = readSelection();
  if (!sel) return;
  const Output out = output();
  // The printer is read once here; a later choice in the printer box does not move the run to
  // another device.
  const QString device = printer::currentPrinter();
  QString pdfFile;
  // Only the PDF target needs a file name: the CSV file has a fixed path and real printers take
  // none.
  if (out != Output::Csv && device == printer::kPdfTarget) {
    report::FileRequest req;
    req.title = QStringLiteral("PDF-Datei speichern");
    req.filter = QStringLiteral("PDF-Dateien (*.pdf *.PDF);;Alle Dateien (*)");
    req.fileName = out == Output::List ? QStringLiteral("Fahrzeugliste.pdf") : QStringLiteral("Fahrzeugblätter.pdf");
    req.startDir = modInclude::progDir + QStringLiteral("/DB");
    req.save = true;
    pdfFile = report::askFileName(this, req);
    if (pdfFile.isEmpty()) return;  // no file, no run
  }
  freeze();
  running_ = true;
  const velkor::QueryFilter filter = report::selectionFilter(*sel);
  printFormula_ = filter.reportFormula();
  QString error;
  // Override cursors are stacked, so this call needs exactly one restoreOverrideCursor. That
  // stands after the catch blocks, where the reported errors arrive too.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    if (out == Output::Csv) {
      const auto t = report::readTemplate(state().repNameExcel, report::Kind::Csv, &error);
      // dbError_ is used only once the template has been read, so a template problem is reported
      // ahead of a missing database.
      if (t && !db_) error = dbError_;
      if (t && db_) {
        QDir().mkpath(modInclude::progDir + QStringLiteral("/DB"));
        report::writeCsv(db_, *t, filter, velkor::csvExportPath());
      }
    } else {
      // The list's template is read before the document starts, so a bad template prints nothing.
      std::optional<report::Template> t;
      if (out == Output::List) t = report::readTemplate(state().repNameList, report::Kind::List, &error);
      if (error.isEmpty() && !db_) error = dbError_;
      if (error.isEmpty()) {
        printer::OpenedPrinter opened = printer::openPrinter(device, pdfFile, &error);
        if (opened.printer) {
          printer::Printer& p = *opened.printer;
          // Clicks are handled here, in the middle of render. butCancel_Click can then run, find
          // active_ and kill the document.
          p.betweenPages = [] { QCoreApplication::processEvents(); };
          active_ = &p;
          try {
            render(p, out, filter, t ? &*t : nullptr);
          } catch (...) {
            p.KillDoc();  // half a document is not printed
            active_ = nullptr;
            throw;
          }
          // active_ does not own the printer. It is cleared before `opened` goes out of scope, so
          // no later cancel can reach a destroyed object.
          active_ = nullptr;
          if (p.failed()) error = p.errorText();
        }
      }
    }
  } catch (const dao::Error& e) {
    error = databaseMessage(e);
  } catch (const report::ReportError& e) {
    error = e.message;
  }
  QApplication::restoreOverrideCursor();
  running_ = false;
  if (!error.isEmpty() && !cancelled_) msgbox::show(error, msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
  // The dialog closes after success, error and cancel alike; after a cancel this is the point
  // where it really closes.
  done(QDialog::Accepted);
}

void dlgPrint::butPreview_Click() {
  const auto sel = readSelection();
  if (!sel) return;
  const Output out = output();
  if (out == Output::Csv) return;
  std::optional<report::Template> t;
  QString error;
  if (out == Output::List) t = report::readTemplate(state().repNameList, report::Kind::List, &error);
  if (error.isEmpty() && !db_) error = dbError_;
  if (!error.isEmpty()) {
    msgbox::show(error, msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
    return;
  }
  const QString current = printer::currentPrinter();
  const QPageSize paper = printer::printerPaper(current);
  // An invalid paper size is taken as the sign that the printer cannot be reached; the dialog
  // stays open for another choice.
  if (!paper.isValid()) {
    msgbox::show(QStringLiteral("Der Drucker %1 ist nicht verfügbar.").arg(current), msgbox::Buttons::OK,
                 msgbox::Icon::Exclamation, QString(), this);
    return;
  }
  const velkor::QueryFilter filter = report::selectionFilter(*sel);
  // The preview only draws, on the paper of the printer the run prints on.
  QPrinter device(QPrinter::HighResolution);
  device.setOutputFormat(QPrinter::PdfFormat);
  device.setPageSize(paper);
  device.setDocName(printer::kDocumentTitle);
  QPrintPreviewDialog preview(&device, this);
  preview.setObjectName(QStringLiteral("printPreview"));
  preview.setWindowTitle(QStringLiteral("Vorschau"));
  // Its own print button would print past the run (Qt's printer dialog, a job without a title):
  // it hands over to the run instead. Paper and orientation are the printer's own, so their
  // buttons go.
  bool print = false;
  auto* pages = preview.findChild<QPrintPreviewWidget*>();
  for (QAction* a : preview.findChildren<QAction*>()) {
    // disconnect returns true only if the connection existed, so the call both recognises the
    // action and removes its slot. The slots are matched by name at run time; if Qt has no such
    // connection, the action keeps its own behaviour.
    if (QObject::disconnect(a, SIGNAL(triggered(bool)), &preview, SLOT(_q_print()))) {
      a->setObjectName(QStringLiteral("printAction"));
      a->setText(QStringLiteral("Drucken"));
      connect(a, &QAction::triggered, &preview, [&] {
        print = true;
        preview.accept();
      });
    } else if (QObject::disconnect(a, SIGNAL(triggered(bool)), &preview, SLOT(_q_pageSetup())) ||
               (pages && (QObject::disconnect(a, SIGNAL(triggered(bool)), pages, SLOT(setPortraitOrientation())) ||
                          QObject::disconnect(a, SIGNAL(triggered(bool)), pages, SLOT(setLandscapeOrientation()))))) {
      a->setVisible(false);
    }
  }
  // The preview may ask for its pages more than once, so each request builds a new PainterPrinter.
  // The captured locals outlive exec(), which does not return before the preview is closed.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter* target) {
    printer::PainterPrinter p(target);
    try {
      render(p, out, filter, t ? &*t : nullptr);
      if (p.failed()) error = p.errorText();
    } catch (const dao::Error& e) {
      error = databaseMessage(e);
      p.EndDoc();
    }
  });
  // The sheets show each address in the start field while they draw; a preview is no run, so the
  // field gets the user's text back.
  const QString from = txtAdrFrom->text();
  preview.exec();
  txtAdrFrom->setText(from);
  if (!error.isEmpty()) {
    msgbox::show(error, msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
    return;
  }
  // The run starts only after the start field is restored, because butOK_Click reads the selection
  // from the controls again. An error while drawing the preview prevents it.
  if (print) butOK_Click();
}
