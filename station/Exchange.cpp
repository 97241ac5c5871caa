#include "station/Exchange.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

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
  quint64 order = 0;  // input: its number in the order given; step, exchange: its place in that order
};

int holds = 0;
int baseDepth = 0;          // pump::depth() when the outermost hold began
QPointer<QObject> running;  // owner of the running exchange
bool runningHadOwner = false;
int steps = 0;       // steps of whenFree running (their box or window is up)
int delivering = 0;  // held input events being delivered, one inside the other's loop at most
int heldInput = 0;   // input events waiting for their delivery
quint64 lastOrder = 0;      // the number of the last action of the user held
quint64 runningCause = 0;   // the place of the held action or step being carried out
int causes = 0;             // held actions and steps being carried out, one inside the other
bool drainPosted = false;
quint64 drainPass = 0;  // the pass posted last; one posted before it is void
// What a delivered event's handler sends on at its own level (the focus change of a replayed
// click, a close it does) is its own, not new input: the pump depth of the delivery, or -1.
int deliveringDepth = -1;
Windows* windows = nullptr;
QStringList breachLog;
int unguarded = 0;
bool cancelAsked = false;  // comBreak
std::deque<Job>& jobs() {
  static std::deque<Job> q;
  return q;
}
std::vector<QPointer<QObject>>& toDelete() {
  static std::vector<QPointer<QObject>> v;
  return v;
}

bool ownerGone(const Job& j) { return j.hadOwner && !j.owner; }

bool idle() { return holds == 0 && steps == 0 && delivering == 0; }

// Something is showing that a step must not open over: a step's box, a window a delivered event
// opened, any other modal window.
bool stepBlocked() { return steps > 0 || delivering > 0 || (windows && windows->modalUp()); }

bool insideTopModal(const QObject* owner) { return windows && windows->insideTopModal(owner); }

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
  for (const QPointer<QObject>& o : list)
    if (o) o->deleteLater();
}

void settled() {
  if (windows) windows->settled();
}

void scheduleDrain();

void execute(Job& job) {
  switch (job.kind) {
    case Kind::Exchange: {
      auto& s = state();
      const int16_t jobCode = s.comDo;
      cancelAsked = false;  // a cancel belongs to the exchange it was meant for
      running = job.owner;
      runningHadOwner = job.hadOwner;
      {
        Hold hold;
        job.work();
        running = nullptr;
        runningHadOwner = false;
        cancelAsked = false;
        s.comDo = jobCode;
      }
      break;
    }
    case Kind::Step: {
      ++steps;
      const quint64 outerCause = runningCause;
      runningCause = job.order;
      ++causes;
      job.work();
      --causes;
      runningCause = outerCause;
      --steps;
      deleteClosed();
      if (!jobs().empty()) scheduleDrain();
      break;
    }
    case Kind::Input: {
      --heldInput;
      const int outer = deliveringDepth;
      const quint64 outerCause = runningCause;
      deliveringDepth = pump::depth();
      runningCause = job.order;
      ++causes;
      ++delivering;
      if (job.work) job.work();
      --delivering;
      --causes;
      runningCause = outerCause;
      deliveringDepth = outer;
      settled();
      deleteClosed();
      if (!jobs().empty()) scheduleDrain();
      break;
    }
  }
}

bool heldUpTo(quint64 order) {
  for (const Job& j : jobs())
    if (j.kind == Kind::Input && j.order <= order) return true;
  return false;
}

// A step runs once nothing shows over the windows and the input given before its place is done.
bool runnableStep(const Job& j) {
  return holds == 0 && (insideTopModal(j.owner) || (!stepBlocked() && !heldUpTo(j.order)));
}

// Whether held input may go now, and what it does: the windows decide, against what is shown at
// its turn.
Windows::InputTurn inputTurn(const Job& j) {
  if (holds > 0 || !windows) return {};
  return windows->inputTurn(j.order, steps > 0 || delivering > 0);
}

// Runs the queued jobs that may run now, one after the other. Before a step or an input event
// another pass is scheduled, so that exchanges go on inside the modal loop its box or window may
// open; a pass that finds the link held leaves the rest to the hold's end. Held input goes in the
// order given: an action that must wait keeps those after it waiting, but for one kept out only by
// a modal window that came up after it was given. An exchange or step that may run now comes
// before the input given after its place: what an action set off is done before the next one
// takes effect, as it would have been had the user given them one after the other. From the
// event loop, a pass delivers one input event at most: what the windows do in answer (a window
// shown and activated, the focus moved) takes effect before the next one, as between a user's
// keystrokes. A click's press and release go in one pass.
void drain(bool fromLoop) {
  drainPosted = false;
  auto& q = jobs();
  while (holds == 0) {
    quint64 stepPlace = std::numeric_limits<quint64>::max();
    for (const Job& j : q)
      if (!ownerGone(j) && (j.kind == Kind::Exchange || (j.kind == Kind::Step && runnableStep(j))))
        stepPlace = std::min(stepPlace, j.order);
    bool inputWaits = false;
    auto it = q.begin();
    for (; it != q.end();) {
      if (ownerGone(*it)) {
        it = q.erase(it);
        continue;
      }
      bool ok = false;
      switch (it->kind) {
        case Kind::Exchange: ok = true; break;
        case Kind::Step: ok = runnableStep(*it); break;
        case Kind::Input:
          if (inputWaits || it->order > stepPlace) {
            inputWaits = true;
            break;
          }
          switch (Windows::InputTurn t = inputTurn(*it); t.turn) {
            case Turn::Go:
              it->work = std::move(t.carryOut);
              ok = true;
              break;
            case Turn::Wait: inputWaits = true; break;
            case Turn::WaitForModal: break;
          }
          break;
      }
      if (ok) break;
      ++it;
    }
    if (it == q.end()) break;
    Job job = std::move(*it);
    q.erase(it);
    if (job.kind != Kind::Exchange && !q.empty()) scheduleDrain();
    execute(job);
    if (fromLoop && job.kind == Kind::Input && !(windows && windows->gestureOpen())) {
      // The next pass comes after what the handlers posted (a selection made once the focus is
      // in), as the user's next keystroke would; the pass posted before the delivery is void.
      if (!q.empty()) {
        drainPosted = false;
        scheduleDrain();
      }
      break;
    }
  }
  settled();
}

void scheduleDrain() {
  if (drainPosted || !QCoreApplication::instance()) return;
  drainPosted = true;
  const quint64 pass = ++drainPass;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [pass] {
        if (pass == drainPass) drain(true);
      },
      Qt::QueuedConnection);
}

void enqueue(Kind kind, QObject* owner, std::function<void()> work, const char* key, quint64 order = 0) {
  const QByteArray k = key ? QByteArray(key) : QByteArray();
  if (!k.isEmpty()) {
    for (Job& j : jobs()) {
      if (j.kind == kind && j.owner == owner && j.hadOwner == (owner != nullptr) && j.key == k) {
        j.work = std::move(work);
        return;
      }
    }
  }
  jobs().push_back({kind, owner, owner != nullptr, k, std::move(work), order});
  scheduleDrain();
}

bool hasQueued(Kind kind) {
  for (const Job& j : jobs())
    if (j.kind == kind && !ownerGone(j)) return true;
  return false;
}


}  // namespace

bool busy() { return holds > 0; }

bool insideWait() { return holds > 0 && pump::depth() > baseDepth; }

Hold::Hold() {
  if (holds++ == 0) {
    baseDepth = pump::depth();
    if (windows) windows->holdBegins();
  }
}

Hold::~Hold() {
  if (holds > 0 && --holds == 0) {
    if (windows) windows->holdEnds();
    deleteClosed();
    if (!jobs().empty()) scheduleDrain();
  }
}

void run(QObject* owner, std::function<void()> work, const char* key) {
  if (work) enqueue(Kind::Exchange, owner, std::move(work), key, cause());
}

void whenFree(QObject* owner, std::function<void()> work, const char* key) {
  if (!work) return;
  const quint64 place = cause();
  if (holds == 0 && (insideTopModal(owner) || (!stepBlocked() && !hasQueued(Kind::Step) && !heldUpTo(place)))) {
    Job now{Kind::Step, owner, owner != nullptr, {}, std::move(work), place};
    execute(now);
    return;
  }
  enqueue(Kind::Step, owner, std::move(work), key, place);
}

bool comBreak() { return cancelAsked; }

void requestCancel() { cancelAsked = true; }

void clearCancel() { cancelAsked = false; }

void cancel(QObject* owner) {
  if (!owner) return;
  drop(owner);
  if (holds > 0 && runningHadOwner && running == owner) cancelAsked = true;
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

void deleteLaterWhenIdle(QObject* object) {
  if (!object) return;
  toDelete().push_back(object);
  deleteClosed();
}

void setWindows(Windows* w) { windows = w; }

quint64 holdInput() {
  ++heldInput;
  const quint64 order = ++lastOrder;
  jobs().push_back({Kind::Input, nullptr, false, {}, {}, order});
  scheduleDrain();
  return order;
}

bool inputHeldAfter(quint64 order) {
  for (const Job& j : jobs())
    if (j.kind == Kind::Input && j.order > order) return true;
  return false;
}

int heldInputCount() { return heldInput; }

quint64 lastGiven() { return lastOrder; }

quint64 cause() { return causes > 0 ? runningCause : lastOrder; }

bool acting() { return causes > 0; }

void inTurnOrAfter(QObject* context, std::function<void()> work) {
  if (acting()) work();
  else QTimer::singleShot(0, context, std::move(work));
}

int deliveryDepth() { return deliveringDepth; }

void wake() { scheduleDrain(); }

void noteBreach(const QString& what) { breach(what); }

void runPending() { drain(false); }

int queued() { return int(jobs().size()); }

QStringList breaches() { return breachLog; }

void noteStationWait(const char* what) {
  if (insideWait()) breach(QString::fromLatin1(what));
  else if (holds == 0) ++unguarded;
  else if (windows) windows->waitBegins();
}

int unguardedWaits() { return unguarded; }

void reset() {
  jobs().clear();
  drainPosted = false;
  toDelete().clear();
  holds = 0;
  steps = 0;
  delivering = 0;
  heldInput = 0;
  lastOrder = 0;
  runningCause = 0;
  causes = 0;
  deliveringDepth = -1;
  running = nullptr;
  runningHadOwner = false;
  if (windows) {
    windows->holdEnds();
    windows->forget();
  }
  breachLog.clear();
  unguarded = 0;
  cancelAsked = false;
  settled();
}

}  // namespace velkor::exchange
