#pragma once
// The print dialog: which vehicles (all, the record form's filter, or a collection within an
// address range), in which form (list or one sheet per vehicle on the current printer, or the
// CSV file DB/VELKORV3.CSV) and on which printer. "Drucken" runs the output and closes the
// dialog; "Vorschau" shows the list or the sheets in a print preview, whose print button starts the
// same run; "Abbruch" closes it and, while a run is under way, drops the document, so nothing of
// it is printed.
#include "ui_dlgPrint.h"

#include <QDialog>
#include <memory>

#include "platform/dao.h"
#include "print/ReportTemplate.h"
#include "print/Selection.h"

namespace printer {
class Printer;
}

class dlgPrint : public QDialog, public Ui::dlgPrint {
  Q_OBJECT
 public:
  // `shownAddress` and `shownCollection`: the texts of the record form's address and collection
  // fields (the vehicle shown in the main window).
  dlgPrint(QWidget* parent, const QString& shownAddress, const QString& shownCollection);
  ~dlgPrint() override;

  void Form_Load();
  void optPrintAll_Click();
  void optPrintSel_Click();
  void optPrintColl_Click();
  void optPrintList_Click();
  void optPrintSheet_Click();
  void optPrintExcel_Click();
  void cb_PrinterSel_Click();
  void butCancel_Click();
  void butOK_Click();
  void butPreview_Click();

  // The selection formula of the last run (kept as the report formula, never read back).
  const QString& printFormula() const { return printFormula_; }
  // Whether a run is under way.
  bool running() const { return running_; }

 protected:
  // Esc and the close box work as "Abbruch".
  void reject() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  enum class Output { List, Sheet, Csv };
  void selectionRule(QRadioButton* chosen);
  void outputRule(QRadioButton* chosen);
  Output output() const;
  // The selection from the controls; nullopt when an address is refused (its message has been
  // shown and the field has the focus with its text selected).
  std::optional<velkor::report::Selection> readSelection();
  void freeze();
  // Draws the list (with the template `list`) or the sheets on `p` and ends the document.
  // Throws dao::Error.
  void render(printer::Printer& p, Output out, const velkor::QueryFilter& filter, const velkor::report::Template* list);

  QString shownAddress_, shownCollection_;
  std::shared_ptr<dao::Database> db_;
  QString dbError_;
  printer::Printer* active_ = nullptr;  // the document of the run under way
  bool running_ = false;
  bool cancelled_ = false;
  QString printFormula_;
};

namespace velkor {
// The path of the CSV file: DB/VELKORV3.CSV in the program folder.
QString csvExportPath();
}  // namespace velkor
