// The decoder window's lifecycle: opening and filling, the five CV sets and the set chooser, OK,
// Cancel and "Kopie", the manufacturer and decoder choice, the reading of the description and the
// rebuild of the pages from its layout plan, and the transfer buttons.
#include "decoder/frmDecoder.h"

#include "records/NameRule.h"
#include "records/QueryFilter.h"
#include "widgets/ToolTip.h"
#include "records/VehicleDb.h"
#include "decoder/dlgFuncMap.h"
#include "platform/msgbox.h"
#include "platform/resize.h"
#include "platform/vb.h"
#include "state/MainState.h"
#include "station/Exchange.h"
#include "station/StationOps.h"
#include "comm/dlg_comm.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

using velkor::state;
namespace dec = velkor::dec;

namespace {

// Sorts by whether DC_MANUF_SEQ is null, then by that number, then by text, so rows that share a
// sequence number still come in a fixed order.
const QString kManufQuery =
    QStringLiteral("SELECT * FROM DCMANUFS ORDER BY ISNULL(DC_MANUF_SEQ) DESC, DC_MANUF_SEQ, DC_MANUF_TEXT");
const QString kDecoderQuery = QStringLiteral("SELECT * FROM DECODERS WHERE DC_MANUF = ? ORDER BY ISNULL(DC_SEQ) DESC, DC_SEQ, DC_DECODER");

// The result can be null, so each caller tests it before running a query.
std::shared_ptr<dao::Database> vehicleDatabase() { return velkor::mainData().Data1.Database(); }

// DC_MANUF of the manufacturer row with this text, 0 when there is none.
int16_t manufNumber(const QString& text) {
  // A database error ends like a missing row, with 0. That is also the value orimanuf has while no
  // manufacturer is set, and descriptionPath then goes straight to Default.dec.
  try {
    if (auto db = vehicleDatabase()) {
      const QVariant v = db->scalar(QStringLiteral("SELECT DC_MANUF FROM DCMANUFS WHERE DC_MANUF_TEXT = ?"), {text});
      if (v.isValid() && !v.isNull()) return int16_t(v.toInt());
    }
  } catch (const dao::Error&) {
  }
  return 0;
}

}  // namespace

frmDecoder::frmDecoder(QWidget* parent) : QDialog(parent) {
  // Closing only hides the window. The object lives until its owner destroys it, and the
  // destructor then takes back the hooks registered below.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The working copies have full length from the start, so a CV can be indexed before
  // Form_Activate has loaded a set.
  cvval_tmp = QByteArray(velkor::kCvSetSize, 0);
  cvstat_tmp = QByteArray(velkor::kCvSetSize, 0);
  // Has to run first, because the tables and connections below copy the widget pointers.
  buildWindow();

  // Each row gives a radio button, its CV, the bit mask, whether the button stands for the bit
  // being set, and the button with the same meaning on the other page, if there is one. For
  // example, optDcComSteps28 stands for bit 0x02 of CV 29 being set and is paired with
  // optDcDrvSteps28. Detect pulse and RailCom both use bit 0x08.
  options_ = {
      {optDcComDirNormal, 29, 0x01, false, nullptr},    {optDcComDirReverse, 29, 0x01, true, nullptr},
      {optDcComSteps14, 29, 0x02, false, optDcDrvSteps14}, {optDcComSteps28, 29, 0x02, true, optDcDrvSteps28},
      {optDcComAnalogNo, 29, 0x04, false, nullptr},     {optDcComAnalogYes, 29, 0x04, true, nullptr},
      {optDcComDetectPulseNo, 29, 0x08, false, nullptr}, {optDcComDetectPulseYes, 29, 0x08, true, nullptr},
      {optDcComRailComNo, 29, 0x08, false, nullptr},    {optDcComRailComYes, 29, 0x08, true, nullptr},
      {optDcComSpdTblNo, 29, 0x10, false, optDcDrvSpdTblNo}, {optDcComSpdTblYes, 29, 0x10, true, optDcDrvSpdTblYes},
      {optDcComManBitNo, 29, 0x40, false, nullptr},     {optDcComManBitYes, 29, 0x40, true, nullptr},
      {optDcDrvSpdTblNo, 29, 0x10, false, optDcComSpdTblNo}, {optDcDrvSpdTblYes, 29, 0x10, true, optDcComSpdTblYes},
      {optDcDrvSteps14, 29, 0x02, false, optDcComSteps14}, {optDcDrvSteps28, 29, 0x02, true, optDcComSteps28},
      {optDcConsistDirNormal, 19, 0x80, false, nullptr}, {optDcConsistDirReverse, 19, 0x80, true, nullptr},
  };
  for (const OptionSpec& s : options_) {
    QRadioButton* o = s.option;
    // Changing a choice toggles two buttons, one off and one on. Only the one going on is handled,
    // so a change counts once, and choices made by code are kept out by optionFromCode_.
    connect(o, &QRadioButton::toggled, this, [this, o](bool on) {
      if (on && !optionFromCode_) optionClicked(o);
    });
  }

  // These boxes share one edit handler and one event filter, and takeEditedField looks a box up
  // here to decide whether fieldLeft applies to it.
  fixedBoxes_ = {txtDcComAccTime, txtDcComDecTime, txtDcComConsist, txtDcDrvMinVolt,
                 txtDcDrvMaxSpeed, txtDcDrvMedSpeed, txtDcDrvUser};
  // The row arrays can hold null entries, which must not get into the list because it is
  // dereferenced below.
  for (const RowArrays& a : rows)
    for (QLineEdit* t : a.txt)
      if (t) fixedBoxes_.push_back(t);
  for (QLineEdit* box : fixedBoxes_) {
    // textEdited is emitted for the user's typing only, not for setText, so filling a box from
    // code does not reach fieldChanged by this way.
    connect(box, &QLineEdit::textEdited, this, [this, box] { fieldChanged(box); });
    box->installEventFilter(this);
  }
  setToolTipText(txtDcComAccTime, "3");
  setToolTipText(txtDcComDecTime, "4");
  setToolTipText(txtDcComConsist, "19");
  for (QLabel* l : findChildren<QLabel*>())
    if (l != ToolTip) l->installEventFilter(this);
  for (ImageButton* b : {cmdDcRead, cmdDcProg, cmdDcProgMain}) b->setShowsToolTip(false), b->installEventFilter(this);

  // activated is emitted only when the user picks an entry. Code that calls setCurrentIndex must
  // run the handler itself, as selectDecoder does.
  connect(cbDcManuf, &QComboBox::activated, this, [this] { cbDcManuf_Click(); });
  connect(cbDcDecoder, &QComboBox::activated, this, [this] { cbDcDecoder_Click(); });
  connect(cbDcVer, &QComboBox::activated, this, [this](int i) { cbDcVer_Click(i); });
  cbDcVer->lineEdit()->installEventFilter(this);
  cbDcVer->installEventFilter(this);
  // setText does not emit textEdited, so cutting the name does not call this handler again.
  connect(cbDcVer->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
    if (t.size() > 8) cbDcVer->lineEdit()->setText(t.left(8));  // a pasted name is cut to 8 characters
  });
  connect(dc_adr, &QLineEdit::textEdited, this, [this] { dc_adr_Change(); });
  dc_adr->installEventFilter(this);
  connect(chkDcAdrChk, &QCheckBox::toggled, this, [this] { chkDcAdrChk_Click(); });
  connect(chkDcManufChk, &QCheckBox::toggled, this, [this] { chkDcManufChk_Click(); });
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  connect(cmdCopy, &QPushButton::clicked, this, [this] { cmdCopy_Click(); });
  connect(cmdDcRead, &QAbstractButton::clicked, this, [this] { cmdDcRead_Click(); });
  connect(cmdDcProg, &QAbstractButton::clicked, this, [this] { cmdDcProg_Click(); });
  connect(cmdDcProgMain, &QAbstractButton::clicked, this, [this] { cmdDcProgMain_Click(); });
  for (size_t i = 0; i < cmdFuncMap.size(); ++i)
    connect(cmdFuncMap[i], &QPushButton::clicked, this, [this, i] { cmdFuncMap_Click(int(i)); });
  // The CV29 ticks of the two pages show the same state.
  auto twinTicks = [this](QCheckBox* a, QCheckBox* b) {
    // The two connections cannot chase each other: once both boxes agree, the test stops the
    // exchange.
    connect(a, &QCheckBox::toggled, b, [b](bool on) { if (b->isChecked() != on) b->setChecked(on); });
    connect(b, &QCheckBox::toggled, a, [a](bool on) { if (a->isChecked() != on) a->setChecked(on); });
  };
  twinTicks(chkRd_29, chkDrvRd_29);
  twinTicks(chkWrt_29, chkDrvWrt_29);

  // The station's CV read and write take the programming mode of this window's description.
  QPointer<frmDecoder> self(this);
  // The hooks outlive this call and hold a QPointer, which turns null when the window is
  // destroyed. The programming mode is then reported as 0 and the jobs do nothing.
  velkor::setDecoderProgModeSource([self]() -> int16_t { return self ? self->dProg() : int16_t(0); });
  buildPages();
  velkor::setJob(velkor::JobRead, [self] { if (self) self->RdComm(); });
  for (int job : {velkor::JobWriteProg, velkor::JobWriteMain})
    velkor::setJob(job, [self] { if (self) self->WriteComm(); });
}

frmDecoder::~frmDecoder() {
  // Empty functions replace the hooks, so station and transfer code no longer hold callbacks made
  // for this window.
  velkor::setDecoderProgModeSource({});
  for (int job : {velkor::JobRead, velkor::JobWriteProg, velkor::JobWriteMain}) velkor::setJob(job, {});
}

// ---- opening -----------------------------------------------------------------------------------

void frmDecoder::Form_Load() { Form_Activate(); }

// Fills the window from the shared state. A progOpen of 1 becomes 2 here, and 2 makes later
// activations return at once, so entries the user has made since are not overwritten. Form_Unload
// puts it back to 0.
void frmDecoder::Form_Activate() {
  auto& s = state();
  if (s.progOpen == 2) return;
  if (s.progOpen == 1) s.progOpen = 2;
  // While this is set, ChangeDecoder and rebuild keep the stored CV values and put in no decoder
  // defaults. It must stay set until the decoder is chosen and the set is shown.
  loadActive = true;
  commActive = false;
  dlgActive = false;
  curCtrl = nullptr;
  cbDcDecoder->clear();
  // The window counts its sets from 1 to 5, while the state and the list entries count from 0 to
  // 4, hence the k - 1 here and the currver - 1 below.
  for (int k = 1; k <= 5; ++k) {
    cvname_set[k] = s.cvSetName(k - 1);
    // The bytes are copied into the window's own arrays. Edits stay there until cmdOK_Click writes
    // them back, so Cancel drops them.
    cvval_set[k] = QByteArray(s.cvValues(k - 1).constData(), s.cvValues(k - 1).size());
    cvstat_set[k] = QByteArray(s.cvStates(k - 1).constData(), s.cvStates(k - 1).size());
    // A stored set shorter than a full set (or none at all) is filled up with zeros.
    if (cvval_set[k].size() < velkor::kCvSetSize) cvval_set[k].append(velkor::kCvSetSize - cvval_set[k].size(), '\0');
    if (cvstat_set[k].size() < velkor::kCvSetSize) cvstat_set[k].append(velkor::kCvSetSize - cvstat_set[k].size(), '\0');
  }
  decver_tmp = s.dcDecVer;
  cbDcVer->clear();
  for (int k = 1; k <= 5; ++k) {
    // A blank name becomes "Set 1" to "Set 5" by position, so each entry in the chooser has
    // something to show.
    if (cvname_set[k].trimmed().isEmpty()) cvname_set[k] = QStringLiteral("Set %1").arg(k);
    cbDcVer->addItem(cvname_set[k]);
  }
  // Set 1 is used when no name equals the stored one. With equal names the first wins: for A, B, B
  // and a stored "B", currver becomes 2.
  currver = 1;
  for (int k = 1; k <= 5; ++k)
    if (cvname_set[k] == decver_tmp) {
      currver = int16_t(k);
      break;
    }
  // This does not emit activated, so cbDcVer_Click does not run, and the chosen set is copied to
  // the working arrays by hand below.
  cbDcVer->setCurrentIndex(currver - 1);
  cbDcVer->setEditText(cvname_set[currver]);
  copySlotToWorking(currver);
  // Set 1 is the source of the copy, so the button is of use only on sets 2 to 5.
  cmdCopy->setEnabled(currver != 1);

  setFieldText(dc_adr, initialAddress);
  if (QWidget* p = parentWidget()) {
    // The offset is in twips, 1440 to the inch. At 96 dpi 15 twips make a pixel, which puts the
    // window about 13 pixels right of and 43 below the parent's corner.
    const QPoint corner = p->window()->frameGeometry().topLeft();
    move(corner + QPoint(vb::TwipsToPixelsX(200), vb::TwipsToPixelsY(640)));
  }
  dc_adr->selectAll();

  cbDcManuf->clear();
  orimanuf = 0;
  int manufIndex = -1;
  try {
    if (auto db = vehicleDatabase()) {
      auto rs = db->OpenRecordset(kManufQuery, dao::RecordsetType::Snapshot);
      for (; rs->hasCurrent(); rs->MoveNext()) {
        cbDcManuf->addItem(rs->value("DC_MANUF_TEXT").toString());
        // The first row with the stored number is kept; later rows with the same number do not
        // move the choice.
        if (rs->value("DC_MANUF").toInt() == s.dcManuf && manufIndex < 0) manufIndex = cbDcManuf->count() - 1;
      }
    }
  } catch (const dao::Error&) {
  }
  if (manufIndex >= 0) {
    // Set before the two calls below: cbDcManuf_Click compares with it, and fillDecoderList
    // queries by it.
    orimanuf = s.dcManuf;
    cbDcManuf->setCurrentIndex(manufIndex);
    cbDcManuf_Click();  // finds the number unchanged: nothing happens
    fillDecoderList();
    // Without a match the first entry is taken. If the manufacturer has no decoders, that is
    // "Default".
    int pick = 0;
    if (!s.dcDecoder.isEmpty())
      for (int i = 0; i < cbDcDecoder->count() - 1; ++i)
        if (cbDcDecoder->itemText(i).compare(s.dcDecoder, Qt::CaseInsensitive) == 0) {
          pick = i;
          break;
        }
    // Reads the description and builds the rows while loadActive is still set, so the stored
    // values survive.
    selectDecoder(pick);
  } else {
    cbDcManuf->setCurrentIndex(-1);
  }
  // Comes after the decoder choice, because the rows that show the set are laid out by the
  // rebuild.
  ShowCvSet(true);
  chkDcAdrChk->setChecked(s.adrChk);
  chkDcManufChk->setChecked(s.manufChk);
  DcToolTips(this, ToolTip, false);
  loadActive = false;
}

// Lists the decoders of orimanuf, which the caller must have set already.
void frmDecoder::fillDecoderList() {
  cbDcDecoder->clear();
  try {
    if (auto db = vehicleDatabase()) {
      auto rs = db->OpenRecordset(kDecoderQuery, dao::RecordsetType::Snapshot, {orimanuf});
      for (; rs->hasCurrent(); rs->MoveNext()) cbDcDecoder->addItem(rs->value("DC_DECODER").toString());
    }
  } catch (const dao::Error&) {
  }
  // Added after a database error too, so the list is never empty and index 0 can be selected.
  cbDcDecoder->addItem(QStringLiteral("Default"));
}

void frmDecoder::selectDecoder(int index) {
  cbDcDecoder->setCurrentIndex(index);
  cbDcDecoder_Click();
}

// ---- CV sets -----------------------------------------------------------------------------------

void frmDecoder::copySlotToWorking(int slot) {
  // There is no range check: slot must be from 1 to 5. The working arrays are what the fields read
  // and change, and the slots hold the sets between switches.
  cvval_tmp = QByteArray(cvval_set[slot].constData(), cvval_set[slot].size());
  cvstat_tmp = QByteArray(cvstat_set[slot].constData(), cvstat_set[slot].size());
}

void frmDecoder::copyWorkingToSlot(int slot) {
  cvval_set[slot] = QByteArray(cvval_tmp.constData(), cvval_tmp.size());
  cvstat_set[slot] = QByteArray(cvstat_tmp.constData(), cvstat_tmp.size());
}

void frmDecoder::cbDcVer_Click(int index) {
  // By list position, so each of two sets with the same name can be chosen.
  const int k = index + 1;
  if (k < 1 || k > 5) return;
  // The edited set is saved while currver still names it. Going from set 2 to set 4, the working
  // bytes go to slot 2, then currver becomes 4 and slot 4 is loaded. Changing currver first would
  // overwrite set 4 with the values of set 2.
  copyWorkingToSlot(currver);
  currver = int16_t(k);
  decver_tmp = cbDcVer->itemText(index);
  copySlotToWorking(k);
  // Showing a set keeps its states and colours: the fields colour, they do not reset.
  const bool loading = std::exchange(loadActive, true);
  ShowCvSet(false);
  // The earlier value is put back instead of false, so a call made during loading does not end the
  // loading state.
  loadActive = loading;
  cmdCopy->setEnabled(currver != 1);
}

// Takes the edited text as the name of the current set. The slot name, the remembered choice, the
// list entry and the edit line are all brought to the same text, and currver does not change.
void frmDecoder::cbDcVer_LostFocus() {
  const QString name = cbDcVer->currentText();
  cvname_set[currver] = name;
  decver_tmp = name;
  cbDcVer->setItemText(currver - 1, name);
  cbDcVer->setCurrentIndex(currver - 1);
  cbDcVer->setEditText(name);
}

void frmDecoder::cmdCopy_Click() {
  const QString q = "CVs von " + cvname_set[1] + " nach " + cvname_set[currver] + " kopieren?";
  if (msgbox::show(q, msgbox::Buttons::OKCancel, msgbox::Icon::None, "CV-Set kopieren", this) != msgbox::Answer::OK)
    return;
  // Slot 1 is up to date here although edits go to the working arrays: the button is off while set
  // 1 is shown, and cbDcVer_Click saved that set when it was left. The target keeps its name, but
  // its unsaved edits are replaced.
  cvval_set[currver] = QByteArray(cvval_set[1].constData(), cvval_set[1].size());
  cvstat_set[currver] = QByteArray(cvstat_set[1].constData(), cvstat_set[1].size());
  copySlotToWorking(currver);
  const bool loading = std::exchange(loadActive, true);
  ShowCvSet(false);
  loadActive = loading;
}

// index counts from 0, so CV 29 is at 28. An index outside the set or a value outside 0 to 255 is
// ignored and the old byte stays. A value such as 200 may turn negative in a signed char, so
// readers must go through uint8_t.
void frmDecoder::setCvval(int index, int value) {
  if (index < 0 || index >= cvval_tmp.size() || value < 0 || value > 255) return;
  cvval_tmp[index] = char(value);
}

// Returns true when the caller may go on. OK and the transfer buttons call it first, so that they
// work with what was typed last.
bool frmDecoder::takeEditedField() {
  // OK given with Enter, or a transfer button (which takes no focus), leaves the field with the
  // focus where it is: what the user typed there is taken now, as leaving it would.
  QWidget* w = focusWidget();
  if (w && (w == cbDcVer || w == cbDcVer->lineEdit())) {
    cbDcVer_LostFocus();
  } else if (auto* box = qobject_cast<QLineEdit*>(w); box && box->isModified()) {
    if (box == dc_adr) dc_adr_LostFocus();
    else if (std::find(fixedBoxes_.begin(), fixedBoxes_.end(), box) != fixedBoxes_.end()) fieldLeft(box);
  }
  // A refused entry, or one still waiting for its message, keeps the window as it is.
  if (!leaveControl_) return true;
  // Shows the waiting message now and makes the caller stop, so nothing is stored or sent while an
  // entry is refused.
  runLeaveMessage();
  return false;
}

void frmDecoder::cmdOK_Click() {
  if (!takeEditedField()) return;
  auto& s = state();
  // Must follow takeEditedField, which can still change a value or the set's name, and come before
  // the loops that hand the slots to the state.
  copyWorkingToSlot(currver);
  for (int k = 1; k <= 5; ++k) s.cvSetName(k - 1) = cvname_set[k];
  s.dcDecVer = decver_tmp;
  for (int k = 1; k <= 5; ++k) {
    s.cvValues(k - 1) = cvval_set[k];
    s.cvStates(k - 1) = cvstat_set[k];
  }
  // Kept apart from the number, so a row whose DC_MANUF is 0 still counts as found, which the
  // result of manufNumber could not show.
  bool found = false;
  try {
    if (auto db = vehicleDatabase()) {
      const QVariant v = db->scalar(QStringLiteral("SELECT DC_MANUF FROM DCMANUFS WHERE DC_MANUF_TEXT = ?"),
                                    {cbDcManuf->currentText()});
      if (v.isValid() && !v.isNull()) {
        s.dcManuf = int16_t(v.toInt());
        found = true;
      }
    }
  } catch (const dao::Error&) {
  }
  // The message does not stop OK: the state keeps its earlier manufacturer number, while the
  // decoder name and the sets are still taken over.
  if (!found) msgbox::show("Decoderhersteller nicht gefunden!", msgbox::Buttons::OK, msgbox::Icon::None, QString(), this);
  s.dcDecoder = cbDcDecoder->currentText();
  // Tells the opener that the window was left with OK; Cancel does not touch it.
  s.dcOK = 1;
  accept();
}

void frmDecoder::cmdCancel_Click() { reject(); }

// QDialog sends accept, reject, Escape and the window's close button through here, so the cleanup
// runs whichever way the user leaves.
void frmDecoder::done(int r) {
  Form_Unload();
  QDialog::done(r);
}

void frmDecoder::Form_Unload() {
  // Lets the cleanup run once even if the window is asked to close again.
  if (closed_) return;
  closed_ = true;
  auto& s = state();
  s.progOpen = 0;
  velkor::exchange::clearCancel();
  Timer1->stop();
  DcToolTips(this, ToolTip, false);
}

// ---- decoder choice ----------------------------------------------------------------------------

void frmDecoder::cbDcManuf_Click() {
  const int16_t n = manufNumber(cbDcManuf->currentText());
  // Picking the same manufacturer again keeps the chosen decoder and its pages.
  if (n == orimanuf) return;
  orimanuf = n;
  fillDecoderList();
  cbDcDecoder->setCurrentIndex(-1);
  // No decoder is selected now, so OK, the transfers and the pages are locked until
  // cbDcDecoder_Click unlocks them. Cancel stays usable.
  for (QWidget* w : std::initializer_list<QWidget*>{ssDecoder, cmdOK, cmdDcRead, cmdDcProg, cmdDcProgMain, cmdReadAll,
                                                     cmdReadNone, cmdWriteAll, cmdWriteNone})
    w->setEnabled(false);
}

void frmDecoder::cbDcDecoder_Click() {
  for (QWidget* w : std::initializer_list<QWidget*>{ssDecoder, cmdOK, cmdDcRead, cmdDcProg, cmdDcProgMain, cmdReadAll,
                                                     cmdReadNone, cmdWriteAll, cmdWriteNone})
    w->setEnabled(true);
  ChangeDecoder();
}

// Looks for a file of the chosen decoder first and falls back to Default.dec when there is no
// manufacturer or no such file.
QString frmDecoder::descriptionPath() const {
  const QString& prog = modInclude::progDir;
  if (orimanuf > 0) {
    // Only the first 8 characters of each name count, so two decoders of one manufacturer whose
    // names agree that far share a description.
    const QString own = velkor::names::decoderFile(prog, cbDcManuf->currentText().left(8),
                                                   cbDcDecoder->currentText().left(8));
    if (!own.isEmpty() && QFileInfo(own).isFile()) return own;
  }
  return defaultDescriptionPath();
}

QString frmDecoder::defaultDescriptionPath() {
  const QString& prog = modInclude::progDir;
  const QString found = velkor::names::findEntry(prog, QStringLiteral("Default.dec"));
  // A path is returned even when no entry was found, so that ChangeDecoder can name the file in
  // its message.
  return found.isEmpty() ? prog + QStringLiteral("/Default.dec") : found;
}

// These tabs start hidden before each layout, and rebuild shows again those that receive a row.
void frmDecoder::hideFurtherTabs() {
  for (int t : {3, 4, 6, 8, 10, 11, 12, 13, 14}) setTabShown(t, false);
}

void frmDecoder::setTabShown(int tab, bool shown) { ssDecoder->setTabVisible(tab, shown); }

// Reads the description of the chosen decoder and lays out the pages from it. When no description
// can be had, it returns before the rebuild, and the rows stay as they were.
void frmDecoder::ChangeDecoder() {
  const QString path = descriptionPath();
  std::optional<dec::Description> read;
  bool tooLarge = false;
  // read stays empty when the file does not exist, and tooLarge tells that case apart from a file
  // refused for its size.
  if (QFileInfo(path).isFile()) read = dec::readDescriptionFile(path, &tooLarge);
  if (!read) {
    desc = dec::Description();
    hideFurtherTabs();
    if (tooLarge)
      msgbox::show(dec::descriptionTooLargeText(path), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
    else
      msgbox::show("Standard-Decoderdatei " + QDir::toNativeSeparators(path) + " nicht gefunden!", msgbox::Buttons::OK,
                   msgbox::Icon::None, QString(), this);
    repaintCurve();
    return;
  }
  if (!read->ok()) {
    msgbox::show(QStringLiteral("Decoderdatei %1 fehlerhaft (Zeile %2)!")
                     .arg(QDir::toNativeSeparators(path))
                     .arg(read->faultyLine),
                 msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), this);
    // Part of a file never shapes the window: it stays as the last description left it, with
    // that decoder chosen again where the list still holds it; a window not shaped yet takes
    // Default.dec.
    if (shapedBy_) {
      // The decoder is looked up only if its manufacturer is still chosen, since the list holds
      // one manufacturer's decoders. setCurrentIndex does not start another reading, and desc was
      // not changed, so it still fits the pages.
      const int i = shapedBy_->first == cbDcManuf->currentText()
                        ? cbDcDecoder->findText(shapedBy_->second, Qt::MatchFixedString | Qt::MatchCaseSensitive)
                        : -1;
      if (i >= 0) cbDcDecoder->setCurrentIndex(i);
      repaintCurve();
      return;
    }
    const QString fallback = defaultDescriptionPath();
    read.reset();
    // Default.dec is not read a second time if it was the faulty file itself.
    if (fallback != path && QFileInfo(fallback).isFile()) read = dec::readDescriptionFile(fallback);
    if (!read || !read->ok()) {
      repaintCurve();
      return;
    }
  }
  // rebuild takes the capabilities and default values from desc, so it has to be in place first.
  desc = std::move(*read);
  hideFurtherTabs();
  // Only a choice by the user brings in the decoder's defaults. It comes before the rebuild
  // because the rows take their text from cvval_tmp.
  if (!loadActive) dec::applyDecoderDefaults(desc, cvval_tmp, cvstat_tmp);
  rebuild(dec::planLayout(desc, state().comType, state().comV36));
  // Recorded only after a completed rebuild, so a later faulty file can be answered by going back
  // to this choice.
  shapedBy_ = {cbDcManuf->currentText(), cbDcDecoder->currentText()};
}

void frmDecoder::rebuild(const dec::LayoutPlan& p) {
  const dec::Capabilities& c = desc.caps;
  // While loading, values and options stay as stored wherever the decoder supports them. After a
  // choice by the user they are set to defaults.
  const bool load = loadActive;
  labAdr->setText(p.adrCaption);
  const auto adr = velkor::formNumber(dc_adr->text());
  // One message about the address: a long address the decoder cannot take is replaced below.
  const bool longRefused = !load && !c.dExtAddress && adr && *adr > 127;
  if (adr && *adr > c.dMaxAddress && !longRefused) {
    msgbox::show("Adresse für diesen Decodertyp ungültig!", msgbox::Buttons::OK, msgbox::Icon::None, QString(), this);
    dc_adr->setFocus();
    dc_adr->selectAll();
  }
  setTabShown(1, p.tabVisible[1]);
  if (!p.tabVisible[1])
    for (QCheckBox* b : {chkRd_2, chkRd_5, chkRd_6, chkRd_9, chkRd_Tbl, chkWrt_2, chkWrt_5, chkWrt_6, chkWrt_9, chkWrt_Tbl})
      b->setEnabled(false);
  // Speed steps.
  for (QWidget* w : std::initializer_list<QWidget*>{lblDcComSteps, optDcComSteps14, optDcComSteps28, lblDcDrvSteps,
                                                     optDcDrvSteps14, optDcDrvSteps28})
    w->setEnabled(p.stepsEnabled);
  // Without a choice of speed steps the options go to 14 even while loading. With a choice, 28 is
  // preset only when the user picked the decoder.
  if (!p.stepsEnabled) {
    selectOption(optDcComSteps14);
    selectOption(optDcDrvSteps14);
  } else if (!load) {
    selectOption(optDcComSteps28);
    selectOption(optDcDrvSteps28);
  }
  // Analog mode, direction, speed table: a missing capability forces "nein"/"normal".
  auto pair = [&](bool enabled, std::initializer_list<QWidget*> widgets, std::initializer_list<QRadioButton*> defaults) {
    for (QWidget* w : widgets) w->setEnabled(enabled);
    // Defaults are left alone in one case only: the feature is supported and the window is
    // loading.
    if (!enabled || !load)
      for (QRadioButton* o : defaults) selectOption(o);
  };
  pair(p.analogEnabled, {lblDcComAnalog, optDcComAnalogNo, optDcComAnalogYes}, {optDcComAnalogNo});
  pair(p.directionEnabled, {lblDcComDir, optDcComDirNormal, optDcComDirReverse}, {optDcComDirNormal});
  pair(p.speedTableEnabled,
       {lblDcComSpdTbl, optDcComSpdTblNo, optDcComSpdTblYes, lblDcDrvSpdTbl, optDcDrvSpdTblNo, optDcDrvSpdTblYes},
       {optDcComSpdTblNo, optDcDrvSpdTblNo});
  // Long addresses: only when the user chose the decoder (opening keeps the stored address).
  if (longRefused) {
    msgbox::show("Adresse " + dc_adr->text() + " ist für diesen Decoder nicht zulässig!", msgbox::Buttons::OK,
                 msgbox::Icon::None, QString(), this);
    // The window's own "0" is no entry of the user's: no range message about it.
    dc_adr->setText("0");
    // setText emits no textEdited, so dc_adr_Change does not run and the colour is brought up to
    // date here.
    ColorAdr();
  }
  cmdDcProgMain->setVisible(p.progMainVisible);
  for (QPushButton* b : cmdFuncMap) b->setVisible(p.funcMapVisible);
  // Consist address.
  for (QWidget* w : std::initializer_list<QWidget*>{lblDcComConsist, txtDcComConsist, lblDcConsistDir,
                                                     optDcConsistDirNormal, optDcConsistDirReverse, chkRd_19, chkWrt_19})
    w->setEnabled(p.consistEnabled);
  if (!p.consistEnabled) {
    setFieldText(txtDcComConsist, "");
    setFieldText(txtDcComConsist, "0");
    selectOption(optDcConsistDirNormal);
    chkRd_19->setChecked(false);
    chkWrt_19->setChecked(false);
  } else if (!load) {
    setFieldText(txtDcComConsist, "");
    setFieldText(txtDcComConsist, "0");
    selectOption(optDcConsistDirNormal);
  }
  // Bit 3 options and the manufacturer bit.
  for (QWidget* w : std::initializer_list<QWidget*>{lblDcComDetectPulse, optDcComDetectPulse}) w->setVisible(p.detectPulseVisible);
  if (p.detectPulseVisible && !load) selectOption(optDcComDetectPulseNo);
  for (QWidget* w : std::initializer_list<QWidget*>{lblDcComManBit, optDcComManBit}) w->setVisible(p.manBitVisible);
  if (p.manBitVisible && !load) selectOption(optDcComManBitYes);
  for (QWidget* w : std::initializer_list<QWidget*>{lblDcComRailCom, optDcComRailCom}) w->setVisible(p.railComVisible);
  if (p.railComVisible && !load) selectOption(optDcComRailComNo);
  lblDcDrvLeg2->setText(p.legend2);
  // The drive page's user row and the generic rows of the previous build.
  for (QWidget* w : std::initializer_list<QWidget*>{lblDcDrvUser, txtDcDrvUser, chkRd_9, chkWrt_9}) w->hide();
  chkRd_9->setEnabled(false);
  chkWrt_9->setEnabled(false);
  pageRows[1] = pageRows[2] = 0;
  for (RowArrays& a : rows) {
    // pageRows still has the counts of the previous build, which tell how many rows to hide.
    // Taking over the new counts before this loop could leave old rows on screen.
    for (int r = 1; r <= pageRows[a.page]; ++r) {
      for (QWidget* w : std::initializer_list<QWidget*>{a.lab[r], a.txt[r], a.chkRd[r], a.chkWrt[r], a.bit[r]}) w->hide();
      a.chkRd[r]->setChecked(false);
      a.chkWrt[r]->setChecked(false);
      setToolTipText(a.txt[r], QString());
    }
    pageRows[a.page] = 0;
  }
  setToolTipText(txtDcComConsist, "19");

  // Fixed boxes CV2..CV6.
  struct Fixed {
    QLabel* label;
    QLineEdit* box;
    QCheckBox *rd, *wrt;
  };
  // Indexed by CV number, so entries 0 and 1 are empty and the loop starts at 2.
  const Fixed fixed[7] = {{},
                          {},
                          {lblDcDrvMinVolt, txtDcDrvMinVolt, chkRd_2, chkWrt_2},
                          {lblDcComAccTime, txtDcComAccTime, chkRd_3, chkWrt_3},
                          {lblDcComDecTime, txtDcComDecTime, chkRd_4, chkWrt_4},
                          {lblDcDrvMaxSpeed, txtDcDrvMaxSpeed, chkRd_5, chkWrt_5},
                          {lblDcDrvMedSpeed, txtDcDrvMedSpeed, chkRd_6, chkWrt_6}};
  for (int i = 2; i <= 6; ++i) {
    const Fixed& f = fixed[i];
    if (p.fixed[i].described) {
      f.label->setEnabled(true);
      f.box->setEnabled(true);
      setToolTipText(f.box, QString::number(i));
      f.rd->setEnabled(true);
      f.wrt->setEnabled(true);
      f.label->setText(p.fixed[i].caption);
      if (!load) {
        setFieldText(f.box, "");
        setFieldText(f.box, QString::number(desc.cvDesc[i].defaultValue));
      }
    } else {
      // An undescribed CV shows 0 in a locked box, and its ticks are cleared so that no run
      // includes it.
      f.label->setEnabled(false);
      setToolTipText(f.box, QString::number(i));
      setFieldText(f.box, "0");
      f.box->setEnabled(false);
      applyColour(f.box, dec::CvColour::WindowText);
      f.rd->setChecked(false);
      f.rd->setEnabled(false);
      f.wrt->setChecked(false);
      f.wrt->setEnabled(false);
    }
  }
  // The rows.
  for (const dec::RowPlan& r : p.rows) {
    QLabel* lab;
    QLineEdit* txt;
    QCheckBox *rd, *wrt;
    QPushButton* bit = nullptr;
    // Page 2 has a single user row with widgets of its own and no bit button. Higher pages use the
    // row arrays, so page 4, row 2 is found in rows[1] at index 2.
    if (r.page == 2) {
      lab = lblDcDrvUser;
      txt = txtDcDrvUser;
      rd = chkRd_9;
      wrt = chkWrt_9;
    } else {
      RowArrays& a = rows[r.page - 3];
      lab = a.lab[r.row];
      txt = a.txt[r.row];
      rd = a.chkRd[r.row];
      wrt = a.chkWrt[r.row];
      bit = a.bit[r.row];
    }
    // Makes visible only those tabs that hold a row of this description; the page 2 row does not
    // open a tab here.
    if (r.page != 2) setTabShown(dec::tabOfRow(r.page, r.row), true);
    lab->setText(r.caption);
    lab->show();
    setToolTipText(lab, r.labelTag);
    setToolTipText(txt, QString::number(r.cv));
    if (bit) bit->setVisible(r.bitButton);
    if (!load) setFieldText(txt, "");
    // CV numbers start at 1 and the bytes at 0. Without the cast to uint8_t, a stored 200 would
    // show as -56 where char is signed.
    setFieldText(txt, QString::number(uint8_t(cvval_tmp[r.cv - 1])));
    txt->show();
    rd->show();
    wrt->show();
    wrt->setEnabled(r.writeEnabled);
    rd->setEnabled(r.readEnabled);
    txt->setReadOnly(r.locked);
    // A box the rebuild disables is cleared too: the runs look only at the ticks.
    if (!r.writeEnabled) wrt->setChecked(false);
    if (!r.readEnabled) rd->setChecked(false);
  }
  // Kept for the next rebuild, which hides that many rows per page.
  pageRows = p.pageRows;
  // Repeated from the top of the method because the fixed boxes and the rows above may have
  // enabled some of these ticks again.
  if (!p.tabVisible[1])
    for (QCheckBox* b : {chkRd_2, chkRd_5, chkRd_6, chkRd_9, chkRd_Tbl, chkWrt_2, chkWrt_5, chkWrt_6, chkWrt_9, chkWrt_Tbl}) {
      b->setChecked(false);
      b->setEnabled(false);
    }
  plan = p;
  repaintCurve();
}

void frmDecoder::repaintCurve() {
  // The test lets ChangeDecoder call this even when there is no picture widget.
  if (picSpeedTable) picSpeedTable->update();
}

// ---- address and transfer ----------------------------------------------------------------------

void frmDecoder::dc_adr_Change() {
  // Runs at each keystroke and so checks only the general range: 10240 is refused, while an empty
  // field passes. The limits of the chosen decoder wait until the field is left.
  if (!loadActive) {
    const auto n = velkor::formNumber(dc_adr->text());
    if (n && (*n < 1 || *n > 10239)) queueLeaveMessage(dc_adr, "Erlaubte Werte liegen zwischen 1 und 10239!");
  }
  ColorAdr();
}

void frmDecoder::dc_adr_LostFocus() {
  const auto n = velkor::formNumber(dc_adr->text());
  if (!n) return;
  // The maximum is tested first, so one message at most is queued. With a maximum above 200 and no
  // long addresses, 200 gets the second one.
  if (*n > desc.caps.dMaxAddress) queueLeaveMessage(dc_adr, "Adresse für diesen Decodertyp ungültig!");
  else if (*n > 127 && !desc.caps.dExtAddress)
    queueLeaveMessage(dc_adr, "Adressen über 127 sind bei diesem Decoder nicht erlaubt!");
}

// Both check options go into the state as soon as they are clicked, so Cancel does not undo them.
void frmDecoder::chkDcAdrChk_Click() { state().adrChk = chkDcAdrChk->isChecked(); }
void frmDecoder::chkDcManufChk_Click() { state().manufChk = chkDcManufChk->isChecked(); }

void frmDecoder::cmdDcRead_Click() {
  DcToolTips(this, ToolTip, false);
  // The typed value must be in the working set before the job starts. The job comes back to this
  // window through the functions registered in the constructor: RdComm for reading, WriteComm for
  // both kinds of writing.
  if (!takeEditedField()) return;
  velkor::dlgComm().runJob(velkor::JobRead);
}

void frmDecoder::cmdDcProg_Click() {
  DcToolTips(this, ToolTip, false);
  if (!takeEditedField()) return;
  velkor::dlgComm().runJob(velkor::JobWriteProg);
}

void frmDecoder::cmdDcProgMain_Click() {
  DcToolTips(this, ToolTip, false);
  if (!takeEditedField()) return;
  state().comDo = velkor::JobWriteMain;
  // A ticked address stops the whole run, not just the address, so the user has to clear the tick
  // before writing the other CVs on the main track.
  if (chkDcAdrWrite->isChecked()) {
    msgbox::show("Decoderadresse kann nur am Programmiergleis verändert werden!", msgbox::Buttons::OK,
                 msgbox::Icon::None, QString(), this);
    return;
  }
  velkor::dlgComm().runJob(velkor::JobWriteMain);
}

// The index is not used: each of the buttons opens the same dialog, which works on this window and
// blocks it until it is closed.
void frmDecoder::cmdFuncMap_Click(int) {
  dlgFuncMap d(*this);
  d.exec();
}
