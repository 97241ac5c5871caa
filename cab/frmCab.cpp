/*
 * Runs one cab window on two copies of the locomotive's state: loco_, which the controls show and
 * change at once, and atStation_, which holds what the station was last told. A handler changes
 * loco_ and its picture, then queues an exchange that builds the command from loco_ when its turn
 * comes. deliver() sends it and afterwards copies the part concerned to atStation_, or back into
 * loco_ on failure. Form_Load must come first, since it sets the address, the CV list and the
 * opening exchange. Waiting can outlive the window, so the queued lambdas test self and unloaded_
 * before they touch members.
 */
#include "cab/frmCab.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>

#include "records/NameRule.h"
#include "widgets/ToolTip.h"
#include "records/VehicleDb.h"
#include "cab/CabLink.h"
#include "cab/LinkShare.h"
#include "cab/OpeningNotice.h"
#include "decoder/DecFile.h"
#include "platform/msgbox.h"
#include "platform/resize.h"
#include "platform/vb.h"
#include "state/MainState.h"
#include "state/RecordShown.h"
#include "comm/InputGate.h"
#include "station/Exchange.h"
#include "station/StationOps.h"

using velkor::state;
namespace cab = velkor::cab;
namespace exchange = velkor::exchange;

namespace {

const QString kNoData = QStringLiteral("Keine Daten von Digitalzentrale erhalten");
const QString kUnreachable = QStringLiteral("Adresse mit dieser Digitalzentrale nicht erreichbar!");
const QString kNotAvailable = QStringLiteral("Adresse derzeit nicht verfügbar!");

// One database field per CV set, picked with cvSetNo - 1, so set 1 is stored in DC_CV and set 5 in
// DC_CV_4.
const char* const kSetFields[] = {"DC_CV", "DC_CV_1", "DC_CV_2", "DC_CV_3", "DC_CV_4"};

// Fills a short or empty set with zero bytes up to kCvSetSize, so that CV n can be read at index n
// - 1 without a length test. A longer array comes back unchanged.
QByteArray padded(QByteArray v) {
  if (v.size() < velkor::kCvSetSize) v.append(QByteArray(velkor::kCvSetSize - v.size(), '\0'));
  return v;
}

std::shared_ptr<dao::Database> database() { return velkor::mainData().Data1.Database(); }

}  // namespace

// The link share is created here but taken only in the opening exchange of Form_Load. It is a
// shared_ptr so that a running exchange can keep it alive after the window has gone.
frmCab::frmCab(QWidget* parent) : QWidget(parent), share_(std::make_shared<cab::LinkShare>()) {
  setupUi(this);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::Window);
  // Its handlers only queue exchanges: keys and clicks stay live while another window's waits.
  exchange::queuesOwnWork(this);
  // The designer names the controls cmdFunc_0 to cmdFunc_12 and labFunc_0 to labFunc_12. They
  // exist only after setupUi, and each name must be found, because the pointers are used without a
  // null test.
  for (int i = 0; i <= 12; ++i) {
    cmdFunc.push_back(findChild<ImageButton*>(QStringLiteral("cmdFunc_%1").arg(i)));
    labFunc.push_back(findChild<QLabel*>(QStringLiteral("labFunc_%1").arg(i)));
    labFunc.back()->setBuddy(cmdFunc.back());
    cmdFunc.back()->setShowsToolTip(false);
    connect(cmdFunc.back(), &QAbstractButton::clicked, this, [this, i] { cmdFunc_Click(i); });
  }
  for (ImageButton* b : {imgDirForward, imgDirBackward, imgStop, imgMan}) b->setShowsToolTip(false);
  // The controls scale with the window; the pictures with their controls.
  ActiveResize1 = new resize::ActiveResize(this);
  for (ImageButton* b : findChildren<ImageButton*>()) b->setScaledPicture(true);
  // The manual-mode image shows only for the Zimo families, at its place in the design.
  QSizePolicy keep = imgMan->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  imgMan->setSizePolicy(keep);
  // valueChanged also fires when the program moves the slider, which is why showState blocks the
  // signal while it places it.
  connect(vsbSpeed, &QSlider::valueChanged, this, &frmCab::sendSpeed);
  connect(vsbSpeed, &CabSlider::KeyDown, this, [this](int code, Qt::KeyboardModifiers) { vsbSpeed_KeyDown(code); });
  connect(imgDirForward, &ImageButton::MouseDown, this, &frmCab::imgDirForward_MouseDown);
  connect(imgDirForward, &ImageButton::MouseUp, this, &frmCab::imgDirForward_MouseUp);
  connect(imgDirBackward, &ImageButton::MouseDown, this, &frmCab::imgDirBackward_MouseDown);
  connect(imgDirBackward, &ImageButton::MouseUp, this, &frmCab::imgDirBackward_MouseUp);
  connect(imgStop, &ImageButton::MouseDown, this, &frmCab::imgStop_MouseDown);
  connect(imgStop, &ImageButton::MouseUp, this, &frmCab::imgStop_MouseUp);
  connect(imgMan, &ImageButton::MouseDown, this, &frmCab::imgMan_MouseDown);
  connect(imgMan, &ImageButton::MouseUp, this, &frmCab::imgMan_MouseUp);
  // activated fires on a choice by the user only, so setCurrentIndex in showEntry does not come
  // back here.
  connect(cbCV, &QComboBox::activated, this, &frmCab::cbCV_Click);
  connect(udCV, &UpDown::UpClick, this, &frmCab::udCV_UpClick);
  connect(udCV, &UpDown::DownClick, this, &frmCab::udCV_DownClick);
  connect(cmdOK, &QPushButton::clicked, this, &frmCab::cmdOK_Click);
  // "Schließen" answers also while the window still opens: closing ends its opening.
  exchange::queuesOwnWork(cmdOK);
  // Design pictures.
  for (ImageButton* b : cmdFunc) b->loadPicture("lmpoff_n.bmp");
  imgDirForward->loadPicture("arrupg_n.bmp");
  imgDirBackward->loadPicture("arrdnr_n.bmp");
  imgStop->loadPicture("stop_n.bmp");
  imgMan->loadPicture("manoff_n.bmp");
  imgMan->setVisible(false);
  // The keys of the cab act on the slider: it has the focus, not the read-only address.
  dc_adr->setFocusPolicy(Qt::ClickFocus);
  vsbSpeed->setFocus();
}

// Closing the share here covers a window destroyed without a close event. After a normal close
// Form_Unload has already done it.
frmCab::~frmCab() {
  exchange::drop(this);
  share_->close();
}

bool frmCab::holdsLink() const { return share_->held(); }

// ---- opening -------------------------------------------------------------------------------------

void frmCab::Form_Load() {
  auto& s = state();
  // A second call for a cab whose slot is already marked ready must not reset its state or open
  // the link again.
  if (modInclude::curCab >= 0 && modInclude::cabReady[size_t(modInclude::curCab)]) return;
  fromSibling = s.cab_fromKVT;
  const QString adrText = QString::number(s.cab_dc_adr);
  dc_adr->setText(adrText);
  sliderActive = false;
  loco_ = cab::Loco();
  loco_.address = s.cab_dc_adr;
  // A cab opened this way has no record of its own on display, so its name is looked up by
  // address. A database error or an address without a record leaves the name and title as they
  // are.
  if (fromSibling) {
    try {
      if (auto db = database()) {
        auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM LOCO_DAT WHERE DC_ADR = ?"),
                                    dao::RecordsetType::ForwardOnly, {int(s.cab_dc_adr)});
        if (rs->hasCurrent()) {
          labName->setText(rs->value("ST_SNAME").toString());
          setWindowTitle(labName->text() + " (" + adrText + ")");
        }
        rs->Close();
      }
    } catch (const dao::Error&) {
    }
  } else {
    labName->setText(velkor::recordShown().st_sname);
    setWindowTitle(labName->text() + " (" + adrText + ")");
  }
  genStop = false;
  cvSetNo = 1;
  cvListSel = 1;
  cvValues.clear();
  if (fromSibling) {
    txtCV->setEnabled(false);
    cbCV->setEnabled(false);
  } else {
    locoRecNo = int32_t(vb::Val(velkor::recordShown().dc_recno));
    // Looks for the CV set named like the current decoder version, and the first match wins. A
    // match at i = 3 gives cvSetNo 3 and loads cvValues(2); without a match set 1 stays chosen.
    for (int i = 1; i <= velkor::kCvSets; ++i) {
      if (s.cvSetName(i - 1) == s.dcDecVer) {
        cvSetNo = int16_t(i);
        break;
      }
    }
    cvValues = s.cvValues(cvSetNo - 1);
  }
  cvValues = padded(cvValues);
  // The marks are indexed by position in the CV list, not by CV number, and entry 0 stays unused.
  cvListChanged = QList<bool>(1025, false);
  // Needs cvValues loaded and padded, because it shows the first entry's value. It sets cvSetNo to
  // 0 when no CV can be written from this cab, which the next test and later stepCv and
  // cmdOK_Click rely on.
  buildCvList();
  if (cvSetNo == 0)
    for (QWidget* w : std::initializer_list<QWidget*>{cbCV, txtCV, udCV}) w->setEnabled(false);
  if (modInclude::curCab >= 0) modInclude::cabReady[size_t(modInclude::curCab)] = 1;

  // Opening the link and asking for the locomotive's state are one exchange; the window may be
  // closed while it waits, and then gives back what it took.
  // What the user gives the window meanwhile takes effect once it is open.
  QPointer<frmCab> self(this);
  // The lambda holds its own reference to the share, so the share stays valid if the window is
  // deleted during the wait. self turns null in that case.
  exchange::run(this, [self, share = share_, mark = exchange::openingUntilDone(this)] {
    if (!self || self->unloaded_) return;
    const QString failed = share->take();
    if (!self || self->unloaded_) return;  // closed meanwhile: the share went back
    if (!failed.isEmpty()) {
      // queried_ stays false here, unlike with an unreachable address below: no query was possible
      // without the link.
      self->unknown_ = true;
      cab::tellOpening(self, failed);  // nothing is held: closing releases nothing
      return;
    }
    if (!cab::reachable(state().comType, self->loco_.address, 0)) {
      self->loco_.unreachable = true;
      self->queried_ = true;
      self->unknown_ = true;
      cab::tellOpening(self, kUnreachable);
      return;
    }
    self->queryState();
  });
}

// Asks at most twice. If the first attempt brings no data, the window shows what there is and the
// query is repeated once; an unreachable address is not asked again.
void frmCab::queryState() {
  QPointer<frmCab> self(this);
  // The query works on a copy: the window may close while it waits.
  cab::Loco l = loco_;
  l.locoCmd.clear();
  bool data = cab::queryAttempt(l, state().comType, state().comFcts);
  // self has to be tested first: if the window was deleted during the wait, reading unloaded_
  // would already touch freed memory.
  if (!self || unloaded_) return;
  loco_ = l;
  if (!data && !l.unreachable) {
    showState();
    data = cab::queryAttempt(l, state().comType, state().comFcts);
    if (!self || unloaded_) return;
    loco_ = l;
  }
  // Must come before the copy to atStation_, so that both states start out equal, the adopted step
  // count included.
  cab::takeTemplateSteps(loco_, state().comType);
  atStation_ = loco_;
  queried_ = true;
  showState();
  QString lost;
  const bool kept = share_->kept(lost);
  // Any one of the three causes makes the shown state unreliable, but only one message is told: a
  // lost link comes before an unreachable address, and that before missing data.
  unknown_ = !kept || l.unreachable || !data;
  if (!kept) tellLater(lost);
  else if (l.unreachable) cab::tellOpening(this, kUnreachable);
  else if (!data) cab::tellOpening(this, kNoData);
}

void frmCab::showState() {
  for (int i = 0; i <= 12; ++i) {
    cmdFunc[size_t(i)]->loadPicture(loco_.funcState[size_t(i)] ? "lmpon_n.bmp" : "lmpoff_n.bmp");
    // Functions below firstDisabledLamp can be used. With 9, F0 to F8 are enabled and F9 to F12
    // are not; with 13 all thirteen are enabled.
    const bool enabled = i < loco_.firstDisabledLamp;
    cmdFunc[size_t(i)]->setEnabled(enabled);
    labFunc[size_t(i)]->setEnabled(enabled);
  }
  imgDirForward->loadPicture(loco_.dirReverse ? "arrupr_n.bmp" : "arrupg_n.bmp");
  imgDirBackward->loadPicture(loco_.dirReverse ? "arrdng_n.bmp" : "arrdnr_n.bmp");
  imgMan->setVisible(loco_.manShown);
  if (loco_.manShown) imgMan->loadPicture(loco_.manMode ? "manon_n.bmp" : "manoff_n.bmp");
  sliderActive = true;
  positioning_ = true;
  {
    // Without the blocker, setting the value would run sendSpeed and send the station's own speed
    // back to it. As the signal is held back, the speed label has to be set by hand below.
    const QSignalBlocker quiet(vsbSpeed);
    vsbSpeed->setValue(loco_.sliderPos);
  }
  positioning_ = false;
  sliderActive = false;
  labSpeed->setText(QString::number(loco_.sliderPos));
}

// Waits until no exchange is running, because the message box runs an event loop of its own. The
// window can close before that, so it is tested again just before the box opens.
void frmCab::tellLater(const QString& text) {
  QPointer<frmCab> self(this);
  exchange::whenFree(this, [self, text] {
    if (self && !self->unloaded_) msgbox::show(text, msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), self);
  });
}

// ---- speed and direction -------------------------------------------------------------------------

void frmCab::sendSpeed() {
  labSpeed->setText(QString::number(vsbSpeed->value()));
  // Stored before the positioning test and before queuing, so that a speed command still in the
  // queue picks up the newest position when it is built.
  loco_.sliderPos = int16_t(vsbSpeed->value());
  if (positioning_) return;
  queueSpeed();
}

void frmCab::queueSpeed() {
  QPointer<frmCab> self(this);
  // Sampled when the move is made, not when the lambda runs, since by then this exchange is itself
  // under way. Moves to 40, 41 and 45 during another exchange leave one queued command, built for
  // 45.
  const bool deferred = exchange::busy();
  exchange::run(
      this,
      [self, deferred] {
        if (!self || self->unloaded_) return;
        // Also patches the template in loco_, so it has to run before deliver() takes its copy.
        const cab::Command c = cab::speedCommand(self->loco_, state().comType);
        // A move raised during a send goes out afterwards only when it changes what went out.
        if (deferred && c.bytes == self->lastSpeed_) return;
        self->sliderActive = true;
        const bool out = self->deliver(c, cab::Concern::Speed, 0);
        if (!self) return;
        self->sliderActive = false;
        // Remembered only after a successful send. After a failure, a later deferred command with
        // the same bytes is therefore not mistaken for one that has already gone out.
        if (out) self->lastSpeed_ = c.bytes;
      },
      "speed");
}

// The build function reads loco_ when the exchange starts, not at the click. If F3 is toggled on
// and off again while another exchange waits, a command built afterwards carries F3 off.
void frmCab::queueCommand(cab::Concern what, int index, std::function<cab::Command(cab::Loco&, int comType)> build) {
  QPointer<frmCab> self(this);
  exchange::run(this, [self, what, index, build] {
    if (!self || self->unloaded_) return;
    // Built when it goes out, for the station in force then.
    self->deliver(build(self->loco_, state().comType), what, index);
  });
}

// Checks the link, sends, then settles loco_ against atStation_. The command has to be built from
// loco_ before the call, because the copy taken here must contain the template that building it
// patched.
bool frmCab::deliver(const cab::Command& c, cab::Concern what, int index, bool toStation) {
  QPointer<frmCab> self(this);
  // A local reference, since the send can wait and the window with its share_ member may be gone
  // when kept() is called.
  const std::shared_ptr<cab::LinkShare> share = share_;
  const cab::Loco sent = loco_;  // what the command was built from: the window may change meanwhile
  QString lost;
  bool out = share->ready(lost);
  if (out) {
    out = toStation ? cab::sendToStation(c) : cab::send(c, sent);
    share->kept(lost);  // a port lost after the command left takes the share, not the command
  }
  // From here on members are used, so a window closed during the send ends here, even if the
  // command went out.
  if (!self || unloaded_) return false;
  if (!lost.isEmpty()) tellLater(lost);
  // A stop or release says nothing about this locomotive, so neither state copy is touched and
  // `what` and `index` have no effect.
  if (toStation) return out;
  const int type = state().comType;
  if (out) {
    // Copies from `sent`, not loco_: if the slider moved during the send, the station still knows
    // only the older position.
    cab::carry(type, what, index, sent, atStation_);
  } else {
    // Sets back only what this command concerned. If a direction command fails while the slider
    // has been moved, the slider keeps its new position and the speed command waiting for it still
    // carries that.
    cab::carry(type, what, index, atStation_, loco_);
    showState();
  }
  return out;
}

void frmCab::direction(bool reverse) {
  if (reverse) {
    imgDirBackward->loadPicture("arrdng_p.bmp");
    imgDirForward->loadPicture("arrupr_n.bmp");
  } else {
    imgDirForward->loadPicture("arrupg_p.bmp");
    imgDirBackward->loadPicture("arrdnr_n.bmp");
  }
  // Set before the command is queued, because both paths below read it from loco_ when they build.
  loco_.dirReverse = reverse;
  const int type = state().comType;
  const cab::Family f = cab::familyOf(type);
  // These stations receive the direction inside the speed command, so no separate direction
  // command is queued. If the send fails, carry() for Speed restores the direction along with the
  // slider position. LI100 is excepted and takes the direction command.
  if (f == cab::Family::P50X || (f == cab::Family::XpressNet && type != velkor::LI100)) {
    queueSpeed();
    return;
  }
  queueCommand(cab::Concern::Direction, 0, [](cab::Loco& l, int t) { return cab::directionCommand(l, t); });
}

void frmCab::imgDirForward_MouseDown() { direction(false); }
void frmCab::imgDirBackward_MouseDown() { direction(true); }
// As the direction now stands: a command that did not go out has set it back already.
void frmCab::imgDirForward_MouseUp() { imgDirForward->loadPicture(loco_.dirReverse ? "arrupr_n.bmp" : "arrupg_n.bmp"); }
void frmCab::imgDirBackward_MouseUp() { imgDirBackward->loadPicture(loco_.dirReverse ? "arrdng_n.bmp" : "arrdnr_n.bmp"); }

// ---- functions, stop, manual mode ----------------------------------------------------------------

void frmCab::cmdFunc_Click(int index) {
  // Keys call this directly as well as clicks, so the range is checked before it indexes the
  // arrays.
  if (index < 0 || index > 12) return;
  // The lamp and loco_ change at once, before anything is sent. If the command does not go out,
  // deliver() restores the station's value and showState redraws the lamp.
  const bool on = !loco_.funcState[size_t(index)];
  cmdFunc[size_t(index)]->loadPicture(on ? "lmpon_n.bmp" : "lmpoff_n.bmp");
  loco_.funcState[size_t(index)] = on;
  const int type = state().comType;
  if (index == 0 && cab::familyOf(type) == cab::Family::P50X) {
    queueSpeed();  // the light travels in the drive command
    return;
  }
  queueCommand(cab::Concern::Function, index, [index](cab::Loco& l, int t) { return cab::functionCommand(l, t, index); });
}

void frmCab::imgStop_MouseDown() {
  // The pressed picture already shows the state the press leads to: a cab that is not stopped
  // shows go_p, and go_n once the stop has gone out.
  imgStop->loadPicture(genStop ? "stop_p.bmp" : "go_p.bmp");
  stopHeld_ = true;
  QPointer<frmCab> self(this);
  exchange::run(this, [self] {
    if (!self || self->unloaded_) return;
    // For the whole station, whatever this cab's address. Stop or release is chosen when it goes
    // out, so presses queued behind another exchange alternate as the windows do.
    // It carries nothing of this cab's state: the windows flip only once it went out.
    if (self->deliver(cab::stopCommand(state().comType, self->genStop), cab::Concern::Speed, 0, true)) flipStop();
  });
}

void frmCab::imgStop_MouseUp() {
  stopHeld_ = false;
  // Draws the state as it stands now. If the command is still queued, genStop has not changed yet,
  // and flipStop redraws the image when it has gone out.
  imgStop->loadPicture(genStop ? "go_n.bmp" : "stop_n.bmp");
}

void frmCab::flipStop() {
  // Slots count from 1. Empty slots and cabs already closing are skipped; the other open cabs
  // flip, including the one that sent the command.
  for (int i = 1; i <= modInclude::cabCount; ++i) {
    auto* c = qobject_cast<frmCab*>(modInclude::cabForms[size_t(i)].data());
    if (!c || c->unloaded_) continue;
    c->genStop = !c->genStop;
    // A stop image still held down shows its pressed picture until it is let go.
    if (!c->stopHeld_) c->imgStop->loadPicture(c->genStop ? "go_n.bmp" : "stop_n.bmp");
  }
}

void frmCab::imgMan_MouseDown() {
  const int type = state().comType;
  const cab::Family f = cab::familyOf(type);
  // For other families nothing may change here: without a manual command, a toggled manMode would
  // claim a state the station was never told.
  if (f != cab::Family::Mx1Text && f != cab::Family::ZimoBinary) return;
  loco_.manMode = !loco_.manMode;
  imgMan->loadPicture(loco_.manMode ? "manon_p.bmp" : "manoff_p.bmp");
  queueCommand(cab::Concern::Manual, 0, [](cab::Loco& l, int t) { return cab::manualCommand(l, t); });
}

void frmCab::imgMan_MouseUp() { imgMan->loadPicture(loco_.manMode ? "manon_n.bmp" : "manoff_n.bmp"); }

void frmCab::vsbSpeed_KeyDown(int keyCode) {
  // Codes 48 to 55 give functions 0 to 7, so 51 toggles F3. The image keys below run the press and
  // release handlers back to back, which leaves the released picture in place and, for the stop,
  // stopHeld_ cleared.
  if (keyCode >= 48 && keyCode <= 55) {
    cmdFunc_Click(keyCode - 48);
  } else if (keyCode == 107) {
    imgDirForward_MouseDown();
    imgDirForward_MouseUp();
  } else if (keyCode == 109) {
    imgDirBackward_MouseDown();
    imgDirBackward_MouseUp();
  } else if (keyCode == 77) {
    imgMan_MouseDown();
    imgMan_MouseUp();
  } else if (keyCode == 32) {
    imgStop_MouseDown();
    imgStop_MouseUp();
  }
}

// ---- CVs on the main -------------------------------------------------------------------------------

void frmCab::buildCvList() {
  auto& s = state();
  // Entry 0 is a placeholder in all three lists, so positions count from 1 and match those in
  // cvListChanged.
  cvListName = QStringList{QString()};
  cvListNo = QList<int16_t>{0};
  cvListTip = QStringList{QString()};
  // cvSetNo 0 is the mark for "no CVs from this cab". Form_Load then disables the CV controls,
  // stepCv returns at once and cmdOK_Click saves nothing.
  if (fromSibling || s.dcDecoder.isEmpty() || s.comType == velkor::LI100) {
    cvSetNo = 0;
    return;
  }
  QString folder;
  try {
    // A database error leaves the folder name empty, and the search for the decoder file goes on
    // with that.
    if (auto db = database()) folder = velkor::ManufacturerNames().name(db, int(s.dcManuf));
  } catch (const dao::Error&) {
  }
  const QString path = velkor::names::decoderFile(modInclude::progDir, folder, s.dcDecoder.left(8));
  std::optional<velkor::dec::Description> d;
  if (!path.isEmpty() && QFileInfo(path).isFile()) d = velkor::dec::readDescriptionFile(path);
  if (!d) {
    cvSetNo = 0;
    return;
  }
  const velkor::dec::CabCvList list = velkor::dec::cabCvList(*d, s.comType);
  dProg = list.dProg;
  // A decoder description without programming on the main counts like a missing one. dProg is
  // already set by then but is used only by stepCv, which does nothing with cvSetNo 0.
  if (!list.progMain) {
    cvSetNo = 0;
    return;
  }
  for (const auto& e : list.entries) {
    const QString name = e.name.isEmpty() ? "CV" + vb::Str(e.cv) : e.name;
    cvListName << name;
    cvListNo << e.cv;
    cvListTip << e.toolTip;
    cbCV->addItem(name);
  }
  if (cvListNo.size() > 1) showEntry(1);
}

void frmCab::showEntry(int i) {
  const int n = cvListNo[i];
  // The combo box has no placeholder, so list position 3 is its index 2. The value is found by CV
  // number instead: CV 29 lies at cvValues[28].
  cbCV->setCurrentIndex(i - 1);
  cbCV->setToolTip("CV" + QString::number(n) + ": " + cvListName[i]);
  // The bytes are stored as char, which may be signed. Without the cast a value of 200 could
  // appear as -56.
  txtCV->setText(QString::number(uint8_t(cvValues[n - 1])));
  txtCV->setToolTip(cvListTip[i]);
  cvListSel = int16_t(i);
}

void frmCab::cbCV_Click() {
  // The search starts at 1 to pass over the placeholder. A text that is not in the list gives -1
  // and changes nothing.
  const int i = int(cvListName.indexOf(cbCV->currentText(), 1));
  if (i >= 1) showEntry(i);
}

void frmCab::udCV_UpClick() { stepCv(+1); }
void frmCab::udCV_DownClick() { stepCv(-1); }

void frmCab::stepCv(int delta) {
  if (cvSetNo < 1 || cvListSel < 1 || cvListSel >= cvListNo.size()) return;  // no CV to write
  int v = int(vb::Val(txtCV->text()));
  // At 255 upwards and at 0 downwards the step is dropped before anything is marked or sent, so
  // the value always fits one byte.
  if ((delta > 0 && v >= 255) || (delta < 0 && v <= 0)) return;
  v += delta;
  const int sel = cvListSel;
  const int n = cvListNo[sel];
  // The old value and the old mark are kept for this one step. Restoring the mark matters because
  // an earlier successful write of the same CV must still be saved on closing.
  const uint8_t before = uint8_t(cvValues[n - 1]);
  const bool markBefore = cvListChanged[sel];
  cvValues[n - 1] = char(v);
  cvListChanged[sel] = true;
  txtCV->setText(QString::number(v));
  QPointer<frmCab> self(this);
  const int16_t adr = int16_t(loco_.address);
  exchange::run(this, [self, n, v, sel, before, markBefore, adr, share = share_] {
    if (!self || self->unloaded_) return;
    // The value and its mark go back when the decoder did not take it.
    auto takeBack = [&](const QString& why) {
      // Takes the value back only if no later step has replaced it. After steps from 10 to 11 to
      // 12, a failed write of 11 finds 12 in place and leaves it to the second write.
      if (uint8_t(self->cvValues[n - 1]) == v) {
        self->cvValues[n - 1] = char(before);
        self->cvListChanged[sel] = markBefore;
        // The user may have chosen another CV during the wait; its displayed value must not be
        // overwritten.
        if (self->cvListSel == sel) self->txtCV->setText(QString::number(before));
      }
      if (!why.isEmpty()) self->tellLater(why);
    };
    QString lost;
    if (!share->ready(lost)) {
      if (self && !self->unloaded_) takeBack(lost);
      return;
    }
    auto& s = state();
    // The MX1 text station knows a long address by the object index the opening looked up.
    const int progAddr = cab::mainTrackAddress(self->loco_, s.comType);
    if (self->loco_.unreachable || progAddr < 0) {
      takeBack(kNotAvailable);
      return;
    }
    // The job code is this exchange's own: the guard sets it back when the exchange ends.
    s.comDo = velkor::JobWriteMain;
    // progAddr belongs to the shared state, so it holds this cab's address only during the write
    // and is put back straight after, even if the window has closed meanwhile.
    const int16_t progAddrBefore = s.progAddr;
    s.progAddr = int16_t(progAddr);
    const int16_t r = velkor::WriteCV(int16_t(n), int16_t(v), adr, self->dProg);
    s.progAddr = progAddrBefore;
    const bool kept = share->kept(lost);
    if (!self || self->unloaded_) return;
    // A lost link takes the value back whatever the write returned, and its message replaces the
    // result text.
    if (!kept) takeBack(lost);
    else if (r < 0) takeBack(velkor::resultText(r));
  });
}

// ---- closing -------------------------------------------------------------------------------------

void frmCab::cmdOK_Click() {
  bool changed = false;
  for (int i = 1; i < cvListChanged.size(); ++i) changed = changed || cvListChanged[i];
  // Only a cab with its own record, a valid CV set and at least one changed CV writes to the
  // database. A cab from a sibling leaves locoRecNo at 0.
  if (!fromSibling && cvSetNo >= 1 && changed && locoRecNo >= 1) {
    auto& s = state();
    const QString field = QString::fromLatin1(kSetFields[cvSetNo - 1]);
    try {
      if (auto db = database()) {
        auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM LOCO_DAT WHERE DC_RECNO = ?"),
                                    dao::RecordsetType::Dynaset, {locoRecNo});
        if (rs->hasCurrent()) {
          const bool shown = int32_t(vb::Val(velkor::recordShown().dc_recno)) == locoRecNo;
          // Starts from the current set, not from this window's copy taken at opening: from the
          // main state if the record is on display there, else from the database. Only the marked
          // CVs are laid over it, so changes made elsewhere to other CVs survive. A mark at list
          // position 2 with CV 5 replaces base[4].
          QByteArray base = padded(shown ? s.cvValues(cvSetNo - 1) : rs->value(field).toByteArray());
          for (int i = 1; i < cvListChanged.size() && i < cvListNo.size(); ++i)
            if (cvListChanged[i]) base[cvListNo[i] - 1] = cvValues[cvListNo[i] - 1];
          rs->Edit();
          rs->setValue(field, base);
          rs->Update();
          // Keeps the displayed record equal to what was just stored, so that a later save from
          // there does not bring back the old values.
          if (int32_t(vb::Val(velkor::recordShown().dc_recno)) == locoRecNo) s.cvValues(cvSetNo - 1) = base;
        }
        rs->Close();
      }
    } catch (const dao::Error& e) {
      // Told once no exchange waits (the window is gone by then: the main window shows it).
      const QString text = e.description();
      exchange::whenFree(nullptr, [text] { msgbox::show(text, msgbox::Buttons::OK, msgbox::Icon::Exclamation); });
    }
  }
  // Closes after a failed save too; the changed values are then lost with the window.
  close();
}

void frmCab::Form_Unload() {
  if (unloaded_) return;
  // Set before the cancel below, so that an exchange resuming from its wait already finds the
  // window closed and leaves its members alone.
  unloaded_ = true;
  const int slot = int(vb::Val(property("Tag").toString()));
  // The slot is cleared only while it still points to this window, so a cab that has since taken
  // the slot keeps its entry.
  if (slot >= 1 && slot <= velkor::kCabSlots && modInclude::cabForms[size_t(slot)] == this)
    modInclude::cabForms[size_t(slot)] = nullptr;
  // Queued commands are dropped; an exchange of this cab that waits ends its wait.
  exchange::cancel(this);
  share_->close();
}

void frmCab::closeEvent(QCloseEvent* e) {
  // Gives up the slot, the queued commands and the link right away, while deletion waits until the
  // window's exchange has ended.
  Form_Unload();
  e->accept();
  exchange::deleteWhenIdle(this);
}
