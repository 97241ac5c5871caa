#include "app/GridDialog.h"

#include <QCloseEvent>

#include "platform/msgbox.h"

namespace velkor {

void GridDialog::paintEvent(QPaintEvent* e) {
  Form_Paint();
  QDialog::paintEvent(e);
}

bool GridDialog::finishEdits() {
  if (DBGrid1->commit()) return true;
  // The line cannot be written (its message has been shown): it is dropped only on the user's word.
  if (!DBGrid1->editing()) return true;
  if (msgbox::show(QStringLiteral("Die geänderte Zeile kann nicht gespeichert werden.\rÄnderungen verwerfen und schließen?"),
                   msgbox::Buttons::YesNo, msgbox::Icon::Question, QString(), this) != msgbox::Answer::Yes)
    return false;
  DBGrid1->cancelEdit();
  return true;
}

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
