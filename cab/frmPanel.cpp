#include "cab/frmPanel.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>

#include "cab/AccessoryLink.h"
#include "cab/LinkShare.h"
#include "cab/OpeningNotice.h"
#include "cab/PanelOutputs.h"
#include "platform/caption.h"
#include "platform/msgbox.h"
#include "platform/vb.h"
#include "state/MainState.h"
#include "state/RecordShown.h"
#include "comm/InputGate.h"
#include "station/Exchange.h"

using velkor::state;

namespace {

// Positions and sizes in twips (left, top, width, height) of the window's design.
struct Place {
  const char* name;
  int left, top, width, height;
};
constexpr Place kPlaces[] = {
    {"Label1", 120, 165, 615, 255},       {"dc_adr", 840, 120, 495, 285},
    {"labNm", 120, 480, 735, 255},        {"labName", 840, 480, 1215, 255},
    {"cmdFunc_0", 240, 960, 240, 240},    {"cmdFunc_1", 720, 960, 240, 240},
    {"cmdFunc_2", 1200, 960, 240, 240},   {"cmdFunc_3", 1680, 960, 240, 240},
    {"cmdSwitch_0", 120, 1320, 495, 375}, {"cmdSwitch_1", 600, 1320, 495, 375},
    {"cmdSwitch_2", 1080, 1320, 495, 375}, {"cmdSwitch_3", 1560, 1320, 495, 375},
    {"cmdOK", 120, 1800, 1950, 375},
};
// The window's inside: the controls with a margin of 120 twips.
constexpr int kWidthTwips = 2190, kHeightTwips = 2295;
constexpr QPoint kDesignTwips(7200, 600);

const QString kTextNoData = QStringLiteral("Keine Daten von Digitalzentrale erhalten");

int address(const QLineEdit* box) { return int(vb::Val(box->text())); }

}  // namespace

frmPanel::frmPanel(QWidget* parent) : QWidget(parent), share_(std::make_shared<velkor::cab::LinkShare>()) {
  setupUi(this);
  setWindowFlag(Qt::Window);
  // 8 points: the panel's small window holds its captions only at this size.
  QFont f = font();
  f.setPointSize(8);
  setFont(f);
  setAttribute(Qt::WA_DeleteOnClose);
  // Its handlers only queue exchanges: clicks stay live while another window's exchange waits.
  velkor::exchange::queuesOwnWork(this);
  cmdFunc = {cmdFunc_0, cmdFunc_1, cmdFunc_2, cmdFunc_3};
  cmdSwitch = {cmdSwitch_0, cmdSwitch_1, cmdSwitch_2, cmdSwitch_3};
  resize(vb::TwipsToPixelsX(kWidthTwips), vb::TwipsToPixelsY(kHeightTwips));
  placeControls();
  for (int i = 0; i < 4; ++i) {
    cmdFunc[size_t(i)]->installEventFilter(this);
    cmdSwitch[size_t(i)]->installEventFilter(this);
    connect(cmdSwitch[size_t(i)], &QPushButton::clicked, this, [this, i] { cmdSwitch_Click(i); });
    showLamp(i);
  }
  cmdOK->installEventFilter(this);
  dc_adr->installEventFilter(this);
  connect(cmdOK, &QPushButton::clicked, this, &frmPanel::cmdOK_Click);
  // "Schließen" answers also while the window still opens: closing ends its opening.
  velkor::exchange::queuesOwnWork(cmdOK);
  cmdOK->setFocus();
}

frmPanel::~frmPanel() {
  // Deleted without its closing (or after it): nothing of it may run any more.
  unloaded_ = true;
  const int slot = int(vb::Val(property("Tag").toString()));
  if (slot >= 1 && slot <= velkor::kPanelSlots && modInclude::panelForms[size_t(slot)] == this)
    modInclude::panelForms[size_t(slot)] = nullptr;
  velkor::exchange::cancel(this);
  share_->close();
}

QPoint frmPanel::designTwips() { return kDesignTwips; }

void frmPanel::placeControls() {
  // The controls keep their places and sizes in proportion to the window's size.
  const double fx = double(width()) / vb::TwipsToPixelsX(kWidthTwips);
  const double fy = double(height()) / vb::TwipsToPixelsY(kHeightTwips);
  for (const Place& p : kPlaces) {
    auto* w = findChild<QWidget*>(QLatin1String(p.name));
    if (!w) continue;
    QRect r(int(vb::TwipsToPixelsX(p.left) * fx), int(vb::TwipsToPixelsY(p.top) * fy),
            int(vb::TwipsToPixelsX(p.width) * fx), int(vb::TwipsToPixelsY(p.height) * fy));
    if (std::find(cmdFunc.begin(), cmdFunc.end(), w) != cmdFunc.end()) {
      // A lamp stays round: a square in the middle of its scaled place.
      const int side = std::min(r.width(), r.height());
      const QPoint centre = r.center();
      r.setSize(QSize(side, side));
      r.moveCenter(centre);
    }
    w->setGeometry(r);
  }
  // A caption wider in the font in use than its laid-out place takes the room up to its box, so
  // that it shows whole.
  for (auto [label, box] : {std::pair<QLabel*, QWidget*>{Label1, dc_adr}, {labNm, labName}}) {
    const int room = box->x() - label->x() - 2;
    if (label->sizeHint().width() > label->width()) label->resize(std::min(label->sizeHint().width(), room), label->height());
  }
}

void frmPanel::fitCaption() {
  // The panel is narrow: it grows to what its caption needs in a window manager's title bar.
  const int need = caption::titleBarWidth(windowTitle());
  if (width() < need) resize(need, height());
}

void frmPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  placeControls();
}

void frmPanel::showLamp(int i) {
  const QString path = modInclude::bmpDir +
                       (!known_[i] ? "/lmpdark_n.bmp" : outState[size_t(i)] ? "/lmpon_n.bmp" : "/lmpred_n.bmp");
  // A click must not wait for the bitmap file: each lamp picture is read once.
  QPixmap pm;
  if (!QPixmapCache::find(path, &pm)) {
    pm = QPixmap(path);
    QPixmapCache::insert(path, pm);
  }
  cmdFunc[size_t(i)]->setPixmap(pm);
}

void frmPanel::Form_Load() {
  using namespace modInclude;
  if (curPanel >= 0 && panelReady[size_t(curPanel)]) return;  // this slot's window is initialised
  const velkor::RecordShown shown = velkor::recordShown();
  dc_adr->setText(shown.dc_adr);
  labName->setText(shown.st_sname);
  setWindowTitle(shown.st_sname + " (" + shown.dc_adr + ")");
  fitCaption();
  if (curPanel >= 0) panelReady[size_t(curPanel)] = 1;

  // Opening the link and asking for the outputs are one exchange; the window may be closed while
  // it waits, and then gives back what it took.
  // What the user gives the window meanwhile takes effect once it is open.
  QPointer<frmPanel> self(this);
  velkor::exchange::run(this, [self, share = share_, mark = velkor::exchange::openingUntilDone(this)] {
    if (!self || self->unloaded_) return;
    const QString failure = share->take();
    if (!self || self->unloaded_) return;  // closed meanwhile: the share went back
    self->opened_ = !failure.isEmpty();
    if (!failure.isEmpty()) {
      velkor::cab::tellOpening(self, failure);
      return;
    }
    const velkor::cab::PanelState st =
        velkor::cab::panelQuery(state().comType, address(self->dc_adr), self->cmdBuf);
    if (!self || self->unloaded_) return;  // closed while the station was asked
    self->opened_ = true;
    QString lost;
    if (!share->kept(lost)) {
      self->tellLater(lost);
      return;
    }
    if (st.kind == velkor::cab::PanelState::NoData) {
      velkor::cab::tellOpening(self, kTextNoData);
      return;
    }
    if (st.kind != velkor::cab::PanelState::Known) return;  // nothing to learn: the lamps stay dark
    for (int i = 0; i < 4; ++i) {
      self->outState[size_t(i)] = self->stationOn_[size_t(i)] = velkor::cab::outputOn(st.word, i);
      self->known_[i] = self->stationKnown_[size_t(i)] = true;
      self->showLamp(i);
    }
  });
}

void frmPanel::tellLater(const QString& text) {
  QPointer<frmPanel> self(this);
  velkor::exchange::whenFree(this, [self, text] {
    if (self && !self->unloaded_) msgbox::show(text, msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), self);
  });
}

void frmPanel::cmdFunc_Click(int index) {
  if (index < 0 || index > 3) return;
  const bool on = !outState[size_t(index)];
  outState[size_t(index)] = on;
  known_[index] = true;
  showLamp(index);
  QPointer<frmPanel> self(this);
  // Runs also after the panel has closed: a switch it showed goes out before it is gone.
  velkor::exchange::run(this, [self, index, on, share = share_] {
    if (!self) return;
    // A command that waited for another exchange (the opening query among them) shows what it
    // sends, so the lamp ends as the station does.
    if (self->outState[size_t(index)] != on) {
      self->outState[size_t(index)] = on;
      self->showLamp(index);
    }
    const QByteArray before = self->cmdBuf;
    QString lost;
    bool out = share->ready(lost);
    if (out && self) {
      out = velkor::cab::panelSwitch(state().comType, address(self->dc_adr), self->cmdBuf, index, on);
      share->kept(lost);  // a port lost after the command left takes the share, not the command
    }
    if (!self) return;
    if (!lost.isEmpty()) self->tellLater(lost);
    const auto i = size_t(index);
    if (out) {
      self->stationOn_[i] = on;
      self->stationKnown_[i] = true;
      return;
    }
    // Not sent: the lamp shows the station's output again.
    self->cmdBuf = before;
    self->outState[i] = self->stationOn_[i];
    self->known_[index] = self->stationKnown_[i];
    self->showLamp(index);
  });
}

void frmPanel::cmdOK_Click() { close(); }

void frmPanel::panelKey(int keyAscii) {
  if (keyAscii >= '1' && keyAscii <= '4') cmdFunc_Click(keyAscii - '1');
}

bool frmPanel::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(e)->text();
    if (text.size() == 1) panelKey(text.at(0).unicode());
    return false;  // the control still gets the key
  }
  if (e->type() == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(e);
    for (int i = 0; i < 4; ++i)
      if (watched == cmdFunc[size_t(i)] && me->button() == Qt::LeftButton &&
          cmdFunc[size_t(i)]->rect().contains(me->position().toPoint()))
        cmdFunc_Click(i);
  }
  return QWidget::eventFilter(watched, e);
}

void frmPanel::closeEvent(QCloseEvent* e) {
  const bool draining = Form_Unload();
  e->accept();
  if (draining) setAttribute(Qt::WA_DeleteOnClose, false);  // its last queued job deletes it
  else velkor::exchange::deleteWhenIdle(this);
}

bool frmPanel::Form_Unload() {
  namespace exchange = velkor::exchange;
  if (unloaded_) return draining_;
  unloaded_ = true;
  const int slot = int(vb::Val(property("Tag").toString()));
  if (slot >= 1 && slot <= velkor::kPanelSlots && modInclude::panelForms[size_t(slot)] == this)
    modInclude::panelForms[size_t(slot)] = nullptr;
  if (opened_ && (exchange::pending(this) || exchange::runningOwner() == this)) {
    // Switch commands the lamps showed go out first, in their turn; then the link goes back.
    draining_ = true;
    QPointer<frmPanel> self(this);
    exchange::run(this, [self] {
      if (!self) return;
      self->share_->close();
      self->draining_ = false;
      exchange::deleteWhenIdle(self);
    });
    return true;
  }
  // Nothing queued, or still opening: a wait of its own ends at once and what it queued is dropped.
  exchange::cancel(this);
  share_->close();
  return false;
}
