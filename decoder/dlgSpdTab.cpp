#include "decoder/dlgSpdTab.h"

#include "records/QueryFilter.h"
#include "decoder/DialogScale.h"
#include "widgets/DialogButtons.h"
#include "decoder/SpeedCurve.h"
#include "decoder/frmDecoder.h"
#include "platform/msgbox.h"
#include "platform/vb.h"
#include "station/Exchange.h"

#include <QBoxLayout>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>

namespace curve = velkor::dec::curve;

dlgSpdTab::dlgSpdTab(frmDecoder& owner) : QDialog(&owner), w_(owner) {
  setObjectName("dlgSpdTab");
  setWindowTitle("Geschw.-Tabelle");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  Form_Load();
}

void dlgSpdTab::Form_Load() {
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(vb::TwipsToPixelsY(360 - 285));
  for (int i = 0; i < curve::kTableEntries; ++i) {
    auto* t = new QLineEdit(this);
    t->setObjectName(QStringLiteral("txtSpdVl(%1)").arg(i));
    t->setFixedWidth(vb::TwipsToPixelsX(375) + 8);
    t->installEventFilter(this);
    auto* l = new QLabel(QStringLiteral("Stufe %1:").arg(i + 1), this);
    l->setObjectName(QStringLiteral("lblSpdVl(%1)").arg(i));
    l->setBuddy(t);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(l, i % 7, 2 * (i / 7));
    grid->addWidget(t, i % 7, 2 * (i / 7) + 1);
    txtSpdVl.push_back(t);
    lblSpdVl.push_back(l);
  }
  top->addLayout(grid);
  std::tie(cmdOK, cmdCancel) = velkor::okCancelButtons(this, "cmdOK", "cmdCancel");
  // Each button in the middle of its half.
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {cmdOK, cmdCancel}) {
    auto* half = new QHBoxLayout;
    half->addStretch();
    half->addWidget(b);
    half->addStretch();
    buttons->addLayout(half, 1);
  }
  top->addLayout(buttons);
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  resize(velkor::dec::sizeTwips(curve::listWidth(curve::kTableEntries) - velkor::dec::kFrameWidth, 3300, {}));

  if (!w_.optDcDrvSpdTblYes->isChecked()) return;
  filled_ = true;
  oriSpdVl = w_.cvval_tmp.mid(66, curve::kTableEntries);
  oriSpdSt = w_.cvstat_tmp.mid(66, curve::kTableEntries);
  maxSpdVl = w_.dInternalSteps();
  const curve::TableLayout lay = curve::tableLayout(w_.dFamily(), w_.optDcDrvSteps14->isChecked());
  stepCount_ = lay.points;
  stepStride_ = lay.step;
  for (int i = stepCount_; i < curve::kTableEntries; ++i) {
    txtSpdVl[i]->hide();
    lblSpdVl[i]->hide();
  }
  if (stepCount_ < curve::kTableEntries)
    resize(velkor::dec::sizeTwips(curve::listWidth(stepCount_) - velkor::dec::kFrameWidth, 3300, {}));
  for (int i = 0; i < stepCount_; ++i)
    txtSpdVl[i]->setText(QString::number(uint8_t(w_.cvval_tmp[65 + stepStride_ * (i + 1)])));
}

std::optional<int> dlgSpdTab::entryOf(int index) const {
  return curve::listEntry(velkor::formNumber(txtSpdVl[index]->text()), maxSpdVl);
}

void dlgSpdTab::txtSpdVl_GotFocus(int index) {
  QPointer<QLineEdit> t = txtSpdVl[index];
  // After the mouse press that gave the focus, which would clear the selection again.
  QTimer::singleShot(0, this, [t] {
    if (t) t->selectAll();
  });
}

void dlgSpdTab::txtSpdVl_LostFocus(int index) {
  if (!filled_ || index >= stepCount_) return;
  if (const auto v = entryOf(index)) {
    w_.setTableEntry(stepStride_ * (index + 1), *v);
    w_.picSpeedTable->update();
  } else {
    refuse(index);
  }
}

void dlgSpdTab::refuse(int index) {
  if (refused_ || refusalShown_) return;
  refused_ = txtSpdVl[index];
  // Shown after the event that left the field, and never inside a station exchange's wait.
  QPointer<dlgSpdTab> self(this);
  QTimer::singleShot(0, this, [self] {
    velkor::exchange::whenFree(self, [self] {
      if (self) self->showRefusal();
    });
  });
}

void dlgSpdTab::showRefusal() {
  const QPointer<QLineEdit> box = refused_;
  if (!box || refusalShown_ || closed_) {
    refused_ = nullptr;
    return;
  }
  refusalShown_ = true;
  box->setFocus(Qt::OtherFocusReason);
  box->selectAll();
  msgbox::show("Eingabe außerhalb des Wertebereichs!", msgbox::Buttons::OK, msgbox::Icon::None, QString(), this);
  if (box) {
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
  }
  refusalShown_ = false;
  refused_ = nullptr;
}

void dlgSpdTab::cmdOK_Click() {
  if (refused_) {
    showRefusal();
    return;
  }
  if (filled_) {
    // Every field again, also the one not yet left.
    for (int i = 0; i < stepCount_; ++i) {
      if (!entryOf(i)) {
        refused_ = txtSpdVl[i];
        showRefusal();
        return;
      }
    }
    for (int i = 0; i < stepCount_; ++i) w_.setTableEntry(stepStride_ * (i + 1), *entryOf(i));
  }
  closed_ = true;
  accept();
}

void dlgSpdTab::cmdCancel_Click() { reject(); }

void dlgSpdTab::reject() {
  closed_ = true;
  if (filled_) {
    for (int k = 0; k < curve::kTableEntries; ++k) {
      w_.cvval_tmp[66 + k] = oriSpdVl[k];
      w_.cvstat_tmp[66 + k] = oriSpdSt[k];
    }
    w_.picSpeedTable->update();
  }
  QDialog::reject();
}

bool dlgSpdTab::eventFilter(QObject* o, QEvent* e) {
  const auto it = std::find(txtSpdVl.begin(), txtSpdVl.end(), o);
  if (it != txtSpdVl.end()) {
    const int index = int(it - txtSpdVl.begin());
    if (e->type() == QEvent::FocusIn) {
      txtSpdVl_GotFocus(index);
    } else if (e->type() == QEvent::FocusOut && !refusalShown_ && !closed_) {
      // Another window taking the focus does not leave the field.
      const auto reason = static_cast<QFocusEvent*>(e)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) txtSpdVl_LostFocus(index);
    }
  }
  return QDialog::eventFilter(o, e);
}
