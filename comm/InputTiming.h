#pragma once
// The timing of held input, without Qt, on one clock: held input comes through faster than it was
// given, so where the window system or a widget goes by the clock, the gate waits as long as the
// user did.
//
// - The activation awaited: a window an action made active takes a moment to become so in the
//   window system, and the user's next action came after it had: held input waits until the window
//   system reports it active, a moment at most.
// - The activations the program asked for: the window system reports them as it does the user's;
//   they are the program's (and so is one it passes through on the way, the window that had been
//   active, reported just before the one asked for).
// - The third click: a text field takes a press soon after a double click on the same spot for a
//   third click, by the clock. A press given later than that after the double click waits until as
//   long has passed since the double click took effect.
// - The click's own activation: the window manager makes a clicked window active just before the
//   press reaches it; an activation reported that shortly before a press on the same window is
//   the click's own, and goes where the click goes at its turn.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "comm/WindowOrder.h"

namespace velkor::gate {

class InputTiming {
 public:
  using Ms = std::int64_t;
  static constexpr Ms kActivationMs = 500;  // the moment a window takes to become active
  static constexpr Ms kExpectedMs = 3000;   // the longest the window system takes to report one asked for
  static constexpr Ms kWithClickMs = 20;    // an activation this shortly before a press is the click's own

  // `clock`: monotonic milliseconds.
  explicit InputTiming(std::function<Ms()> clock);
  Ms now() const { return clock_(); }

  // The double-click interval and the distance within which a press is on the same spot (the
  // window system's settings).
  void setDoubleClick(Ms intervalMs, int nearPx);

  // ---- the activation awaited ----
  // Held input given from now on waits until `w` is reported active, a moment at most.
  void awaitActivation(WindowId w);
  // Whether held input waits for the awaited activation now: not once `w` is the active window or
  // has gone, nor after the moment.
  bool activationAwaited(const WindowOrder& windows);

  // ---- the activations the program asked for ----
  // The program asked the window system to make `w` active while `from` was (0: none).
  void expectActivation(WindowId w, WindowId from);
  // Whether the window system's report of `w` active is the program's doing (it is forgotten then).
  bool expected(WindowId w);

  // ---- the third click ----
  // A double click given at `givenAt` at `at` has just taken effect.
  void doubleClickTookEffect(Ms givenAt, Point at);
  // Whether a press given at `givenAt` at `at` (not a double click's second) waits, lest the field
  // take it for a third click that it was not.
  bool thirdClickTooSoon(Ms givenAt, Point at);

  // ---- the click's own activation ----
  bool withClick(Ms activationHeldAt, Ms pressHeldAt) const;

  // When something that waits by the clock may go (nullopt: nothing does).
  std::optional<Ms> nextLook() const;
  void forget();

 private:
  Ms thirdClickSpan() const;
  struct Expected {
    WindowId window = 0, from = 0;
    Ms since = 0;
  };
  struct DoubleClick {
    Ms givenAt = 0;
    Point at;
    Ms tookEffectAt = 0;
  };
  std::function<Ms()> clock_;
  Ms doubleClickMs_ = 400;
  int nearPx_ = 10;
  WindowId awaited_ = 0;
  Ms awaitedSince_ = 0;
  std::vector<Expected> expected_;
  std::deque<DoubleClick> doubleClicks_;
  std::optional<Ms> thirdClickLook_;
};

}  // namespace velkor::gate
