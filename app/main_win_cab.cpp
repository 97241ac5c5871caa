// The record form's Drive and Switch buttons and OpenCab: cab windows and switch panels in the
// slot tables, placed in a cascade, one window per address; and the sibling program's request.
#include <QApplication>
#include <QLineEdit>
#include <QLabel>
#include <QPointer>
#include <array>
#include <map>
#include <memory>

#include "app/Launcher.h"
#include "cab/PanelOutputs.h"
#include "widgets/ToolTip.h"
#include "app/main_win.h"
#include "platform/winmsg.h"
#include "platform/msgbox.h"
#include "platform/resize.h"
#include "platform/vb.h"
#include "state/MainState.h"
#include "comm/InputGate.h"
#include "station/Exchange.h"

using velkor::state;

namespace velkor {

namespace {
std::map<WindowKind, WindowFactory>& factories() {
  static std::map<WindowKind, WindowFactory> f;
  return f;
}
}  // namespace

void setWindowFactory(WindowKind kind, WindowFactory factory) {
  if (factory.create)
    factories()[kind] = std::move(factory);
  else
    factories().erase(kind);
}

const WindowFactory* windowFactory(WindowKind kind) {
  auto it = factories().find(kind);
  return it == factories().end() ? nullptr : &it->second;
}

int32_t windowAddress(const QObject* window) {
  if (!window) return 0;
  QObject* box = window->findChild<QObject*>(QStringLiteral("dc_adr"));
  QString text;
  if (auto* e = qobject_cast<QLineEdit*>(box)) text = e->text();
  else if (auto* l = qobject_cast<QLabel*>(box)) text = l->text();
  const double v = vb::Val(text);
  return v >= -2147483648.0 && v <= 2147483647.0 ? int32_t(v) : 0;
}

int16_t windowSlot(const QObject* window) {
  return window ? int16_t(vb::Val(window->property("Tag").toString())) : 0;
}

QPoint cascadeTwips(QPoint designTwips, int slot) {
  return designTwips + QPoint((slot - 1) * 300, (slot - 1) * 300);
}

QPoint cascadePixels(QPoint designTwips, int slot, double factorX, double factorY) {
  const QPoint t = cascadeTwips(designTwips, slot);
  double x = vb::TwipsToPixelsX(t.x()), y = vb::TwipsToPixelsY(t.y());
  if (factorX != 1.0 || factorY != 1.0) {
    x *= factorX;
    y *= factorY;
  }
  return {int(x), int(y)};
}

}  // namespace velkor

namespace {

using velkor::WindowKind;

// One kind's view of the slot tables.
struct Table {
  QPointer<QObject>* forms;
  int16_t* ready;
  int16_t& count;
  int16_t& current;
  int16_t limit;
};

Table tableOf(WindowKind kind) {
  using namespace modInclude;
  if (kind == WindowKind::Cab) return {cabForms.data(), cabReady.data(), cabCount, curCab, int16_t(velkor::kCabSlots)};
  return {panelForms.data(), panelReady.data(), panelCount, curPanel, int16_t(velkor::kPanelSlots)};
}

void place(QWidget* w, const velkor::WindowFactory& f, int slot) {
  w->move(velkor::cascadePixels(f.designTwips, slot, 1.0, 1.0));
}

// Opens the window of `kind` for `address`, or finds its open one, and places it; the window is
// not shown yet. `full`: the table had no free slot (nothing opened). Null also when the window
// was closed while it loaded.
QPointer<QWidget> launch(WindowKind kind, int32_t address, bool& full) {
  full = false;
  const velkor::WindowFactory* f = velkor::windowFactory(kind);
  if (!f) return nullptr;
  Table t = tableOf(kind);
  QPointer<QWidget> w;
  int slot = 0;
  const int16_t bound = t.count;  // read once, before the search
  for (int i = 1; i <= bound; ++i) {
    auto* open = qobject_cast<QWidget*>(t.forms[i].data());
    if (open && velkor::windowAddress(open) == address) {
      w = open;
      slot = i;
      if (w->isMinimized()) w->showNormal();
      w->setProperty("Tag", QString::number(i));
      place(w, *f, i);
      break;
    }
  }
  if (!w) {
    for (int i = 1; i <= t.count && !slot; ++i)
      if (!t.forms[i]) slot = i;
    if (!slot) {
      if (t.count >= t.limit) {
        full = true;
        return nullptr;
      }
      slot = ++t.count;
    }
    t.current = int16_t(slot);
    t.ready[slot] = 0;
    w = f->create();
    t.forms[slot] = w.data();
    w->setProperty("Tag", QString::number(slot));
    place(w, *f, slot);
    if (f->load) f->load(w);  // may wait for the station; the window may be closed meanwhile
  }
  t.current = -1;
  if (!w) return nullptr;
  resize::ResizeWindow(w);
  const auto& s = state();
  if (s.resizeFactorX != 1.0 || s.resizeFactorY != 1.0)
    w->move(velkor::cascadePixels(f->designTwips, slot, s.resizeFactorX, s.resizeFactorY));
  return w;
}

// Drive and Switch also work while another window's exchange waits: their messages follow it.
// `whileShown` lives as long as the message waits or shows (it goes with the step, also when the
// step is dropped).
void tell(QWidget* parent, const QString& text, msgbox::Icon icon, std::shared_ptr<void> whileShown = {}) {
  QPointer<QWidget> p(parent);
  velkor::exchange::whenFree(parent, [p, text, icon, whileShown] {
    if (p) msgbox::show(text, msgbox::Buttons::OK, icon, QString(), p);
  });
}

// Brings a window to the front once no modal window blocks it any more: while a box is up, the box
// keeps the activation, and its parent, activated again when it closes, would cover the window.
class FrontWhenUnblocked : public QObject {
 public:
  static constexpr const char* kName = "velkorFrontWhenUnblocked";
  explicit FrontWhenUnblocked(QWidget* w) : QObject(w) {
    setObjectName(kName);
    w->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::WindowUnblocked) {
      velkor::exchange::bringToFrontSoon(static_cast<QWidget*>(o));
      deleteLater();
    }
    return false;
  }
};

void present(QWidget* w) {
  if (!w) return;
  w->show();
  velkor::exchange::bringToFront(w);
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != w && !w->findChild<QObject*>(FrontWhenUnblocked::kName, Qt::FindDirectChildrenOnly))
    new FrontWhenUnblocked(w);
}

}  // namespace

bool main_win::refuseByType(const QString& typeTwoText, bool wantTypeTwo) {
  ShowToolTip(this, wantTypeTwo ? butSwitch : butDrive, false);
  if (!vb::IsNumeric(dc_type->text())) {
    tell(this, "Type nicht festgelegt!", msgbox::Icon::Exclamation);
    return true;
  }
  const bool typeTwo = vb::Val(dc_type->text()) == 2;
  if (typeTwo != wantTypeTwo) {
    tell(this, typeTwoText, msgbox::Icon::Exclamation);
    return true;
  }
  return false;
}

void main_win::butDrive_Click() {
  if (refuseByType("Fahrregler für Funktionsteile nicht verfügbar!", false)) return;
  const double v = vb::Val(dc_adr->text());
  // A value typed but not yet checked by the record form must not reach the station.
  if (!(v >= 1 && v <= 10239)) {
    tell(this, velkor::kTextAddressRange, msgbox::Icon::Exclamation);
    return;
  }
  OpenCab(int32_t(vb::RoundHalfEven(v)), false);
}

void main_win::butSwitch_Click() {
  if (refuseByType("Schaltpult nur für Funktionsteile verfügbar!", true)) return;
  if (state().comType == velkor::LIDP) {
    tell(this, velkor::kTextNoCabForStation, msgbox::Icon::Exclamation);
    return;
  }
  // A value typed but not yet checked by the record form: its range first, then the number.
  const double v = vb::Val(dc_adr->text());
  if (!(v >= 1 && v <= 10239)) {
    tell(this, velkor::kTextAddressRange, msgbox::Icon::Exclamation);
    return;
  }
  // An address the station's accessory messages cannot carry would switch another decoder.
  const int32_t address = int32_t(v);
  if (!velkor::cab::accessoryReachable(state().comType, address)) {
    tell(this, velkor::kTextAddressUnreachable, msgbox::Icon::Exclamation);
    return;
  }
  bool full = false;
  QPointer<QWidget> w = launch(WindowKind::Panel, address, full);
  if (full) {
    tell(this, velkor::kTextNoMorePanels, msgbox::Icon::None);
    return;
  }
  present(w);
}

// A flood of sibling requests would otherwise line up one box per request, each needing its OK.
void main_win::refuseCab(const QString& text, msgbox::Icon icon, bool afterAnswer) {
  if (cabRefusalUp_.contains(text)) {
    ++cabRefusalsUnshown_;
    return;
  }
  cabRefusalUp_.insert(text);
  struct Up {
    Up(main_win* w, const QString& t) : win(w), text(t) {}
    ~Up() {
      if (win) win->cabRefusalUp_.remove(text);
    }
    QPointer<main_win> win;
    QString text;
  };
  auto up = std::make_shared<Up>(this, text);
  if (!afterAnswer) {
    tell(this, text, icon, up);
    return;
  }
  // Once the request is answered: its client does not wait for the user's OK, and the next
  // request is not served inside this one. A request carried out in its turn among the user's
  // actions has had its answer: the box takes that turn.
  velkor::exchange::inTurnOrAfter(this, [this, text, icon, up] { tell(this, text, icon, up); });
}

void main_win::OpenCab(int32_t address, bool fromKVT) {
  auto& s = state();
  if (s.comType == velkor::LIDP) {
    refuseCab(velkor::kTextNoCabForStation, msgbox::Icon::Exclamation, fromKVT);
    return;
  }
  s.cab_dc_adr = int16_t(address);
  s.cab_fromKVT = fromKVT;
  bool full = false;
  QPointer<QWidget> w = launch(WindowKind::Cab, address, full);
  if (full) {
    refuseCab(velkor::kTextNoMoreCabs, msgbox::Icon::None, fromKVT);
    return;
  }
  if (!fromKVT) {
    if (s.cvval.isEmpty()) InitDcData();
    if (s.dcManuf == 0) s.dcDecoder.clear();
  }
  present(w);
}

int32_t main_win::MainWndProc(uint32_t msg, int32_t wParam) {
  if (msg != velkor::WM_OPENCAB) return 0;
  // The decoder window keeps the station to itself: no cab opens while it is up.
  const auto decoderWindowUp = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("frmDecoder") && w->isVisible()) return true;
    return false;
  };
  if (decoderWindowUp()) return 0;
  if (wParam >= 1 && wParam <= 10239) {
    // The cab opens in the request's place among the user's actions: now, or once the station wait
    // has ended and the input given before it has taken effect (a box that input brings stays in
    // front of the cab), as it would have had there been no wait. Its exchanges, and a refusal's
    // message, follow any exchange that waits.
    QPointer<main_win> self(this);
    // A request whose turn comes after the program began to end (it no longer listens), or while
    // a decoder window that input given before it opened is up, is dropped, as one that came then
    // would be.
    const auto open = [self, wParam, decoderWindowUp] {
      if (self && (!self->channel_ || self->channel_->listening()) && !decoderWindowUp()) self->OpenCab(wParam, true);
    };
    if (!velkor::exchange::inTurn(this, open)) OpenCab(wParam, true);
  }
  return -1;
}
