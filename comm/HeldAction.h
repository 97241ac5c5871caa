#pragma once
// A user's action held while the program waits, as plain data, and where it goes at its turn:
// resolve() decides once, from the windows as the window system shows them then, and the gate
// carries the decision out as given. Without Qt.
#include <cstdint>

#include "comm/InputTiming.h"
#include "comm/WindowOrder.h"

namespace velkor::gate {

enum class ActionKind {
  Key,       // a key, or text from an input method: to the window active at its turn
  Pointer,   // a mouse button, a drag or the wheel: to what is under the pointer at its turn
  Close,     // the window manager's close: Alt+F4 to the active window, the close box to its own
  Activate,  // the user made another window active (through the window manager)
  Move,      // the user moved or resized a window (through the window manager)
  Request,   // a request from outside (the sibling program's), carried out in its place
};

struct HeldAction {
  ActionKind kind = ActionKind::Key;
  LifeId given = 0;     // the window it was given to (a menu or list itself, not its window)
  WindowId anchor = 0;  // the window it belongs to (a menu's or list's: the one it opened from)
  Point at;             // a pointer's place on the screen
  std::uint64_t seq = 0;     // what had come to the front when it was given
  Place givenRaisedAt = 0;   // a pointer's: when the user last raised `given` before it
  InputTiming::Ms heldAt = 0;
  bool keyPress = false;     // a key's press (its window is made active first)
  bool press = false;        // a mouse button's press
  bool followsPress = false; // a mouse button's release, or a move with a button down
  bool wheel = false;
  bool doubleClick = false;  // the second press of a double click
  bool toActive = false;     // a close given to the window active then (Alt+F4), not its close box
  bool withClick = false;    // an activation that is the next press's own
};

// What becomes of an action at its turn.
enum class Effect {
  Deliver,       // to `target`: a key to its focus, a pointer's event at `local`, a move to the window
  ActivateOnly,  // `target` becomes the active window (the window manager's doing), nothing more
  Close,         // `target` closes
  Run,           // the request is carried out
  Drop,          // nothing: the window system gives it to no window of the program
};

struct Decision {
  enum class Turn { Go, Wait, WaitForModal } turn = Turn::Go;
  Effect effect = Effect::Drop;
  LifeId target = 0;
  Point local;  // a pointer's place in the target's own area
  // An activation of a window gone by its turn: it had taken the activation and given it back as
  // it went; `target`, the window active then, loses the focus and gets it back.
  bool handBack = false;
};

// What the gate knows at the action's turn besides the windows.
struct Turn {
  Place order = 0;       // the action's number
  Place cause = 0;       // the place of what runs now (station/Exchange.h: cause())
  bool showing = false;  // a step or delivered input is up (its handler has not returned)
};

// Where the `order`-th action goes now. A Wait leaves the action and what was given after it
// waiting; a WaitForModal lets what was given after it, and goes to the modal window, go on.
Decision resolve(const WindowOrder& windows, InputTiming& timing, const HeldAction& action, const Turn& turn);

}  // namespace velkor::gate
