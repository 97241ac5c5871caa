#include "station/Exchange.h"

#include <QApplication>
#include <QByteArray>
#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QtGlobal>
#include <deque>
#include <memory>
#include <vector>

#include "platform/msgbox.h"
#include "platform/pump.h"
#include "state/MainState.h"

namespace velkor::exchange {

namespace {

enum class Kind { Exchange, Step, Input };

struct Job {
  Kind kind = Kind::Exchange;
  QPointer<QObject> owner;
  bool hadOwner = false;
  QByteArray key;
  std::function<void()> work;
};

constexpr const char* kOwnWork = "velkorQueuesOwnWork";

int holds = 0;
int baseDepth = 0;           // pump::depth() when the outermost hold began
QPointer<QWidget> modalAtStart;  // the modal window that was up then
QPointer<QObject> running;   // owner of the running exchange
bool runningHadOwner = false;
int steps = 0;
int heldInput = 0;  // input events waiting for their delivery
bool drainPosted = false;
// While a held-back event is delivered, the gate lets through what its handler does at that level
// (not what comes in during an exchange's wait that starts below it): the pump depth then, or -1.
int deliveringDepth = -1;
// Windows whose input waits, shown with the busy cursor meanwhile (with whether they had a cursor
// of their own, to put back). Cabs and panels keep theirs: they answer.
struct BusyWindow {
  QPointer<QWidget> window;
  bool hadCursor = false;
  QCursor cursor;
};
std::vector<BusyWindow>& busyWindows() {
  static std::vector<BusyWindow> v;
  return v;
}
QStringList breachLog;
int unguarded = 0;
std::deque<Job>& jobs() {
  static std::deque<Job> q;
  return q;
}
std::vector<QPointer<QWidget>>& toDelete() {
  static std::vector<QPointer<QWidget>> v;
  return v;
}

bool ownerGone(const Job& j) { return j.hadOwner && !j.owner; }

bool idle() { return holds == 0 && steps == 0; }

void breach(const QString& what) {
  const QObject* owner = running.data();
  const QString whose = owner ? QString::fromLatin1(owner->metaObject()->className()) +
                                    (owner->objectName().isEmpty() ? QString() : " " + owner->objectName())
                              : QStringLiteral("no window");
  breachLog << what + " (in the wait of " + whose + ")";
  qWarning("station link: %s inside the wait of an exchange of %s", qPrintable(what), qPrintable(whose));
}

void deleteClosed() {
  if (!idle()) return;
  auto list = std::move(toDelete());
  toDelete().clear();
  for (const QPointer<QWidget>& w : list)
    if (w) w->deleteLater();
}

void restoreCursor() {
  if (heldInput > 0) return;
  for (const BusyWindow& b : busyWindows()) {
    if (!b.window) continue;
    if (b.hadCursor) b.window->setCursor(b.cursor);
    else b.window->unsetCursor();
  }
  busyWindows().clear();
}

void showBusy(QWidget* target) {
  QWidget* win = target ? target->window() : nullptr;
  if (!win) return;
  for (const BusyWindow& b : busyWindows())
    if (b.window == win) return;
  busyWindows().push_back({win, win->testAttribute(Qt::WA_SetCursor), win->cursor()});
  win->setCursor(Qt::BusyCursor);
}

void scheduleDrain();

void execute(Job& job) {
  switch (job.kind) {
    case Kind::Exchange: {
      auto& s = state();
      const int16_t jobCode = s.comDo;
      s.comBreak = false;  // a cancel belongs to the exchange it was meant for
      running = job.owner;
      runningHadOwner = job.hadOwner;
      {
        Hold hold;
        job.work();
        running = nullptr;
        runningHadOwner = false;
        s.comBreak = false;
        s.comDo = jobCode;
      }
      break;
    }
    case Kind::Step:
      ++steps;
      job.work();
      --steps;
      deleteClosed();
      if (!jobs().empty()) scheduleDrain();
      break;
    case Kind::Input: {
      --heldInput;
      const int outer = deliveringDepth;
      deliveringDepth = pump::depth();
      job.work();
      deliveringDepth = outer;
      restoreCursor();
      break;
    }
  }
}

bool runnable(const Job& j) {
  if (holds > 0) return false;
  return j.kind != Kind::Step || steps == 0;
}

// Runs the queued jobs that may run now, one after the other, from the event loop. Before a step
// another pass is scheduled, so that exchanges go on inside the step's modal loop; a pass that
// finds the link held leaves the rest to the hold's end.
void drainOne() {
  drainPosted = false;
  auto& q = jobs();
  while (holds == 0) {
    auto it = q.begin();
    while (it != q.end() && (ownerGone(*it) || !runnable(*it))) {
      if (ownerGone(*it)) {
        if (it->kind == Kind::Input) --heldInput;
        it = q.erase(it);
      } else {
        ++it;
      }
    }
    if (it == q.end()) break;
    Job job = std::move(*it);
    q.erase(it);
    if (job.kind == Kind::Step && !q.empty()) scheduleDrain();
    execute(job);
  }
  restoreCursor();
}

void scheduleDrain() {
  if (drainPosted || !QCoreApplication::instance()) return;
  drainPosted = true;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { drainOne(); }, Qt::QueuedConnection);
}

void enqueue(Kind kind, QObject* owner, std::function<void()> work, const char* key) {
  const QByteArray k = key ? QByteArray(key) : QByteArray();
  if (!k.isEmpty()) {
    for (Job& j : jobs()) {
      if (j.kind == kind && j.owner == owner && j.hadOwner == (owner != nullptr) && j.key == k) {
        j.work = std::move(work);
        return;
      }
    }
  }
  jobs().push_back({kind, owner, owner != nullptr, k, std::move(work)});
  scheduleDrain();
}

bool hasQueued(Kind kind) {
  for (const Job& j : jobs())
    if (j.kind == kind && !ownerGone(j)) return true;
  return false;
}

// ---- the input gate -------------------------------------------------------------------------------

bool heldType(const QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::Close:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    case QEvent::MouseMove:  // a drag; a bare move changes nothing
      return static_cast<const QMouseEvent*>(e)->buttons() != Qt::NoButton;
    default:
      return false;
  }
}

// The widget an event is for: the receiver itself, or the widget an action or shortcut belongs to.
QWidget* widgetOf(QObject* o) {
  if (!o || o->isWindowType()) return nullptr;  // the widget behind a window gets it next
  for (; o; o = o->parent())
    if (o->isWidgetType()) return static_cast<QWidget*>(o);
  return nullptr;
}

// The window and the windows it belongs to (a popup's or dialog's parent chain).
bool belongsTo(QWidget* w, const std::function<bool(QWidget*)>& test) {
  for (QWidget* win = w ? w->window() : nullptr; win; win = win->parentWidget() ? win->parentWidget()->window() : nullptr)
    if (test(win)) return true;
  return false;
}

bool queuesOwn(QWidget* target) {
  for (QWidget* w = target; w; w = w->parentWidget())  // also across a popup's or dialog's parent
    if (w->property(kOwnWork).toBool()) return true;
  return false;
}

bool passes(QWidget* target) {
  if (queuesOwn(target)) return true;
  // A modal window that came up after the exchange began is its own question or a breach: its
  // input is never held back, or nothing could close it.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != modalAtStart && belongsTo(target, [modal](QWidget* win) { return win == modal; }))
    return true;
  return false;
}

// Whether `target` may take input now that a modal window is up (as the window system would).
bool reachable(QWidget* target) {
  QWidget* modal = QApplication::activeModalWidget();
  return !modal || belongsTo(target, [modal](QWidget* win) { return win == modal; });
}

void holdBack(QObject* receiver, QEvent* e) {
  std::function<void()> deliver;
  if (e->type() == QEvent::Close) {
    // Refused for now; the window closes once the link is free, as if closed then.
    e->ignore();
    QPointer<QWidget> w(static_cast<QWidget*>(receiver));
    deliver = [w] {
      if (w && reachable(w)) w->close();
    };
  } else {
    std::shared_ptr<QEvent> copy(e->clone());
    QPointer<QObject> r(receiver);
    deliver = [r, copy] {
      QWidget* target = widgetOf(r);
      if (r && (!target || reachable(target))) QCoreApplication::sendEvent(r, copy.get());
    };
  }
  ++heldInput;
  showBusy(widgetOf(receiver));
  jobs().push_back({Kind::Input, receiver, true, {}, std::move(deliver)});
  scheduleDrain();
}

class InputGate : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!heldType(e) || (!insideWait() && heldInput == 0)) return false;
    if (deliveringDepth >= 0 && pump::depth() <= deliveringDepth) return false;
    QWidget* target = widgetOf(o);
    if (!target || passes(target)) return false;
    holdBack(o, e);
    return true;
  }
};

}  // namespace

bool busy() { return holds > 0; }

bool insideWait() { return holds > 0 && pump::depth() > baseDepth; }

bool stepShowing() { return steps > 0; }

Hold::Hold() {
  installGates();
  if (holds++ == 0) {
    baseDepth = pump::depth();
    modalAtStart = qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeModalWidget() : nullptr;
  }
}

Hold::~Hold() {
  if (holds > 0 && --holds == 0) {
    modalAtStart = nullptr;
    deleteClosed();
    if (!jobs().empty()) scheduleDrain();
  }
}

void run(QObject* owner, std::function<void()> work, const char* key) {
  installGates();
  if (work) enqueue(Kind::Exchange, owner, std::move(work), key);
}

void whenFree(QObject* owner, std::function<void()> work, const char* key) {
  if (!work) return;
  installGates();
  if (holds == 0 && steps == 0 && !hasQueued(Kind::Step)) {
    Job now{Kind::Step, owner, owner != nullptr, {}, std::move(work)};
    execute(now);
    return;
  }
  enqueue(Kind::Step, owner, std::move(work), key);
}

void cancel(QObject* owner) {
  if (!owner) return;
  drop(owner);
  if (holds > 0 && runningHadOwner && running == owner) state().comBreak = true;
}

void drop(QObject* owner) {
  if (!owner) return;
  auto& q = jobs();
  for (auto it = q.begin(); it != q.end();) {
    if (it->kind != Kind::Input && it->owner == owner) it = q.erase(it);
    else ++it;
  }
}

bool pending(QObject* owner) {
  for (const Job& j : jobs())
    if (j.kind != Kind::Input && j.owner == owner && owner) return true;
  return false;
}

QObject* runningOwner() { return holds > 0 ? running.data() : nullptr; }

void deleteWhenIdle(QWidget* window) {
  if (!window) return;
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  toDelete().push_back(window);
  deleteClosed();
}

void installGates() {
  static bool installed = false;
  if (installed || !QCoreApplication::instance()) return;
  installed = true;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    QCoreApplication::instance()->installEventFilter(new InputGate(QCoreApplication::instance()));
  msgbox::setGate([](const msgbox::Message& m, QWidget* parent) -> std::optional<msgbox::Answer> {
    if (!insideWait()) return std::nullopt;
    breach("message box \"" + m.text + "\"");
    if (m.buttons != msgbox::Buttons::OK) return std::nullopt;  // the answer is needed now
    QPointer<QWidget> p(parent);
    whenFree(nullptr, [m, p] { msgbox::show(m.text, m.buttons, m.icon, m.title, p); });
    return msgbox::Answer::OK;
  });
}

void queuesOwnWork(QWidget* window) {
  if (window) window->setProperty(kOwnWork, true);
}

void runPending() { drainOne(); }

int queued() { return int(jobs().size()); }

QStringList breaches() { return breachLog; }

void noteStationWait(const char* what) {
  if (insideWait()) breach(QString::fromLatin1(what));
  else if (holds == 0) ++unguarded;
}

int unguardedWaits() { return unguarded; }

void reset() {
  jobs().clear();
  drainPosted = false;
  toDelete().clear();
  holds = 0;
  steps = 0;
  heldInput = 0;
  deliveringDepth = -1;
  running = nullptr;
  runningHadOwner = false;
  modalAtStart = nullptr;
  breachLog.clear();
  unguarded = 0;
  heldInput = 0;
  restoreCursor();
}

}  // namespace velkor::exchange
