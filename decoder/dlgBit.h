#pragma once
// "Detaileingabe CV": edits one CV value field by field, as its bit description lays out: a frame
// of option buttons per group of named settings, a label and a text box per numeric field. The
// controls are made at run time from the designed places (twips), scaled by the program's
// factors; OK joins the entries back into one value. The dialog fits the screen: its groups
// scroll when they would not, and a caption too long for its control shows as its tool tip.
#include "decoder/BitDesc.h"

#include <QDialog>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

class dlgBit : public QDialog {
 public:
  explicit dlgBit(QWidget* parent = nullptr);

  // Set before Form_Load: the value to edit and the bit description.
  int vl = 0;
  QString param;

  // Control arrays, element 0 unused (the designed templates).
  std::vector<QLabel*> bitLab{nullptr};
  std::vector<QLineEdit*> bitTxt{nullptr};
  std::vector<QGroupBox*> bitFrm{nullptr};
  std::vector<QRadioButton*> bitOpt{nullptr};
  QPushButton *butOK = nullptr, *butCancel = nullptr;

  // Lays the dialog out for vl and param.
  void Form_Load();
  // Joins the entries into vl. Without `finish` it stops at the first refused entry (selected,
  // with a beep) and returns false; with `finish` it tests nothing and removes the made controls.
  bool exitBitDlg(bool finish);
  void butOK_Click();
  void butCancel_Click();
  // The edited value after OK; -1 after "Abbruch", Escape or the close box.
  int bitRetval() const { return retval_; }

 protected:
  void reject() override;

 private:
  std::vector<velkor::dec::bits::Element> elements_;
  int retval_ = -1;
  QScrollArea* scroll_ = nullptr;  // shows page_, which holds the groups and fields
  QWidget* page_ = nullptr;
};
