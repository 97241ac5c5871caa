#include "decoder/dlgCalc.h"

#include "decoder/DialogScale.h"
#include "widgets/DialogButtons.h"
#include "decoder/NumberConv.h"
#include "platform/msgbox.h"
#include "platform/vb.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace calc = velkor::dec::calc;

dlgCalc::dlgCalc(QWidget* parent) : QDialog(parent) {
  setObjectName("dlgCalc");
  setWindowTitle("Umrechnung");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto field = [this](const char* name, int maxLength, int widthTwips) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    e->setFixedWidth(vb::TwipsToPixelsX(widthTwips) + 8);
    e->installEventFilter(this);
    return e;
  };
  // The decimal field takes three typed digits (the event filter); a longer text from the calling
  // field is kept, so that its number can be refused.
  txtDec = field("txtDec", 32767, 375);
  txtHex = field("txtHex", 2, 300);
  txtBin = field("txtBin", 8, 855);
  Label1 = new QLabel("Dezimal:", this);
  Label2 = new QLabel("Hexadezimal:", this);
  Label3 = new QLabel("Binär:", this);
  Label1->setObjectName("Label1");
  Label2->setObjectName("Label2");
  Label3->setObjectName("Label3");
  Label1->setBuddy(txtDec);
  Label2->setBuddy(txtHex);
  Label3->setBuddy(txtBin);
  std::tie(butOK, butCancel) = velkor::okCancelButtons(this, "butOK", "butCancel");

  auto* grid = new QGridLayout(this);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(txtDec, 0, 1, Qt::AlignLeft);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(txtHex, 1, 1, Qt::AlignLeft);
  grid->addWidget(Label3, 2, 0);
  grid->addWidget(txtBin, 2, 1, Qt::AlignLeft);
  grid->setRowMinimumHeight(3, vb::TwipsToPixelsY(120));
  grid->addWidget(butOK, 4, 0);
  grid->addWidget(butCancel, 4, 1);
  setTabOrder(txtDec, txtHex);
  setTabOrder(txtHex, txtBin);
  setTabOrder(txtBin, butOK);
  setTabOrder(butOK, butCancel);
  resize(vb::TwipsToPixelsX(2790), vb::TwipsToPixelsY(1800));

  connect(txtDec, &QLineEdit::textChanged, this, [this] { txtDec_Change(); });
  connect(txtHex, &QLineEdit::textChanged, this, [this] { txtHex_Change(); });
  connect(txtBin, &QLineEdit::textChanged, this, [this] { txtBin_Change(); });
  connect(butOK, &QPushButton::clicked, this, [this] { butOK_Click(); });
  connect(butCancel, &QPushButton::clicked, this, [this] { butCancel_Click(); });
}

void dlgCalc::txtDec_Change() {
  if (calcBusy != 0) return;
  calcBusy = 1;
  if (const auto o = calc::fromDec(txtDec->text())) {
    txtHex->setText(o->first);
    txtBin->setText(o->second);
  } else {
    // No other number beside the refused one: the two fields stand empty until a valid entry.
    txtHex->clear();
    txtBin->clear();
    txtDec->setFocus();
    txtDec->selectAll();
    msgbox::show("Nur Eingaben von 0 bis 255 sind zulässig!", msgbox::Buttons::OK, msgbox::Icon::None, QString(), this);
  }
  calcBusy = 0;
}

void dlgCalc::txtHex_Change() {
  if (calcBusy != 0) return;
  calcBusy = 2;
  const calc::Others o = calc::fromHex(txtHex->text());
  txtDec->setText(o.first);
  txtBin->setText(o.second);
  calcBusy = 0;
}

void dlgCalc::txtBin_Change() {
  if (calcBusy != 0) return;
  calcBusy = 3;
  const calc::Others o = calc::fromBin(txtBin->text());
  txtDec->setText(o.first);
  txtHex->setText(o.second);
  calcBusy = 0;
}

void dlgCalc::butOK_Click() {
  if (writeBack) writeBack(txtDec->text());
  accept();
}

void dlgCalc::butCancel_Click() { reject(); }

bool dlgCalc::eventFilter(QObject* o, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(o, e);
  auto* k = static_cast<QKeyEvent*>(e);
  const QString t = k->text();
  // Only typed characters are filtered; Backspace and the keys that move or close pass.
  if (t.size() != 1 || t[0].unicode() < 32 || t[0].unicode() == 127) return false;
  const calc::Field f = o == txtDec ? calc::Field::Dec : o == txtHex ? calc::Field::Hex : calc::Field::Bin;
  const auto c = calc::typed(f, t[0]);
  if (!c) return true;
  auto* box = static_cast<QLineEdit*>(o);
  if (f == calc::Field::Dec && box->text().size() - box->selectedText().size() >= 3) return true;
  if (*c != t[0]) {
    box->insert(QString(*c));
    return true;
  }
  return false;
}
