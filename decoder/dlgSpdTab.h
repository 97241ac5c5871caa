#pragma once
// "Geschw.-Tabelle": the decoder window's speed table (CV67..CV94) as numbered fields. Each field
// accepted when it is left goes into the window's working set at once (the curve follows); OK
// keeps them, "Abbruch" puts back what the table held when the dialog opened.
#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class frmDecoder;

class dlgSpdTab : public QDialog {
 public:
  explicit dlgSpdTab(frmDecoder& owner);

  std::vector<QLineEdit*> txtSpdVl;  // 0..27
  std::vector<QLabel*> lblSpdVl;     // 0..27
  QPushButton *cmdOK = nullptr, *cmdCancel = nullptr;
  // The table as it was on opening (values and states, CV67..CV94), and the highest entry.
  QByteArray oriSpdVl, oriSpdSt;
  int maxSpdVl = 255;

  void Form_Load();
  void txtSpdVl_GotFocus(int index);
  void txtSpdVl_LostFocus(int index);
  void cmdOK_Click();
  void cmdCancel_Click();
  int stepCount() const { return stepCount_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void reject() override;

 private:
  // The field's value when it is acceptable, else nothing.
  std::optional<int> entryOf(int index) const;
  void refuse(int index);
  void showRefusal();
  frmDecoder& w_;
  bool filled_ = false;
  int stepCount_ = 28, stepStride_ = 1;
  QPointer<QLineEdit> refused_;
  bool refusalShown_ = false, closed_ = false;
};
