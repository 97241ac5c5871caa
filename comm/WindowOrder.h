#pragma once
// The windows as the window system shows them, in the order of the user's actions, without Qt.
//
// While actions wait, the input gate keeps what the window system would have shown had each taken
// effect as it was given: when each window came up and went, which came to the front (shown,
// clicked, made active) in that order, where each lies, which one is modal, which menu or list is
// open, and where a mouse button's gesture goes. Each held action has a place (its number in the
// order given); what a held action or a step does is placed at that action's or step's place,
// anything else after everything given so far. At its turn an action sees what was placed before
// it. The Qt side feeds the facts as they happen and asks where an action lands.
#include <cstdint>
#include <map>
#include <vector>

namespace velkor::gate {

using Place = std::uint64_t;     // an action's number in the order given (0: before anything held)
using WindowId = std::uint64_t;  // a window of the program (0: none)
using LifeId = std::uint64_t;    // one showing of a window, from its coming up to its going (0: none)

struct Point {
  int x = 0, y = 0;
};
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};
// Where a window lies: with the window manager's frame, and its own area inside it.
struct Geometry {
  Rect frame;
  Rect contents;
};

// What a window is, as it comes up.
struct WindowFacts {
  WindowId belongsTo = 0;  // the window it belongs to: a dialog's parent, a menu's or list's window
  bool popup = false;      // a menu or list: never the active window; while open it takes the pointer
  bool modal = false;      // blocks every window that does not belong to it
  bool activates = true;   // made active as it comes up
  Geometry geometry;
};

// How a window came to the front.
struct Front {
  LifeId life = 0;
  Place place = 0;
  std::uint64_t seq = 0;  // counts what came to the front, as it happened
  bool activates = true;  // it became the active window (not a menu or list)
  // It came up, or the program raised it: over what lay there before. (A window the user clicked or
  // made active the window manager raised as the user did it, before anything given after it.)
  bool raises = false;
  bool byUser = false;  // the user made it active, or clicked it where it lay as given
};

class WindowOrder {
 public:
  static constexpr Place kOpen = ~Place{0};

  // ---- what happens -------------------------------------------------------------------------------

  // `w` comes up at `at` (nothing when it is up already). Returns its showing. A window that comes
  // up under a modal window does not become active, and the window manager puts it below the
  // program's windows (it is brought to the front once the modal window has gone); a modal one
  // comes up over it.
  LifeId shown(WindowId w, const WindowFacts& facts, Place at, bool* becomesActive = nullptr);
  // `w` was up before anything now held (a window the gate met already shown): a showing since 0.
  LifeId upAlready(WindowId w, const WindowFacts& facts);
  // `w` goes at `at`; where it lay then is kept.
  void hidden(WindowId w, Place at);
  // `life` came to the front at `at` (kept in the order of the places, then as it happened).
  void fronted(LifeId life, Place at, bool activates, bool raises = false, bool byUser = false);
  // `w` lies at `g` from now on (moved, resized, or its frame changed).
  void placed(WindowId w, const Geometry& g);
  void setEnabled(WindowId w, bool enabled);
  void setMinimized(WindowId w, bool minimized);
  // A window that queues its own work (a cab, a panel) and whether it is still opening.
  void setOwnWork(WindowId w);
  void setOpening(WindowId w, bool opening);
  // The window system reports `w` active (0: none of the program's).
  void systemActivated(WindowId w) { systemActive_ = w; }
  // A delivered press's button went down on `life` (0: on nothing): the window system sends the
  // rest of that gesture there (its pointer grab) until the buttons are up again.
  void buttonsDown(LifeId life);
  void buttonsUp();
  // Without held actions only the order of the windows on screen matters: each open window's last
  // coming to the front is kept, so that what lies below a window that goes is known.
  void keepStackingOnly();
  void forget();

  // ---- what it shows ----------------------------------------------------------------------------

  // Whether anything is known of `w` (since the last forget()).
  bool knows(WindowId w) const { return windows_.count(w) > 0; }
  // The current showing of `w` (0: not up).
  LifeId lifeOf(WindowId w) const;
  WindowId windowOf(LifeId life) const;
  bool up(LifeId life) const;  // shown, not gone, not minimized
  // Gone by the turn of the `order`-th action, in that order: the window system had moved on.
  bool goneBefore(LifeId life, Place order) const;
  Place shownAt(LifeId life) const;
  Geometry geometryOf(LifeId life) const;  // where it lies, or lay when it went
  bool covers(LifeId life, Point at) const;
  std::uint64_t frontsSoFar() const { return seq_; }
  // `life` came to the front last (as it happened) by the program's doing, after `since` fronts had
  // been noted: shown or raised by what an action or step did, not made active by the user.
  bool frontedByProgram(LifeId life, std::uint64_t since) const;

  // The window active for the `order`-th action: the last one made active before it that had not
  // gone by then. One that went only after the action was given (a window closed at once while the
  // action waited) would have taken it: it goes nowhere. Without any, `given` while up.
  LifeId activeAt(Place order, LifeId given) const;
  // The window under the pointer at `at` for the `order`-th action, given to `given` (the window on
  // top there as it was given, when `seq` fronts had been noted, `given` last raised by the user at
  // `givenRaisedAt`). What has come up over that spot since, or was raised there by the program,
  // for input given before it, lies over `given` unless `given` came to the front after that.
  LifeId landingAt(Place order, LifeId given, Point at, std::uint64_t seq, Place givenRaisedAt) const;
  // What lies at `at` for the `order`-th action, `except` left out: the window last come to the
  // front there by then, else the topmost window up there that came up before it.
  LifeId below(Place order, LifeId except, Point at) const;

  // The modal window up now (the last shown), the menu or list open now (the last opened).
  WindowId modal() const;
  WindowId popup() const;
  bool isPopup(WindowId w) const;
  // `w` is `owner` or a window of it (a popup's or dialog's chain).
  bool belongsTo(WindowId w, WindowId owner) const;
  // A modal window is up and `w` is not it nor a window of it: the window system gives it nothing.
  bool blocked(WindowId w) const;
  // The window whose actions `w` takes: a menu or list belongs to the window it opened from.
  WindowId anchorOf(WindowId w) const;
  bool enabled(WindowId w) const;
  bool ownWork(WindowId w) const;
  bool opening(WindowId w) const;
  WindowId systemActive() const { return systemActive_; }
  // Where a delivered press's gesture goes: open (buttons down) and to which showing.
  bool gestureOpen() const { return gestureOpen_; }
  LifeId gestureTo() const { return gestureTo_; }

 private:
  struct Life {
    WindowId window = 0;
    WindowFacts facts;
    Place shownAt = 0;
    Place closedAt = kOpen;
  };
  struct Window {
    LifeId current = 0;  // its showing now (0: not up)
    LifeId last = 0;     // its last showing
    bool enabled = true;
    bool minimized = false;
    bool ownWork = false;
    bool opening = false;
  };
  const Life* life(LifeId id) const;
  const Window* window(WindowId id) const;
  const WindowFacts* factsOf(WindowId w) const;
  LifeId begin(WindowId w, const WindowFacts& facts, Place at);

  std::map<LifeId, Life> lives_;
  std::map<WindowId, Window> windows_;
  std::vector<Front> fronts_;
  LifeId nextLife_ = 1;
  std::uint64_t seq_ = 0;
  WindowId systemActive_ = 0;
  bool gestureOpen_ = false;
  LifeId gestureTo_ = 0;
};

}  // namespace velkor::gate
