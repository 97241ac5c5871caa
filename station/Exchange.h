#pragma once
// One station link, many windows.
//
// The station code is synchronous: an exchange sends, then waits for the answer inside the event
// loop, so that the progress dialog's "Abbruch" keeps working. Whatever that loop dispatches
// meanwhile (a click or key in another window, a timer, a sibling request, a deferred message)
// runs on top of the waiting exchange. Every window keeps one rule:
//
//   While an exchange waits, what the event loop dispatches may only queue work. It never opens
//   a modal box, starts a wait, or deletes what the waiting code still uses.
//
// This guard is how the rule is kept:
// - run(): every exchange with the station is a job. Jobs run from the event loop (never inside
//   the frame of the handler that raised them), one after the other in the order queued, each
//   holding the link until it ends, never one inside another.
// - whenFree(): a step that may show a message box or open a modal window, but needs no link,
//   runs at once when no exchange holds the link and nothing is showing over the windows (another
//   step, a window or box that delivered input opened, any modal window); otherwise it is queued
//   and runs then. Steps never stack: one box at a time. A step asked for by the topmost modal
//   window itself is that window's own question and runs at once.
// - The input gate (installGates, in the window layer: comm/InputGate.h, hooked into this queue
//   through Windows): input is taken where the window system hands it to a window. While an
//   exchange waits, and while input given earlier still waits, the user's actions are held in one
//   queue in the order made (clicks, keys, the window manager's close and the user's activation of
//   another window) and carried out once the link is free, one at a time, each resolved at its
//   turn against the windows shown then: as if it had come at that moment. Delivered input is one
//   step: while its handler runs (and any box or window it opens is up) no other step opens.
//   Cabs, panels and the progress dialog queue their own work (queuesOwnWork) and keep their
//   input; a control so marked in another window (Drive, Switch) keeps it only while nothing given
//   earlier waits.
// - Every held action, every step and every exchange has a place in the order of the user's input
//   (cause()): one asked for by delivered input belongs to that input, one asked for otherwise comes
//   after all input given so far. A step waits for the input given before its place; what a step's
//   box or a delivered action's window is given after its place goes to it. An exchange or step
//   comes before the input given after its place: a command a delivered click raised goes out
//   before the next held action takes effect.
// - A window that closes calls cancel(): its queued work is dropped and its running exchange's
//   waits end as with "Abbruch". Its deletion waits until nothing runs (deleteWhenIdle), and its
//   jobs check after every wait that it is still open.
// - A modal job (progress dialog, firmware download, options test) is a step: its dialog opens
//   only when no exchange holds the link; the job is itself an exchange, started inside the
//   dialog's loop, so no hold ever lies below a modal loop that would have to wait for it.
// - The cancel flag (comBreak(), requestCancel()) is the exchange's own, not a window's: a job
//   starts with it clear and sets it back when it ends, as it does the job code comDo; windows
//   only ask (the progress dialog's "Abbruch", a closing window through cancel()). A longer
//   time-out is an argument of the wait, never a changed setting.
//
// A breach of the rule (a box or a station wait started inside another exchange's wait) is
// counted and logged, and tests expect none; an OK box asked for there is shown once the link is
// free instead.
//
//   exchange::run(this, [self = QPointer(this)] { if (self) self->sendSpeed(); }, "speed");
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace velkor::exchange {

// True while an exchange holds the link.
bool busy();
// True while code runs that the running exchange's wait dispatched (it was not called by the
// exchange itself): such code may only queue work.
bool insideWait();

// Holds the link while it lives (the job runner's; tests use it to stand for a waiting exchange).
// Holds nest; queued work may run once the outermost one ends.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// Queues an exchange of `owner` with the station; it runs from the event loop once no exchange
// holds the link. A queued job with a key replaces the queued job of the same owner and key, in
// its place (of deferred speed commands only the latest goes out), so a job reads the state it
// sends when it runs. A job whose owner is gone by then is dropped; a job without an owner
// (nullptr) always runs.
void run(QObject* owner, std::function<void()> work, const char* key = nullptr);

// A step that may show a box or a modal window but needs no link: runs now when no exchange
// holds the link, nothing is showing over the windows, no other step is queued and no input given
// before its place waits (or when `owner` is inside the topmost modal window), else once that is
// so. Its place in the user's input is cause() now.
void whenFree(QObject* owner, std::function<void()> work, const char* key = nullptr);

// The cancel flag (comBreak): the exchange's own. "Abbruch" asks the running exchange to stop
// (requestCancel), and every wait, pause and retry loop of the station code ends at its next look
// (comBreak()). A job clears it when it starts and when it ends, so a cancel belongs to the
// exchange it was meant for; the database import, which runs as no job, clears it when it begins
// and polls it before each row.
bool comBreak();
void requestCancel();
// The cancel has been taken (the job's own end, the import's start).
void clearCancel();

// The owner closes: its queued work is dropped, and when its exchange is running, that
// exchange's waits end as with the cancel button (requestCancel).
void cancel(QObject* owner);
// Forgets the queued work of `owner`.
void drop(QObject* owner);
// True when `owner` has queued work.
bool pending(QObject* owner);
// The owner of the running exchange (nullptr when none runs or it has no owner).
QObject* runningOwner();

// Deletes `object` (a closing window) once no exchange and no step runs (at once, as deleteLater,
// when nothing does); a window closed inside a wait must outlive the code below it.
void deleteLaterWhenIdle(QObject* object);

// Whether held input may be carried out now.
enum class Turn {
  Go,           // now
  Wait,         // not yet, and what was given after it waits behind it
  WaitForModal  // not while the modal window up blocks its window, which came up after it was given;
                // what was given after it, and goes to that window, may go on
};

// What the windows add to the queue. The window layer installs it with its input gate; without
// it there are no windows: no modal window is up and no input is held.
class Windows {
 public:
  virtual ~Windows() = default;
  // A modal window is up: a step does not open over it.
  virtual bool modalUp() const = 0;
  // `owner` is (inside) the topmost modal window: what it asks for is that window's own question.
  virtual bool insideTopModal(const QObject* owner) const = 0;
  // Where the `order`-th action given goes now (no exchange holds the link); `showing`: a step or
  // delivered input is up. Decided once: with Turn::Go, `carryOut` does what was decided, and the
  // queue calls it at once.
  struct InputTurn {
    Turn turn = Turn::Wait;
    std::function<void()> carryOut;
  };
  virtual InputTurn inputTurn(quint64 order, bool showing) = 0;
  // The outermost hold begins, and ends.
  virtual void holdBegins() = 0;
  virtual void holdEnds() = 0;
  // The exchange that holds the link begins to wait (the windows whose input waits show it).
  virtual void waitBegins() = 0;
  // A pass over the queue, or the delivery of held input, is over (the busy cursor may go).
  virtual void settled() = 0;
  // A delivered mouse button is still down: its release belongs to the same gesture and follows
  // in the same pass, before anything given to another window meanwhile.
  virtual bool gestureOpen() const = 0;
  // Everything held is forgotten (tests).
  virtual void forget() = 0;
};
void setWindows(Windows* windows);

// Holds an action of the user until its turn (the windows decide then what it does, and the queue
// carries that out as one step). Returns its number in the order given.
quint64 holdInput();
// True while an action given after the `order`-th one waits.
bool inputHeldAfter(quint64 order);
// Actions waiting for their turn.
int heldInputCount();
// The number of the last action given (0: none yet).
quint64 lastGiven();
// The place in the user's input of what runs now: the held action being carried out, the step
// running (the place it was asked for at), else the last action given (0: none yet).
quint64 cause();
// True while a held action or a step is being carried out (what it shows is its own).
bool acting();
// Runs `work` at once while acting() (what it brings up takes that action's turn), else from the
// event loop after the event being handled.
void inTurnOrAfter(QObject* context, std::function<void()> work);
// The pump depth at which held input is being delivered, or -1: what its handler sends on at that
// level is its own, not new input.
int deliveryDepth();
// Schedules a pass over the queue (a modal window that held input waited for has gone).
void wake();
// A breach of the rule seen by the window layer (a box asked for inside a wait).
void noteBreach(const QString& what);

// Runs what is queued now, from the caller (shut-down, tests), while no exchange holds the link.
void runPending();
// Number of queued jobs, steps and held-back input events.
int queued();

// Breaches of the rule seen since the last reset, with what was attempted.
QStringList breaches();
// Called by every station wait: a wait started inside another exchange's wait is a breach, one
// started while no exchange holds the link is counted as unguarded.
void noteStationWait(const char* what);
int unguardedWaits();

// Tests: forgets all queued work, holds and breaches.
void reset();

}  // namespace velkor::exchange
