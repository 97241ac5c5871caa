#include "app/GridDialog.h"

#include <QCloseEvent>

namespace velkor {

void GridDialog::paintEvent(QPaintEvent* e) {
  Form_Paint();
  QDialog::paintEvent(e);
}

bool GridDialog::finishEdits() { return DBGrid1->commit(); }

void GridDialog::cmdCancel_Click() {
  if (finishEdits()) accept();
}

void GridDialog::closeEvent(QCloseEvent* e) {
  if (!finishEdits()) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void GridDialog::reject() {
  if (finishEdits()) QDialog::reject();
}

}  // namespace velkor
