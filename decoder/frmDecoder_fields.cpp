// The decoder window's fields and options: showing a set, the CV29 and CV19 options with the
// drive page's twins, the field changes and leave checks, the F3 key, the state colours and the
// window's own tool tip.
#include "decoder/frmDecoder.h"

#include "records/QueryFilter.h"
#include "widgets/ToolTip.h"
#include "platform/msgbox.h"
#include "platform/vb.h"
#include "station/Exchange.h"
#include "comm/dlg_comm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace dec = velkor::dec;

// ---- showing a set -----------------------------------------------------------------------------

void frmDecoder::ShowCvSet(bool onlyFixed) {
  selectCv29Options(uint8_t(cvval_tmp[28]));
  const uint8_t v19 = uint8_t(cvval_tmp[18]);
  setFieldText(txtDcComConsist, QString::number(v19 & 127));
  selectOption(v19 & 0x80 ? optDcConsistDirReverse : optDcConsistDirNormal);
  const std::pair<QLineEdit*, int> fixed[] = {
      {txtDcComAccTime, 3}, {txtDcComDecTime, 4}, {txtDcDrvMinVolt, 2}, {txtDcDrvMaxSpeed, 5}, {txtDcDrvMedSpeed, 6}};
  for (const auto& [box, cv] : fixed) setFieldText(box, QString::number(uint8_t(cvval_tmp[cv - 1])));
  if (onlyFixed) return;
  for (const dec::RowPlan& r : plan.rows) {
    QLineEdit* box = r.page == 2 ? txtDcDrvUser : rows[r.page - 3].txt[r.row];
    setFieldText(box, QString::number(uint8_t(cvval_tmp[r.cv - 1])));
  }
}

void frmDecoder::selectCv29Options(uint8_t v29) {
  selectOption(v29 & 0x01 ? optDcComDirReverse : optDcComDirNormal);
  selectOption(v29 & 0x04 ? optDcComAnalogYes : optDcComAnalogNo);
  selectOption(v29 & 0x10 ? optDcComSpdTblYes : optDcComSpdTblNo);
  selectOption(v29 & 0x10 ? optDcDrvSpdTblYes : optDcDrvSpdTblNo);
  selectOption(v29 & 0x02 ? optDcComSteps28 : optDcComSteps14);
  selectOption(v29 & 0x02 ? optDcDrvSteps28 : optDcDrvSteps14);
  selectOption(v29 & 0x08 ? optDcComDetectPulseYes : optDcComDetectPulseNo);
  selectOption(v29 & 0x40 ? optDcComManBitYes : optDcComManBitNo);
  selectOption(v29 & 0x08 ? optDcComRailComYes : optDcComRailComNo);
}

// ---- options -----------------------------------------------------------------------------------

const frmDecoder::OptionSpec* frmDecoder::specOf(QRadioButton* option) const {
  for (const OptionSpec& s : options_)
    if (s.option == option) return &s;
  return nullptr;
}

void frmDecoder::selectOption(QRadioButton* option) {
  const bool fromCode = std::exchange(optionFromCode_, true);
  option->setChecked(true);
  optionFromCode_ = fromCode;
  optionClicked(option);
}

void frmDecoder::selectTwin(QRadioButton* twin) {
  if (twin->isChecked()) return;  // already selected: no click, so the exchange ends here
  selectOption(twin);
}

void frmDecoder::optionClicked(QRadioButton* option) {
  const OptionSpec* s = specOf(option);
  if (!s) return;
  const int i = s->cv - 1;
  cvval_tmp[i] = char(dec::foldBit(uint8_t(cvval_tmp[i]), s->mask, s->sets));
  if (option == optDcDrvSpdTblYes || option == optDcDrvSpdTblNo) driveSpeedTable(s->sets);
  else if (option == optDcDrvSteps14 || option == optDcDrvSteps28) driveSteps(s->sets);
  else if (s->twin) selectTwin(s->twin);
  if (s->cv == 19) ColorCV19();
  else ColorCV29();
}

void frmDecoder::driveSpeedTable(bool yes) {
  selectTwin(yes ? optDcComSpdTblYes : optDcComSpdTblNo);
  const std::tuple<int, QLabel*, QLineEdit*, QCheckBox*, QCheckBox*> fixed[] = {
      {2, lblDcDrvMinVolt, txtDcDrvMinVolt, chkRd_2, chkWrt_2},
      {5, lblDcDrvMaxSpeed, txtDcDrvMaxSpeed, chkRd_5, chkWrt_5},
      {6, lblDcDrvMedSpeed, txtDcDrvMedSpeed, chkRd_6, chkWrt_6}};
  for (const auto& [cv, label, box, rd, wrt] : fixed) {
    if (!desc.cvDesc[cv].described()) continue;
    for (QWidget* w : std::initializer_list<QWidget*>{label, box, rd, wrt}) w->setEnabled(!yes);
    if (yes) {
      rd->setChecked(false);
      wrt->setChecked(false);
    }
  }
  for (QWidget* w : std::initializer_list<QWidget*>{lblDcDrvSpeedTbl, chkRd_Tbl, chkWrt_Tbl, cmdTblList, cmdLoadTable,
                                                     cmdSaveTable})
    w->setEnabled(yes);
  if (!yes) {
    chkRd_Tbl->setChecked(false);
    chkWrt_Tbl->setChecked(false);
  }
  repaintCurve();
}

void frmDecoder::driveSteps(bool steps28) {
  selectTwin(steps28 ? optDcComSteps28 : optDcComSteps14);
  lblDcDrvLeg1->setText(steps28 ? "28" : "14");
  repaintCurve();
}

// ---- fields ------------------------------------------------------------------------------------

int frmDecoder::cvOfBox(const QLineEdit* box) {
  bool ok = false;
  const int n = toolTipText(box).trimmed().toInt(&ok);
  return ok && n > 0 && n <= 1024 ? n : 0;
}

void frmDecoder::setFieldText(QLineEdit* box, const QString& text) {
  box->setText(text);
  if (box == dc_adr) dc_adr_Change();
  else fieldChanged(box);
}

void frmDecoder::fieldChanged(QLineEdit* box) {
  DcToolTips(this, box, false);
  if (box == txtDcComConsist) {
    ColorCV19();
    return;
  }
  const int cv = cvOfBox(box);
  if (cv > 0) ColorCVx(cv, box);
  if (box == txtDcDrvMinVolt || box == txtDcDrvMaxSpeed || box == txtDcDrvMedSpeed) repaintCurve();
}

QString frmDecoder::allowedValuesOf(QLineEdit* box) const {
  if (box == txtDcComConsist) return QStringLiteral("0-127");
  const int cv = cvOfBox(box);
  return cv > 0 ? desc.cvDesc[cv].values : QString();
}

void frmDecoder::fieldLeft(QLineEdit* box) {
  const int cv = box == txtDcComConsist ? 19 : cvOfBox(box);
  if (cv <= 0) return;
  CheckDcField(box, cv, allowedValuesOf(box));
}

bool frmDecoder::messagesHeldBack() const {
  if (loadActive || commActive) return true;
  if (!velkor::dlgCommExists()) return false;
  auto& d = velkor::dlgComm();
  return d.isVisible() && d.panProgress && d.panProgress->isVisible();
}

void frmDecoder::CheckDcField(QLineEdit* box, int cv, const QString& allowedValues) {
  if (dlgActive || cv < 1 || cv > 1024) return;
  const QString text = box->text().trimmed();
  const dec::FieldCheck r = dec::checkCvValue(text, velkor::formNumber(text), cv, allowedValues,
                                              uint8_t(cvval_tmp[cv - 1]), messagesHeldBack());
  if (r.kind == dec::FieldCheck::Store) cvval_tmp[cv - 1] = char(r.value);
  else if (r.kind == dec::FieldCheck::Refuse) queueLeaveMessage(box, "Eingabe außerhalb des Wertebereichs!");
}

void frmDecoder::queueLeaveMessage(QWidget* control, const QString& message) {
  if (leaveShown_ || leaveControl_) return;
  leaveControl_ = control;
  leaveMessage_ = message;
  // Shown after the event that left the field, and never inside a station exchange's wait.
  QPointer<frmDecoder> self(this);
  QTimer::singleShot(0, this, [self] {
    velkor::exchange::whenFree(self, [self] {
      if (self) self->runLeaveMessage();
    });
  });
}

void frmDecoder::runLeaveMessage() {
  const QPointer<QWidget> control = leaveControl_;
  if (!control || leaveShown_ || closed_) {
    leaveControl_ = nullptr;
    return;
  }
  leaveShown_ = true;
  auto select = [&] {
    if (!control) return;
    control->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(control.data())) e->selectAll();
  };
  select();
  msgbox::show(leaveMessage_, msgbox::Buttons::OK, msgbox::Icon::None, QString(), this);
  select();
  leaveControl_ = nullptr;
  leaveShown_ = false;
}

// ---- colours -----------------------------------------------------------------------------------

void frmDecoder::applyColour(QWidget* w, dec::CvColour c) {
  const int code = int(c);
  // A control starts in the normal colour: only a change of colour touches its palette.
  if (w->property("velkorColour").toInt() == code) return;
  w->setProperty("velkorColour", code);
  QColor col = QApplication::palette(w).color(QPalette::Text);
  if (c == dec::CvColour::Blue) col = QColor(0, 0, 255);
  else if (c == dec::CvColour::Red) col = QColor(255, 0, 0);
  QPalette pal = w->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive})
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) pal.setColor(group, role, col);
  w->setPalette(pal);
}

QColor frmDecoder::foreColor(const QWidget* w) { return w->palette().color(QPalette::Active, QPalette::Text); }

void frmDecoder::ColorCV29() {
  const dec::CvColour c = dec::colourCv(cvstat_tmp, 29, loadActive || commActive);
  // The RailCom pair keeps its colour.
  for (QRadioButton* o : {optDcComDirNormal, optDcComDirReverse, optDcComAnalogNo, optDcComAnalogYes, optDcComSpdTblNo,
                          optDcComSpdTblYes, optDcComSteps14, optDcComSteps28, optDcDrvSpdTblNo, optDcDrvSpdTblYes,
                          optDcDrvSteps14, optDcDrvSteps28, optDcComDetectPulseNo, optDcComDetectPulseYes,
                          optDcComManBitNo, optDcComManBitYes})
    applyColour(o, c);
}

void frmDecoder::ColorCV19() {
  const dec::CvColour c = dec::colourCv(cvstat_tmp, 19, loadActive || commActive);
  applyColour(optDcConsistDirNormal, c);
  applyColour(optDcConsistDirReverse, c);
  applyColour(txtDcComConsist, c);
}

void frmDecoder::ColorAdr() {
  applyColour(dc_adr, dec::colourAdr(cvstat_tmp, velkor::formNumber(dc_adr->text()), loadActive || commActive));
}

void frmDecoder::ColorCVx(int cv, QLineEdit* box) {
  applyColour(box, dec::colourCv(cvstat_tmp, cv, loadActive || commActive));
}

// ---- tool tip ----------------------------------------------------------------------------------

void frmDecoder::DcToolTips(QWidget* form, QWidget* control, bool show) {
  (void)form;
  if (!show) {
    // Every field change hides the tip: the window's own members, no search by name.
    ToolTip->hide();
    ToolTip->lower();
    Timer1->stop();
    return;
  }
  if (!control) return;
  QString text = toolTipText(control);
  const QString tag = text.trimmed();
  bool number = !tag.isEmpty() && tag.size() < 5;
  for (QChar c : tag) number = number && c.isDigit();
  if (number) {
    const int cv = tag.toInt();
    text = cv <= 1024 ? desc.cvDesc[cv].toolTip : QString();
  }
  // A CV whose description gives no help text has no tip: an empty box would stay as a yellow
  // speck beside the field.
  if (text.trimmed().isEmpty()) {
    DcToolTips(form, control, false);
    return;
  }
  ToolTip->Cls();
  ToolTip->Print(" " + text + " ");
  ToolTip->setFixedWidth(ToolTip->TextWidth(text + "   "));
  const QRect ctl(control->mapTo(this, QPoint(0, 0)), control->size());
  ToolTip->move(placeToolTip(ctl, ToolTip->size(), size(), -vb::TwipsToPixelsY(55)));
  if (!Timer1->isActive()) Timer1->start();
}

// ---- events ------------------------------------------------------------------------------------

bool frmDecoder::eventFilter(QObject* o, QEvent* e) {
  const auto type = e->type();
  if (type == QEvent::FocusOut) {
    // A menu, a message box or another window taking the focus does not leave the field; nor do
    // the focus changes of a leave message.
    const auto reason = static_cast<QFocusEvent*>(e)->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || leaveShown_) return false;
    if (o == dc_adr) {
      // Going to the decoder choice is no leaving: a decoder chosen there checks the address
      // against its own limits, and a message now would swallow the choice.
      const QWidget* next = QApplication::focusWidget();
      if (next != cbDcManuf && next != cbDcDecoder) dc_adr_LostFocus();
    } else if (o == cbDcVer || o == cbDcVer->lineEdit()) cbDcVer_LostFocus();
    else if (auto* box = qobject_cast<QLineEdit*>(o)) fieldLeft(box);
    return false;
  }
  if (type == QEvent::Enter) {
    if (auto* label = qobject_cast<QLabel*>(o)) {
      if (!toolTipText(label).isEmpty()) ShowToolTip(this, label, true);
    } else if (auto* w = qobject_cast<QWidget*>(o); w && w != dc_adr && w != cbDcVer && w != cbDcVer->lineEdit()) {
      DcToolTips(this, w, true);
    }
    return false;
  }
  if (type == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // The combo forwards its keys to its line edit directly, past any filter: both are watched.
    if (o == cbDcVer || o == cbDcVer->lineEdit()) {
      // A name is typed with at most 8 characters; control keys always pass.
      const QString t = k->text();
      if (!t.isEmpty() && t[0].unicode() >= 32 && t[0].unicode() != 127 && cbDcVer->currentText().size() >= 8)
        return true;
      return false;
    }
    auto* box = qobject_cast<QLineEdit*>(o);
    if (box && (k->key() == Qt::Key_F2 || k->key() == Qt::Key_F3) && box != dc_adr) {
      // Rows and the user row do nothing while locked; the fixed fields always take the keys.
      const bool fixed = box == txtDcComAccTime || box == txtDcComDecTime || box == txtDcComConsist ||
                         box == txtDcDrvMinVolt || box == txtDcDrvMaxSpeed || box == txtDcDrvMedSpeed;
      if (!fixed && box->isReadOnly()) return false;
      if (k->key() == Qt::Key_F2) {
        openConverter(box);
        return false;
      }
      const int cv = box == txtDcComConsist ? 19 : cvOfBox(box);
      // A CV that is only read (default 256) has no default to enter.
      if (cv >= 1 && cv <= 1023 && desc.cvDesc[cv].defaultValue != 256) {
        setFieldText(box, QString::number(desc.cvDesc[cv].defaultValue));
        box->setModified(true);  // taken like a typed entry
      }
      return false;
    }
  }
  return QDialog::eventFilter(o, e);
}
