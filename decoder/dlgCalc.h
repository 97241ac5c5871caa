#pragma once
// "Umrechnung": one byte value as decimal, hexadecimal and binary text at once; editing one field
// converts it into the other two. OK hands the decimal text to the field it was opened for.
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class dlgCalc : public QDialog {
 public:
  explicit dlgCalc(QWidget* parent = nullptr);

  QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
  QLineEdit *txtDec = nullptr, *txtHex = nullptr, *txtBin = nullptr;
  QPushButton *butOK = nullptr, *butCancel = nullptr;
  // The field being converted while its change is handled (1 decimal, 2 hexadecimal, 3 binary).
  int calcBusy = 0;
  // Where OK writes the decimal text (the decoder window's current field).
  std::function<void(const QString&)> writeBack;

  void txtDec_Change();
  void txtHex_Change();
  void txtBin_Change();
  void butOK_Click();
  void butCancel_Click();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
};
