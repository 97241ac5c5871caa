#pragma once
// One exchange with the station at a time. The waits of an exchange keep window events flowing,
// so a click in a cab, a panel or the progress dialog can start another exchange while one still
// waits for its answer; sending then would cut into that exchange's frames and take its reply.
// Every user of the link (the decoder runs through dlg_comm, cabs, panels) runs its exchanges
// through here instead: an exchange raised while another holds the link is deferred and runs
// when the link becomes free, in the order the requests came, never nested.
//
//   exchange::run(this, [this] { sendSpeed(); }, "speed");
//
// Rules:
// - run() executes `work` at once, holding the link, when nothing holds it; otherwise it queues
//   `work` and returns at once.
// - A queued job with a key replaces the queued job of the same owner and key, in its place:
//   of deferred speed commands only the latest goes out. A job should therefore read the state
//   it sends when it runs, not when it was queued.
// - A job whose owner has been destroyed by the time it would run is dropped; drop() removes an
//   owner's jobs at once (a window that closes).
// - Deferred jobs run, one after the other, as soon as the last Hold is released.
// - Hold marks the link as held for code that cannot be put in a job (a modal run). Holds nest:
//   the link is free again when the outermost one ends.
#include <QObject>
#include <QPointer>
#include <functional>

namespace velkor::exchange {

// True while an exchange holds the link.
bool busy();

// Holds the link while it lives; queued jobs run when the outermost Hold ends.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// Runs `work` now when the link is free, else when it becomes free. Returns true when it ran now.
bool run(QObject* owner, std::function<void()> work, const char* key = nullptr);

// Forgets the queued jobs of `owner`.
void drop(QObject* owner);

// Number of queued jobs (tests).
int queued();

// Tests: forgets every queued job and every hold.
void reset();

}  // namespace velkor::exchange
