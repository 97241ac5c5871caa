// The input gate's rules without Qt, as tables of cases: the windows in the order of the user's
// actions (what is active, what lies at a spot, modality, menus and lists), where a held action goes
// at its turn, and the timing of held input. Each case builds the windows as the window system
// would show them, then asks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comm/HeldAction.h"
#include "comm/InputTiming.h"
#include "comm/WindowOrder.h"

using namespace velkor::gate;

namespace {

// Windows of a case: the main window A over the left half, B and C beside it, a dialog D of A and
// a list L of A (a combo box's), each 100x100 with a frame 10 px high above its own area.
constexpr WindowId A = 1, B = 2, C = 3, D = 4, L = 5;

// The point given is the corner of the contents, and the frame begins 10 px higher. at(200, 10)
// has its frame from y = 0 and its contents from y = 10, so a press at {210, 5} meets the frame
// but not the contents.
Geometry at(int x, int y) { return Geometry{Rect{x, y - 10, 100, 110}, Rect{x, y, 100, 100}}; }

WindowFacts plain(int x, int y) {
  WindowFacts f;
  f.geometry = at(x, y);
  return f;
}
WindowFacts dialogOf(WindowId owner, int x, int y, bool modal) {
  WindowFacts f = plain(x, y);
  f.belongsTo = owner;
  f.modal = modal;
  return f;
}
WindowFacts listOf(WindowId owner, int x, int y) {
  WindowFacts f = plain(x, y);
  f.belongsTo = owner;
  f.popup = true;
  f.activates = false;
  // A list has no strip above its own area, so the 10 px that at() adds there are taken away
  // again. Otherwise a spot just above the list would count as part of it.
  f.geometry.frame = f.geometry.contents;
  return f;
}

// A fake clock for the timing.
struct Clock {
  InputTiming::Ms now = 1000;
};

// The windows at the start of every case: A up and active since before anything held (place 0),
// B beside it and C over B, both shown later (C on top).
struct World {
  WindowOrder w;
  Clock clock;
  // The lambda holds the address of this World, so the timing of a copy would go on reading the
  // clock of the original. Cases therefore get their World by reference, and clock is declared
  // before timing so that it exists by the time the lambda can be called.
  InputTiming timing{[this] { return clock.now; }};
  World() {
    // A showing gets its own number, counted from 1: A is 1, B is 2, C is 3. Some cases write
    // these numbers out because lifeOf() gives 0 once a window is hidden. The three showings and
    // the fronting of A make up the 4 of kFrontsAtStart, so a change to these steps must change
    // that constant as well.
    w.shown(A, plain(0, 10), 0);
    w.shown(B, plain(200, 10), 0);
    // B covers x from 200 to 300 and C from 250 to 350, so {260, 50} lies in both and shows which
    // is on top, whereas {210, 50} lies in B alone.
    w.shown(C, plain(250, 10), 0);
    w.fronted(w.lifeOf(A), 0, true);
    w.systemActivated(A);
  }
  LifeId life(WindowId id) const { return w.lifeOf(id); }
};
// An action of a case was given as the case began (this many windows had come to the front): what
// happens in the case came after it.
constexpr std::uint64_t kFrontsAtStart = 4;

// ---- the window order -------------------------------------------------------------------------------

struct OrderCase {
  const char* what;
  std::function<void(World&)> happens;
  std::function<LifeId(const World&)> asked;
  WindowId expected;  // the window the answer is a showing of (0: none)
};

// The first argument of activeAt() and landingAt() is the turn asked about, and what happened at a
// place counts just for later turns. D shown at place 1 is active at turn 2 but not at turn 1, and
// D shown at place 3 is not yet active at turn 3.
TEST(WindowOrder, WhatIsActiveAndWhatLiesAtASpotAtAnActionsTurn) {
  // landingAt() also gets the number of fronts when the click was given. Showing D makes that
  // number 5: a click that carries 4 was given before D and lands on it, while one that carries 5
  // was given with D already up and stays with A. The last argument is the place of a later action
  // that went elsewhere; with 2 there, B raised at place 1 covers C, with 0 it does not.
  const std::vector<OrderCase> cases = {
      {"a key goes to the window active as it was given",
       [](World&) {}, [](const World& x) { return x.w.activeAt(2, x.life(A)); }, A},
      {"a window that earlier input opened is active for what was given after that input",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, false), 1); },
       [](const World& x) { return x.w.activeAt(2, x.life(A)); }, D},
      {"the input that opened it does not see it",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, false), 1); },
       [](const World& x) { return x.w.activeAt(1, x.life(A)); }, A},
      {"a window the program showed after everything given so far takes none of it",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, false), 3); },
       [](const World& x) { return x.w.activeAt(3, x.life(A)); }, A},
      {"a window that earlier input closed gives the keys to the window below it",
       [](World& x) {
         x.w.shown(D, dialogOf(A, 20, 20, false), 1);
         x.w.hidden(D, 2);
       },
       [](const World& x) { return x.w.activeAt(3, x.life(A)); }, A},
      {"a window closed after the key was given took the key with it",
       [](World& x) { x.w.hidden(A, 3); }, [](const World& x) { return x.w.activeAt(2, 0); }, 0},
      {"a list never becomes the active window",
       [](World& x) { x.w.shown(L, listOf(A, 0, 40), 1); },
       [](const World& x) { return x.w.activeAt(2, x.life(A)); }, A},
      {"a window made active by the user's earlier activation takes what follows",
       [](World& x) { x.w.fronted(x.life(B), 1, true, true, true); },
       [](const World& x) { return x.w.activeAt(2, x.life(A)); }, B},
      {"a window that comes up under a modal window does not become active",
       [](World& x) {
         // Both come up at place 1 and the plain window is the later one, so it is D's modality
         // that keeps D active at turn 2. B + 10 is 12, an id that none of the named windows uses.
         x.w.shown(D, dialogOf(A, 20, 20, true), 1);
         x.w.shown(B + 10, plain(400, 10), 1);
       },
       [](const World& x) { return x.w.activeAt(2, x.life(A)); }, D},
      // What lies at a spot.
      {"a click goes to the window on top there as it was given",
       [](World&) {}, [](const World& x) { return x.w.landingAt(2, x.life(C), {260, 50}, x.w.frontsSoFar(), 0); }, C},
      {"a window that earlier input opened over the spot takes the click",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, false), 1); },
       [](const World& x) { return x.w.landingAt(2, x.life(A), {30, 30}, kFrontsAtStart, 0); }, D},
      {"a window already up over the spot as the click was given was not there for it",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, false), 1); },
       [](const World& x) { return x.w.landingAt(2, x.life(A), {30, 30}, x.w.frontsSoFar(), 0); }, A},
      {"a window come up after the click's turn does not take it",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, false), 2); },
       [](const World& x) { return x.w.landingAt(2, x.life(A), {30, 30}, kFrontsAtStart, 0); }, A},
      {"the user's activation raised a window as given: it does not cover a window clicked after it",
       [](World& x) { x.w.fronted(x.life(B), 1, true, true, true); },
       [](const World& x) { return x.w.landingAt(2, x.life(C), {260, 50}, kFrontsAtStart, 0); }, C},
      {"unless that window was raised by the user only at a later action that went elsewhere",
       [](World& x) { x.w.fronted(x.life(B), 1, true, true, true); },
       [](const World& x) { return x.w.landingAt(3, x.life(C), {260, 50}, kFrontsAtStart, 2); }, B},
      {"a click where a window that has gone lay reaches the window below it",
       [](World& x) { x.w.hidden(C, 1); },
       [](const World& x) { return x.w.landingAt(2, 3, {260, 50}, kFrontsAtStart, 0); }, B},
      {"a click where nothing of the program lies reaches nothing",
       [](World& x) { x.w.hidden(A, 1); }, [](const World& x) { return x.w.landingAt(2, 1, {50, 50}, kFrontsAtStart, 0); }, 0},
      {"a window moved away from the spot no longer lies there",
       [](World& x) { x.w.placed(C, at(600, 10)); },
       [](const World& x) { return x.w.below(2, 0, {260, 50}); }, B},
      {"a window moved onto the spot lies there",
       [](World& x) { x.w.placed(B, at(0, 10)); x.w.fronted(x.life(B), 1, true, true, true); },
       [](const World& x) { return x.w.below(2, 0, {50, 50}); }, B},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    World x;
    c.happens(x);
    EXPECT_EQ(x.w.windowOf(c.asked(x)), c.expected);
  }
}

struct FactCase {
  const char* what;
  std::function<void(World&)> happens;
  std::function<bool(const World&)> holds;
};

// modal(), popup() and blocked() take no turn: they speak of the windows as they are now, unlike
// activeAt(), which answers for what a given turn may see. frontedByProgram() takes a count of
// fronts and looks at what came after it.
TEST(WindowOrder, ModalityMenusAndLists) {
  const std::vector<FactCase> cases = {
      {"a modal dialog blocks every other window",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, true), 1); },
       [](const World& x) { return x.w.modal() == D && x.w.blocked(A) && x.w.blocked(B) && !x.w.blocked(D); }},
      {"a list of the modal dialog belongs to it",
       [](World& x) {
         x.w.shown(D, dialogOf(A, 20, 20, true), 1);
         x.w.shown(L, listOf(D, 20, 40), 2);
       },
       [](const World& x) { return !x.w.blocked(L) && x.w.anchorOf(L) == D && x.w.popup() == L; }},
      {"a modal dialog gone blocks nothing",
       [](World& x) {
         x.w.shown(D, dialogOf(A, 20, 20, true), 1);
         x.w.hidden(D, 2);
       },
       [](const World& x) { return x.w.modal() == 0 && !x.w.blocked(A); }},
      // A key given to a window the program brought up for held input goes by the order, not after
      // an activation of that window (the user made none).
      {"a window that held input opened came to the front by the program's doing",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, true), 1); },
       [](const World& x) { return x.w.frontedByProgram(x.life(D), kFrontsAtStart); }},
      {"so did one the program raised for held input after the user had clicked it",
       [](World& x) {
         // The click is the fifth front and the program's raise the sixth. Asked for what came
         // after 5, the answer rests on the raise, though the user had clicked the same window
         // before. In the next case D is itself the fifth front, so with 5 it is too early to
         // count.
         x.w.fronted(x.life(B), 1, true, false, true);
         x.w.fronted(x.life(B), 2, true, true);
       },
       [](const World& x) { return x.w.frontedByProgram(x.life(B), kFrontsAtStart + 1); }},
      {"not one the program brought up before the user's last click was given",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, false), 1); },
       [](const World& x) { return !x.w.frontedByProgram(x.life(D), kFrontsAtStart + 1); }},
      {"a window the user made active last did not, nor one up since before anything held",
       [](World& x) { x.w.fronted(x.life(B), 1, true, true, true); },
       [](const World& x) {
         return !x.w.frontedByProgram(x.life(B), kFrontsAtStart) && !x.w.frontedByProgram(x.life(A), kFrontsAtStart);
       }},
      {"a window dialog that is not modal blocks nothing",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, false), 1); }, [](const World& x) { return !x.w.blocked(B); }},
      {"a list belongs to the window it opened from",
       [](World& x) { x.w.shown(L, listOf(A, 0, 40), 1); },
       [](const World& x) { return x.w.anchorOf(L) == A && x.w.isPopup(L) && x.w.belongsTo(L, A) && !x.w.belongsTo(A, L); }},
      {"a minimized window is not up", [](World& x) { x.w.setMinimized(B, true); },
       [](const World& x) { return !x.w.up(x.life(B)); }},
      {"a window is shown once while it is up",
       [](World& x) { x.w.shown(A, plain(0, 10), 5); }, [](const World& x) { return x.w.shownAt(x.life(A)) == 0; }},
      {"a window that went keeps where it lay",
       [](World& x) {
         // The spot {410, 50} lies in B only after this move, since B was shown at x = 200 to 300.
         // The case thus proves that the last place is kept, not the first, although lifeOf(B) is
         // already 0.
         x.w.placed(B, at(400, 10));
         x.w.hidden(B, 1);
       },
       [](const World& x) { return x.w.lifeOf(B) == 0 && x.w.covers(2, {410, 50}); }},
      {"without held actions each open window's last coming to the front is kept",
       [](World& x) {
         x.w.fronted(x.life(B), 0, true, true, true);
         x.w.fronted(x.life(A), 0, true, true, true);
         x.w.hidden(C, 0);
         x.w.keepStackingOnly();
       },
       [](const World& x) { return x.w.activeAt(1, 0) == x.life(A) && x.w.below(1, x.life(A), {260, 50}) == x.life(B); }},
      {"a press's gesture goes where the press went until the buttons are up",
       [](World& x) {
         x.w.buttonsDown(x.life(B));
         x.w.buttonsUp();
         x.w.buttonsDown(x.life(A));
       },
       [](const World& x) { return x.w.gestureOpen() && x.w.gestureTo() == x.life(A); }},
      {"forget() forgets every window and the gesture",
       [](World& x) {
         // The count of fronts starts again at 0, so a count stored in an action before forget()
         // can no longer be compared with one taken after it.
         x.w.buttonsDown(x.life(A));
         x.w.forget();
       },
       [](const World& x) { return !x.w.knows(A) && !x.w.gestureOpen() && x.w.frontsSoFar() == 0 && x.w.systemActive() == 0; }},
  };
  for (const FactCase& c : cases) {
    SCOPED_TRACE(c.what);
    World x;
    c.happens(x);
    EXPECT_TRUE(c.holds(x));
  }
}

// ---- where a held action goes ----------------------------------------------------------------------

HeldAction key(const World& x, WindowId to) {
  // `given` is the showing and ends with it, `anchor` is the window and outlasts it. The helper
  // runs after the events of the case, so for a window hidden by then `given` becomes 0 unless the
  // case sets it.
  HeldAction a;
  a.kind = ActionKind::Key;
  a.keyPress = true;
  a.given = x.w.lifeOf(to);
  a.anchor = to;
  return a;
}
HeldAction press(const World& x, WindowId given, Point p) {
  HeldAction a;
  a.kind = ActionKind::Pointer;
  a.press = true;
  a.given = x.w.lifeOf(given);
  a.anchor = given;
  a.at = p;
  // The press is built after the events of the case but must look as if given before them, hence
  // the fixed 4 instead of frontsSoFar(). With the current count, a window opened by the case
  // would pass for one that was up already when the user clicked.
  a.seq = kFrontsAtStart;
  return a;
}
// followsPress marks it as part of a gesture: where buttonsDown() has named a window, resolve()
// sends the release there, whatever lies at the spot. A release at {260, 50}, where C is on top,
// still goes to A if A has the press.
HeldAction release(const World& x, WindowId given, Point p) {
  HeldAction a = press(x, given, p);
  a.press = false;
  a.followsPress = true;
  return a;
}
HeldAction windowManager(const World& x, ActionKind kind, WindowId to) {
  HeldAction a;
  a.kind = kind;
  a.given = x.w.lifeOf(to);
  a.anchor = to;
  return a;
}

struct DecisionCase {
  const char* what;
  std::function<void(World&)> happens;
  std::function<HeldAction(const World&)> action;
  Turn turn;
  Decision::Turn expectedTurn;
  Effect expectedEffect;
  WindowId expectedTarget;
};

// At turn 2 an event at place 1 is already past and one at place 2 is not. So a modal window shown
// at 1 makes a click it blocks drop, while one shown at 2 makes that click wait for it.
constexpr Turn kNow{2, 1, false};
constexpr Turn kInsideALoop{2, 1, true};  // a delivered action (the first) is still running
using DT = Decision::Turn;

// With the first action still running, a click or key for a window that was there before waits,
// since that action may yet open something. What goes to a window it has opened, to an open list
// or to the holder of a grabbed gesture goes at once, because the running loop can need it to end.
TEST(HeldAction, WhereAnActionGoesAtItsTurn) {
  const std::vector<DecisionCase> cases = {
      {"a key to the window active then", [](World&) {}, [](const World& x) { return key(x, A); }, kNow, DT::Go,
       Effect::Deliver, A},
      {"a key after a click that opened a window goes to that window",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, false), 1); }, [](const World& x) { return key(x, A); }, kNow,
       DT::Go, Effect::Deliver, D},
      {"a click on the window on top there", [](World&) {}, [](const World& x) { return press(x, C, {260, 50}); }, kNow,
       DT::Go, Effect::Deliver, C},
      {"a click while a list is open goes to the list, wherever it lies (it holds the pointer)",
       [](World& x) { x.w.shown(L, listOf(A, 0, 40), 1); }, [](const World& x) { return press(x, C, {260, 50}); },
       kInsideALoop, DT::Go, Effect::Deliver, L},
      {"the close box while a list is open closes the list",
       [](World& x) { x.w.shown(L, listOf(A, 0, 40), 1); },
       [](const World& x) { return windowManager(x, ActionKind::Close, A); }, kNow, DT::Go, Effect::Close, L},
      {"the close box closes its own window", [](World&) {},
       [](const World& x) { return windowManager(x, ActionKind::Close, B); }, kNow, DT::Go, Effect::Close, B},
      {"Alt+F4 closes the window active then",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, false), 1); },
       [](const World& x) {
         HeldAction a = windowManager(x, ActionKind::Close, A);
         a.toActive = true;
         return a;
       },
       kNow, DT::Go, Effect::Close, D},
      {"a click on a window that a modal window earlier input opened blocks goes nowhere",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, true), 1); }, [](const World& x) { return press(x, B, {210, 50}); },
       kNow, DT::Go, Effect::Drop, 0},
      {"a click given while a modal window that earlier input opened was up, that window gone by its turn (a held "
       "key answered it), goes where it lands",
       [](World& x) {
         x.w.shown(D, dialogOf(A, 20, 20, true), 1);
         x.w.hidden(D, 2);
       },
       [](const World& x) {
         // D was the fifth front, so a count of 5 says that the click was given with D up. At turn
         // 3 D has been shown and hidden again, nothing blocks B, and {210, 50} lies in B alone.
         HeldAction a = press(x, B, {210, 50});
         a.seq = x.w.frontsSoFar();
         return a;
       },
       Turn{3, 2, false}, DT::Go, Effect::Deliver, B},
      {"one that a modal window come up after it was given blocks waits for that window",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, true), 2); }, [](const World& x) { return press(x, B, {210, 50}); },
       kNow, DT::WaitForModal, Effect::Drop, 0},
      {"a click on the modal window goes to it",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, true), 1); }, [](const World& x) { return press(x, A, {30, 30}); },
       kNow, DT::Go, Effect::Deliver, D},
      {"the window manager's close of a window a modal window blocks does nothing",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, true), 1); },
       [](const World& x) { return windowManager(x, ActionKind::Close, A); }, kNow, DT::Go, Effect::Drop, 0},
      {"the user's activation of a blocked window goes to the modal window, which keeps the keys",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, true), 1); },
       [](const World& x) { return windowManager(x, ActionKind::Activate, B); }, kNow, DT::Go, Effect::ActivateOnly, D},
      {"the user's activation of a window gone by its turn hands the activation back",
       [](World& x) { x.w.hidden(B, 1); },
       [](const World& x) {
         HeldAction a = windowManager(x, ActionKind::Activate, B);
         // windowManager() has found no showing of B any more and put 0 in `given`. The number 2
         // restores what the action carried while B was still up; the activation then falls to A,
         // which is still active.
         a.given = 2;  // B's showing as given
         return a;
       },
       kNow, DT::Go, Effect::ActivateOnly, A},
      {"the activation that is a click's own goes with the click",
       [](World&) {},
       [](const World& x) {
         HeldAction a = windowManager(x, ActionKind::Activate, B);
         a.withClick = true;
         return a;
       },
       kNow, DT::Go, Effect::Drop, 0},
      {"a window moved by the user while a modal window is up moves",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, true), 1); },
       [](const World& x) { return windowManager(x, ActionKind::Move, B); }, kNow, DT::Go, Effect::Deliver, B},
      {"a press on a disabled window only makes it active", [](World& x) { x.w.setEnabled(B, false); },
       [](const World& x) { return press(x, B, {210, 50}); }, kNow, DT::Go, Effect::ActivateOnly, B},
      {"a key to a disabled window goes nowhere", [](World& x) { x.w.setEnabled(A, false); },
       [](const World& x) { return key(x, A); }, kNow, DT::Go, Effect::Drop, 0},
      {"a release on a disabled window goes nowhere", [](World& x) { x.w.setEnabled(B, false); },
       [](const World& x) { return release(x, B, {210, 50}); }, kNow, DT::Go, Effect::Drop, 0},
      {"a press on a window's frame only makes it active", [](World&) {},
       [](const World& x) { return press(x, B, {210, 5}); }, kNow, DT::Go, Effect::ActivateOnly, B},
      {"a key to a window still opening waits until it is open",
       [](World& x) {
         x.w.setOpening(B, true);
         // B has to be the active window at turn 2, or the key would go to A, which is open, and
         // nothing would wait.
         x.w.fronted(x.life(B), 1, true, true, true);
       },
       [](const World& x) { return key(x, B); }, Turn{2, 0, false}, DT::Wait, Effect::Drop, 0},
      {"its close ends the opening", [](World& x) { x.w.setOpening(B, true); },
       [](const World& x) { return windowManager(x, ActionKind::Close, B); }, kNow, DT::Go, Effect::Close, B},
      {"inside a delivered action's own loop, a click for another window waits for it", [](World&) {},
       [](const World& x) { return press(x, B, {210, 50}); }, kInsideALoop, DT::Wait, Effect::Drop, 0},
      {"inside it, a click on the window that action opened goes",
       [](World& x) { x.w.shown(D, dialogOf(A, 400, 20, false), 1); },
       [](const World& x) { return press(x, D, {410, 50}); }, kInsideALoop, DT::Go, Effect::Deliver, D},
      {"inside it, a press that only makes a disabled window active goes",
       [](World& x) { x.w.setEnabled(B, false); }, [](const World& x) { return press(x, B, {210, 50}); }, kInsideALoop,
       DT::Go, Effect::ActivateOnly, B},
      {"inside it (a drag's own loop), the rest of a delivered press's gesture goes to its grab",
       [](World& x) { x.w.buttonsDown(x.life(A)); }, [](const World& x) { return release(x, A, {260, 50}); },
       kInsideALoop, DT::Go, Effect::Deliver, A},
      {"inside it, Alt+F4 waits as a key does (the window that action opens is the active one for it)",
       [](World&) {},
       [](const World& x) {
         // A is active, but the first action still runs and may open a window that Alt+F4 should
         // then mean. Closing A now could close the wrong one.
         HeldAction a = windowManager(x, ActionKind::Close, A);
         a.toActive = true;
         return a;
       },
       kInsideALoop, DT::Wait, Effect::Drop, 0},
      {"inside it, Alt+F4 closes the window that action opened",
       [](World& x) { x.w.shown(D, dialogOf(A, 400, 20, false), 1); },
       [](const World& x) {
         HeldAction a = windowManager(x, ActionKind::Close, A);
         a.toActive = true;
         return a;
       },
       kInsideALoop, DT::Go, Effect::Close, D},
      {"a release after a press that went nowhere goes nowhere", [](World& x) { x.w.buttonsDown(0); },
       [](const World& x) { return release(x, A, {30, 30}); }, kNow, DT::Go, Effect::Drop, 0},
      {"a sibling's request is carried out at its turn, under a modal window too",
       [](World& x) { x.w.shown(D, dialogOf(A, 20, 20, true), 1); },
       [](const World&) {
         HeldAction a;
         a.kind = ActionKind::Request;
         return a;
       },
       kNow, DT::Go, Effect::Run, 0},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.what);
    World x;
    c.happens(x);
    const Decision d = resolve(x.w, x.timing, c.action(x), c.turn);
    EXPECT_EQ(d.turn, c.expectedTurn);
    // For an action that waits, nothing is settled about effect and target; the Drop and 0 in
    // those rows are not compared.
    if (d.turn != DT::Go) continue;
    EXPECT_EQ(d.effect, c.expectedEffect);
    EXPECT_EQ(x.w.windowOf(d.target), c.expectedTarget);
  }
}

// A click lands at its place in the window as the window lay when its turn came: the window
// moved by the user after the click takes it where it was given (the move waits its turn).
TEST(HeldAction, APointersPlaceIsReadInTheWindowAsItLiesAtItsTurn) {
  World x;
  x.w.placed(B, at(500, 10));  // B lies elsewhere at the click's turn
  // The press at {510, 60} minus the corner of B's contents {500, 10} gives {10, 50}. Measured
  // from the frame, which begins at y = 0, y would be 60, and from B's first place at x = 200, x
  // would be 310.
  const Decision d = resolve(x.w, x.timing, press(x, B, {510, 60}), kNow);
  ASSERT_EQ(d.effect, Effect::Deliver);
  EXPECT_EQ(d.local.x, 10);
  EXPECT_EQ(d.local.y, 50);
}

// ---- the timing ------------------------------------------------------------------------------------

TEST(InputTiming, TheActivationAwaitedHoldsInputAMomentAtMost) {
  const struct {
    const char* what;
    std::function<void(World&)> then;
    bool waits;
  } cases[] = {
      {"until the window system reports it", [](World&) {}, true},
      {"not once it is active", [](World& x) { x.w.systemActivated(B); }, false},
      {"not once it has gone", [](World& x) { x.w.hidden(B, 1); }, false},
      {"not after the moment", [](World& x) { x.clock.now += InputTiming::kActivationMs; }, false},
      {"not after forget()", [](World& x) { x.timing.forget(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World x;
    // The wait is started before `then` runs, because every row except the first tests something
    // that ends it. At exactly kActivationMs the wait is already over.
    x.timing.awaitActivation(B);
    c.then(x);
    EXPECT_EQ(x.timing.activationAwaited(x.w), c.waits);
    // The key is for A, which is active and would take it at once. A wait can thus come from
    // nothing but the pending activation of B, which holds input for other windows too.
    const Decision d = resolve(x.w, x.timing, key(x, A), kNow);
    EXPECT_EQ(d.turn == DT::Wait, c.waits);
  }
}

TEST(InputTiming, TheWindowSystemsReportsOfWhatTheProgramAskedFor) {
  const struct {
    const char* what;
    WindowId reported;
    InputTiming::Ms after;
    bool programs;
  } cases[] = {
      {"the window asked for", B, 10, true},
      {"the window the focus passes through on its way (the one active as it was asked)", A, 10, true},
      {"another window: the user's", C, 10, false},
      {"the window asked for, reported too late to be the answer", B, InputTiming::kExpectedMs + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World x;
    x.timing.expectActivation(B, A);
    x.clock.now += c.after;
    EXPECT_EQ(x.timing.expected(c.reported), c.programs);
  }
  // expected() is more than a question: a match uses the expectation up. The second report of B is
  // therefore taken for the user's, and a caller must ask once per report.
  World x;
  x.timing.expectActivation(B, A);
  EXPECT_TRUE(x.timing.expected(B));
  EXPECT_FALSE(x.timing.expected(B)) << "a report is the program's once";
}

// A press given 450 ms after the double click is beyond the interval of 400 and counts as a new
// click. But if the double click took effect just 30 ms ago, the receiver would see three clicks
// in a row, so the press waits. After 400 + 20 + 10 = 430 ms it goes. One given 100 ms after is a
// real third click and is not held.
TEST(InputTiming, APressThatWouldBeTakenForAThirdClickWaits) {
  const int interval = 400;
  const struct {
    const char* what;
    InputTiming::Ms givenAfterDoubleClick;  // when the press was given, after the double click was
    Point at;
    InputTiming::Ms sinceItTookEffect;  // how long ago the double click took effect
    bool waits;
  } cases[] = {
      {"a press given after the interval, on the same spot, soon after the double click took effect", 450, {50, 50}, 30,
       true},
      {"the same once as long has passed", 450, {50, 50}, interval + interval / 20 + 10, false},
      {"a press elsewhere", 450, {200, 50}, 30, false},
      {"a third click as it was given", 100, {50, 50}, 30, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World x;
    x.timing.setDoubleClick(interval, 10);
    const InputTiming::Ms givenAt = 100;
    x.timing.doubleClickTookEffect(givenAt, {50, 50});
    x.clock.now += c.sinceItTookEffect;
    EXPECT_EQ(x.timing.thirdClickTooSoon(givenAt + c.givenAfterDoubleClick, c.at), c.waits);
    HeldAction p = press(x, A, c.at);
    p.heldAt = givenAt + c.givenAfterDoubleClick;
    EXPECT_EQ(resolve(x.w, x.timing, p, kNow).turn == DT::Wait, c.waits);
    if (c.waits) {
      // No event will end this wait, just the passing of time, so nextLook() has to name a moment
      // for asking again. Without it the press could stay held.
      EXPECT_TRUE(x.timing.nextLook().has_value());
    }
  }
}

TEST(InputTiming, TheClicksOwnActivation) {
  // The span is half open: a difference of kWithClickMs - 1 still makes the activation the click's
  // own, one of kWithClickMs does not.
  World x;
  EXPECT_TRUE(x.timing.withClick(1000, 1000 + InputTiming::kWithClickMs - 1));
  EXPECT_FALSE(x.timing.withClick(1000, 1000 + InputTiming::kWithClickMs));
}

}  // namespace
