#pragma once
// A table dialog around a LookupGrid: a line still being edited is written before the dialog
// closes, whichever way it closes ("Schließen", the close box, Escape); when that write fails the
// user is asked whether to drop the line and close, else the dialog stays open with the line. The grid's columns follow the window's size on every paint.
#include <QDialog>

#include "app/dlgLookupGrid.h"

namespace velkor {

class GridDialog : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;

  LookupGrid* DBGrid1 = nullptr;  // made by the dialog

  virtual void Form_Paint() = 0;
  void cmdCancel_Click();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

  // Writes a pending grid line; false (the dialog stays) when that failed and the user keeps it.
  bool finishEdits();
};

}  // namespace velkor
