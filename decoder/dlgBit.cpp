#include "decoder/dlgBit.h"

#include "decoder/DialogScale.h"
#include "widgets/DialogButtons.h"
#include "platform/msgbox.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace bits = velkor::dec::bits;
using velkor::dec::placeTwips;

dlgBit::dlgBit(QWidget* parent) : QDialog(parent) {
  setObjectName("dlgBit");
  setWindowTitle("Detaileingabe CV");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  std::tie(butOK, butCancel) = velkor::okCancelButtons(this, "butOK", "butCancel");
  connect(butOK, &QPushButton::clicked, this, [this] { butOK_Click(); });
  connect(butCancel, &QPushButton::clicked, this, [this] { butCancel_Click(); });
}

void dlgBit::Form_Load() {
  const velkor::dec::DialogScale s = velkor::dec::dialogScale();
  elements_ = bits::parse(param);
  const bits::Layout l = bits::layout(elements_, vl);
  QGroupBox* frame = nullptr;
  QWidget* lastEntry = nullptr;
  for (const bits::Placed& p : l.items) {
    QWidget* w = nullptr;
    switch (p.what) {
      case bits::Placed::Frame:
        frame = new QGroupBox(p.text, this);
        frame->setObjectName(QStringLiteral("bitFrm(%1)").arg(bitFrm.size()));
        bitFrm.push_back(frame);
        w = frame;
        break;
      case bits::Placed::Option: {
        auto* o = new QRadioButton(p.text, frame);
        o->setObjectName(QStringLiteral("bitOpt(%1)").arg(bitOpt.size()));
        o->setChecked(p.checked);
        bitOpt.push_back(o);
        w = o;
        break;
      }
      case bits::Placed::Label: {
        auto* lab = new QLabel(p.text, this);
        lab->setObjectName(QStringLiteral("bitLab(%1)").arg(bitLab.size()));
        bitLab.push_back(lab);
        w = lab;
        break;
      }
      case bits::Placed::Text: {
        auto* t = new QLineEdit(p.text, this);
        t->setObjectName(QStringLiteral("bitTxt(%1)").arg(bitTxt.size()));
        bitLab.back()->setBuddy(t);
        bitTxt.push_back(t);
        w = t;
        break;
      }
    }
    placeTwips(w, p.box.left, p.box.top, p.box.width, p.box.height, s);
    w->show();
    // Tab order: the entries in the order they were made.
    if (p.what == bits::Placed::Option || p.what == bits::Placed::Text) {
      if (lastEntry) setTabOrder(lastEntry, w);
      lastEntry = w;
    }
  }
  if (lastEntry) {
    setTabOrder(lastEntry, butOK);
    setTabOrder(butOK, butCancel);
  }
  placeTwips(butOK, l.ok.left, l.ok.top, l.ok.width, l.ok.height, s);
  placeTwips(butCancel, l.cancel.left, l.cancel.top, l.cancel.width, l.cancel.height, s);
  setFixedSize(velkor::dec::sizeTwips(l.width - velkor::dec::kFrameWidth, l.height - velkor::dec::kFrameHeight, s));
}

bool dlgBit::exitBitDlg(bool finish) {
  std::vector<int> choices;
  QStringList texts;
  size_t option = 1;
  for (const bits::Element& e : elements_) {
    if (!e.shows || !e.group) continue;
    int chosen = -1;
    for (int k = 0; k < int(e.settings.size()) && option < bitOpt.size(); ++k, ++option)
      if (bitOpt[option]->isChecked()) chosen = k;
    choices.push_back(chosen);
  }
  for (size_t t = 1; t < bitTxt.size(); ++t) texts << bitTxt[t]->text();
  const bits::Joined j = bits::join(elements_, vl, choices, texts);
  if (!finish && !j.ok) {
    if (j.refusedField >= 0 && size_t(j.refusedField + 1) < bitTxt.size()) {
      QLineEdit* box = bitTxt[j.refusedField + 1];
      box->setFocus();
      box->setSelection(0, int(box->text().size()));
    }
    msgbox::beep();
    return false;
  }
  if (j.ok) vl = j.value;
  if (finish) {
    for (QWidget* w : bitOpt) delete w;
    for (QWidget* w : bitFrm) delete w;
    for (QWidget* w : bitLab) delete w;
    for (QWidget* w : bitTxt) delete w;
    bitOpt.assign(1, nullptr);
    bitFrm.assign(1, nullptr);
    bitLab.assign(1, nullptr);
    bitTxt.assign(1, nullptr);
  }
  return j.ok;
}

void dlgBit::butOK_Click() {
  if (!exitBitDlg(false)) return;
  exitBitDlg(true);
  retval_ = vl;
  accept();
}

void dlgBit::butCancel_Click() {
  exitBitDlg(true);
  retval_ = -1;
  QDialog::reject();
}

void dlgBit::reject() { butCancel_Click(); }
