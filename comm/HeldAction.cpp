#include "comm/HeldAction.h"

namespace velkor::gate {

namespace {

using T = Decision::Turn;

Decision go(Effect effect, LifeId target = 0) { return Decision{T::Go, effect, target, {}, false}; }
const Decision kWait{T::Wait, Effect::Drop, 0, {}, false};
const Decision kDrop{T::Go, Effect::Drop, 0, {}, false};

// The window the action reaches at its turn, before modality, enabled state and loops are weighed.
LifeId reached(const WindowOrder& w, const HeldAction& h, Place order) {
  const LifeId givenIfUp = w.up(h.given) ? h.given : 0;
  switch (h.kind) {
    case ActionKind::Key: return w.activeAt(order, h.given);
    case ActionKind::Close: return h.toActive ? w.activeAt(order, h.given) : givenIfUp;
    case ActionKind::Activate:
    case ActionKind::Move: return givenIfUp;
    case ActionKind::Request: return 0;
    case ActionKind::Pointer:
      // The rest of a gesture goes where its press went (the window system's pointer grab); an open
      // menu or list holds the pointer: a press or a wheel turn goes to it, wherever it is.
      if (h.followsPress) return w.gestureOpen() ? w.gestureTo() : givenIfUp;
      if (const WindowId open = w.popup()) return w.lifeOf(open);
      return w.landingAt(order, h.given, h.at, h.seq, h.givenRaisedAt);
  }
  return 0;
}

}  // namespace

Decision resolve(const WindowOrder& w, InputTiming& timing, const HeldAction& h, const Turn& turn) {
  // A window an action made active becomes so in the window system before the user's next action;
  // the rest of a gesture goes on meanwhile.
  if (timing.activationAwaited(w) && !w.gestureOpen()) return kWait;
  if (h.kind == ActionKind::Pointer && h.press && !h.doubleClick && timing.thirdClickTooSoon(h.heldAt, h.at)) return kWait;
  switch (h.kind) {
    case ActionKind::Request: return go(Effect::Run);
    case ActionKind::Close:
      // A click on a close box while a menu or list is open goes to that (it closes), not to the
      // window manager.
      if (!h.toActive && w.popup()) return go(Effect::Close, w.lifeOf(w.popup()));
      break;
    case ActionKind::Activate:
      // The click's own activation: the click makes its window active where it lands at its turn.
      if (h.withClick) return kDrop;
      // A window gone by its turn had taken the activation and given it back as it went.
      if (!w.up(h.given)) {
        Decision d = go(Effect::ActivateOnly, w.lifeOf(w.systemActive()));
        d.handBack = true;
        return d;
      }
      break;
    default: break;
  }
  const LifeId to = reached(w, h, turn.order);
  if (!to || !w.up(to)) return kDrop;  // it goes nowhere
  const WindowId window = w.windowOf(to);
  const WindowId anchor = w.anchorOf(window);
  const Effect effect = h.kind == ActionKind::Close      ? Effect::Close
                        : h.kind == ActionKind::Activate ? Effect::ActivateOnly
                                                         : Effect::Deliver;
  if (const WindowId modal = w.modal(); modal && !w.belongsTo(window, modal) && h.kind != ActionKind::Move) {
    // A modal window that came up after the action was given is waited for. One that came up for
    // earlier input blocks it: the window system drops it; a window the user makes active hands
    // the activation to the modal window, which keeps the keys.
    if (w.shownAt(w.lifeOf(modal)) >= turn.order) return Decision{T::WaitForModal, Effect::Drop, 0, {}, false};
    if (h.kind == ActionKind::Activate) return go(Effect::ActivateOnly, w.lifeOf(modal));
    return kDrop;
  }
  const bool pointer = h.kind == ActionKind::Pointer;
  // A window that is disabled (while a dialog that disables every other window is up) takes no
  // key nor pointer, as one that a modal window blocks; a press there, or on a window's frame, only
  // makes the window active (the window manager's doing).
  const bool activatesOnly =
      pointer && h.press && (!w.enabled(anchor) || (!w.isPopup(window) && !w.geometryOf(to).contents.contains(h.at)));
  if (!w.enabled(anchor) && (h.kind == ActionKind::Key || (pointer && !h.press))) return kDrop;
  // A window still opening takes its input once it is open; its close ends the opening.
  if (w.opening(anchor) && (h.kind == ActionKind::Key || pointer)) return kWait;
  // A step or delivered input is up (its handler has not returned): only a window it opened, a
  // menu or list of it, or the modal window takes a key or the pointer now. The rest of a gesture
  // goes to its grab (a drag's own loop takes it), and a press that only activates runs nothing.
  // Alt+F4 is a key the window manager takes for the active window: it waits as a key does.
  const bool key = h.kind == ActionKind::Key || (h.kind == ActionKind::Close && h.toActive);
  if (turn.showing && (key || (pointer && !activatesOnly && !(h.followsPress && w.gestureOpen())))) {
    const WindowId modal = w.modal(), open = w.popup();
    const bool ownLoop = (modal && w.belongsTo(window, modal)) || (open && w.anchorOf(open) == anchor) ||
                         w.shownAt(w.lifeOf(anchor)) >= turn.cause;
    if (!ownLoop) return kWait;
  }
  Decision d = go(activatesOnly ? Effect::ActivateOnly : effect, to);
  if (pointer) {
    const Rect& own = w.geometryOf(to).contents;
    d.local = Point{h.at.x - own.x, h.at.y - own.y};
  }
  return d;
}

}  // namespace velkor::gate
