#pragma once
// "Funktionszuordnung": the function-mapping CVs 33..46 of the decoder window's working set as a
// matrix of check boxes, one row per key, one column per output. Built at run time from the
// designed places (twips), scaled by the program's factors.
#include "decoder/FuncMapRules.h"

#include <QDialog>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class frmDecoder;

class dlgFuncMap : public QDialog {
 public:
  explicit dlgFuncMap(frmDecoder& owner);

  QLabel* lblHdr1 = nullptr;
  std::vector<QLabel*> lblHdr2;     // 0..13
  std::vector<QLabel*> Label_func;  // 0..13
  std::vector<QCheckBox*> chkMap;   // 0..111: row i, bit j is 8 * i + j
  std::vector<QFrame*> Line_hor;    // 0..14
  QFrame* Line_ver = nullptr;
  QPushButton *cmdOK = nullptr, *cmdCancel = nullptr;

  void Form_Load();
  void cmdOK_Click();
  void cmdCancel_Click();

 private:
  frmDecoder& w_;
  velkor::dec::funcmap::Shape shape_;
};
