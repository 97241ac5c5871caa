/*
 * Keeps a record of window showings and of their comings to the front, and works out from it which
 * showing an action would have reached at its turn. Each showing is a life with the places of its
 * opening and closing; a window points to its current and its last one. shown, hidden and fronted
 * write the record, with the fronts sorted by place, and activeAt, landingAt and below search it.
 * Their answers therefore depend on places, not on the moment of the call, except that a showing
 * no longer up by then yields 0.
 */
#include "comm/WindowOrder.h"

#include <algorithm>
#include <set>
#include <utility>

namespace velkor::gate {

const WindowOrder::Life* WindowOrder::life(LifeId id) const {
  const auto it = lives_.find(id);
  return it == lives_.end() ? nullptr : &it->second;
}

const WindowOrder::Window* WindowOrder::window(WindowId id) const {
  const auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : &it->second;
}

const WindowFacts* WindowOrder::factsOf(WindowId w) const {
  const Window* win = window(w);
  const Life* l = win ? life(win->last) : nullptr;
  return l ? &l->facts : nullptr;
}

// Refuses a window that is already up, so a window never has two open showings. `last` outlives
// the showing, which lets factsOf answer for a window that has gone.
LifeId WindowOrder::begin(WindowId w, const WindowFacts& facts, Place at) {
  Window& win = windows_[w];
  if (win.current) return 0;
  const LifeId id = nextLife_++;
  lives_[id] = Life{w, facts, at, kOpen};
  win.current = win.last = id;
  return id;
}

LifeId WindowOrder::shown(WindowId w, const WindowFacts& facts, Place at, bool* becomesActive) {
  if (becomesActive) *becomesActive = false;
  if (const Window* win = window(w); win && win->current) return win->current;
  // Blocked by the modal window up before it comes up (a modal one is not blocked by itself).
  const WindowId modalUp = modal();
  const LifeId id = begin(w, facts, at);
  // Needs the showing begun above: belongsTo reads the window's parent from the facts stored
  // there.
  const bool underModal = !facts.popup && !facts.modal && modalUp && !belongsTo(w, modalUp);
  const bool activates = facts.activates && !facts.popup && !underModal;
  // A popup gets a front too, with `activates` false: activeAt passes it over, while landingAt can
  // still choose it.
  fronted(id, at, activates, !underModal);
  if (becomesActive) *becomesActive = activates;
  return id;
}

LifeId WindowOrder::upAlready(WindowId w, const WindowFacts& facts) {
  if (const Window* win = window(w); win && win->current) return win->current;
  // Place 0 puts it before every held action. No front is noted, so below has a second search for
  // such windows.
  return begin(w, facts, 0);
}

void WindowOrder::hidden(WindowId w, Place at) {
  const auto it = windows_.find(w);
  if (it == windows_.end() || !it->second.current) return;
  lives_[it->second.current].closedAt = at;
  it->second.current = 0;
}

void WindowOrder::fronted(LifeId id, Place at, bool activates, bool raises, bool byUser) {
  if (!life(id)) return;
  // Inserts behind fronts of the same place: with places 2, 5, 5, a new 5 goes last and a 3 goes
  // between 2 and 5. `seq` still tells the order in which they happened.
  const auto pos = std::upper_bound(fronts_.begin(), fronts_.end(), at, [](Place p, const Front& f) { return p < f.place; });
  fronts_.insert(pos, Front{id, at, ++seq_, activates, raises, byUser});
}

void WindowOrder::placed(WindowId w, const Geometry& g) {
  const auto it = windows_.find(w);
  if (it == windows_.end() || !it->second.current) return;
  lives_[it->second.current].facts.geometry = g;
}

void WindowOrder::setEnabled(WindowId w, bool enabled) { windows_[w].enabled = enabled; }
void WindowOrder::setMinimized(WindowId w, bool minimized) { windows_[w].minimized = minimized; }
void WindowOrder::setOwnWork(WindowId w) { windows_[w].ownWork = true; }
void WindowOrder::setOpening(WindowId w, bool opening) { windows_[w].opening = opening; }

void WindowOrder::buttonsDown(LifeId id) {
  gestureOpen_ = true;
  gestureTo_ = id;
}

void WindowOrder::buttonsUp() {
  gestureOpen_ = false;
  gestureTo_ = 0;
}

void WindowOrder::keepStackingOnly() {
  std::vector<Front> kept;
  std::set<LifeId> seen;
  // Runs from the newest front, so the first one met for a showing is its last: A, B, A becomes B,
  // A once turned round again.
  for (auto it = fronts_.rbegin(); it != fronts_.rend(); ++it) {
    const Life* l = life(it->life);
    if (!seen.insert(it->life).second || !l || l->closedAt != kOpen) continue;
    kept.push_back(*it);
  }
  fronts_.assign(kept.rbegin(), kept.rend());
  // Showings that are gone and no front names any more are of no use.
  for (auto it = lives_.begin(); it != lives_.end();) {
    const Window* win = window(it->second.window);
    // A window's last showing stays even when closed, because chains of belongsTo may still lead
    // through it.
    const bool current = win && (win->current == it->first || win->last == it->first);
    if (it->second.closedAt != kOpen && !seen.count(it->first) && !current) it = lives_.erase(it);
    else ++it;
  }
}

// nextLife_ runs on, so an id kept from before names no later showing by mistake.
void WindowOrder::forget() {
  lives_.clear();
  windows_.clear();
  fronts_.clear();
  seq_ = 0;
  systemActive_ = 0;
  buttonsUp();
}

LifeId WindowOrder::lifeOf(WindowId w) const {
  const Window* win = window(w);
  return win ? win->current : 0;
}

WindowId WindowOrder::windowOf(LifeId id) const {
  const Life* l = life(id);
  return l ? l->window : 0;
}

// A minimized window is not up, yet not gone either: activeAt stops at it with 0 instead of going
// on to an older window.
bool WindowOrder::up(LifeId id) const {
  const Life* l = life(id);
  if (!l || l->closedAt != kOpen) return false;
  const Window* win = window(l->window);
  return win && win->current == id && !win->minimized;
}

// An unknown showing counts as gone. One closed at place 4 is gone for action 5 but not for action
// 4; an open one never is, as kOpen is the highest place.
bool WindowOrder::goneBefore(LifeId id, Place order) const {
  const Life* l = life(id);
  return !l || l->closedAt < order;
}

Place WindowOrder::shownAt(LifeId id) const {
  const Life* l = life(id);
  return l ? l->shownAt : 0;
}

Geometry WindowOrder::geometryOf(LifeId id) const {
  const Life* l = life(id);
  return l ? l->facts.geometry : Geometry{};
}

bool WindowOrder::frontedByProgram(LifeId id, std::uint64_t since) const {
  const Front* last = nullptr;
  // Compares `seq`, since the list is sorted by place and its last entry need not be the latest to
  // happen.
  for (const Front& f : fronts_)
    if (f.life == id && f.activates && (!last || f.seq > last->seq)) last = &f;
  return last && !last->byUser && last->seq > since;
}

bool WindowOrder::covers(LifeId id, Point at) const { return geometryOf(id).frame.contains(at); }

// With A fronted at 1 and B at 3, action 5 goes to A if B closed at 4. If B closed at 6, the
// result is 0, not A.
LifeId WindowOrder::activeAt(Place order, LifeId given) const {
  for (auto it = fronts_.rbegin(); it != fronts_.rend(); ++it) {
    if (!it->activates || it->place >= order || goneBefore(it->life, order)) continue;
    return up(it->life) ? it->life : 0;
  }
  return !goneBefore(given, order) && up(given) ? given : 0;
}

LifeId WindowOrder::landingAt(Place order, LifeId given, Point at, std::uint64_t seq, Place givenRaisedAt) const {
  // When a window last came to the front before the action's turn: (place, as it happened).
  // A window the user made active was raised at once, as it was given: the action still went to
  // `given`, which lay over it there, unless `given` was raised only by a later action that went
  // elsewhere at its turn. Such a raise puts it over `given` no more than it did then.
  const auto overGiven = [&](const Front& f) { return !f.byUser || f.place < givenRaisedAt; };
  // For a rival window (`covering`), user raises that do not count over `given` are left out; for
  // `given` itself all count.
  const auto lastFront = [&](LifeId id, bool covering) {
    std::pair<Place, std::uint64_t> last{0, 0};
    for (const Front& f : fronts_)
      if (f.life == id && f.place < order && (!covering || overGiven(f))) last = std::max(last, std::pair{f.place, f.seq});
    return last;
  };
  LifeId top = 0;
  std::pair<Place, std::uint64_t> topFront{0, 0};
  if (!goneBefore(given, order)) {
    top = given;
    topFront = lastFront(given, false);
  }
  for (const Front& f : fronts_) {
    // Fronts up to `seq` were noted before the action was given, so `given` already reflects them.
    if (!f.raises || f.seq <= seq || f.place >= order || f.life == top || goneBefore(f.life, order) || !covers(f.life, at))
      continue;
    if (!overGiven(f)) continue;
    const auto front = lastFront(f.life, true);
    // Say `given` was last fronted at (0, 3) and a dialog at (5, 5): action 6 lands on the dialog.
    // Had the program raised `given` again at (5, 6), it would keep the action.
    if (!top || front > topFront) {
      top = f.life;
      topFront = front;
    }
  }
  if (top) return up(top) ? top : 0;
  return below(order, given, at);  // the window it was given to went before its turn
}

LifeId WindowOrder::below(Place order, LifeId except, Point at) const {
  for (auto it = fronts_.rbegin(); it != fronts_.rend(); ++it) {
    if (it->place >= order || it->life == except || goneBefore(it->life, order) || !covers(it->life, at)) continue;
    return up(it->life) ? it->life : 0;
  }
  // A window up since before anything noted came to no front: the topmost such there.
  for (auto it = lives_.rbegin(); it != lives_.rend(); ++it)
    if (it->first != except && up(it->first) && it->second.shownAt < order && covers(it->first, at)) return it->first;
  return 0;
}

WindowId WindowOrder::modal() const {
  // Ids grow with each showing, so the reverse walk meets the latest first.
  for (auto it = lives_.rbegin(); it != lives_.rend(); ++it)
    if (it->second.facts.modal && up(it->first)) return it->second.window;
  return 0;
}

WindowId WindowOrder::popup() const {
  for (auto it = lives_.rbegin(); it != lives_.rend(); ++it)
    if (it->second.facts.popup && up(it->first)) return it->second.window;
  return 0;
}

bool WindowOrder::isPopup(WindowId w) const {
  const WindowFacts* f = factsOf(w);
  return f && f->popup;
}

bool WindowOrder::belongsTo(WindowId w, WindowId owner) const {
  // The depth limit ends the walk should the owners form a circle.
  for (int depth = 0; w && depth < 64; ++depth) {
    if (w == owner) return true;
    const WindowFacts* f = factsOf(w);
    w = f ? f->belongsTo : 0;
  }
  return false;
}

bool WindowOrder::blocked(WindowId w) const {
  const WindowId m = modal();
  return m && !belongsTo(w, m);
}

WindowId WindowOrder::anchorOf(WindowId w) const {
  for (int depth = 0; depth < 64; ++depth) {
    const WindowFacts* f = factsOf(w);
    // Climbs through popups only: a submenu leads to its menu's window, but a dialog is its own
    // anchor.
    if (!f || !f->popup || !f->belongsTo) return w;
    w = f->belongsTo;
  }
  return w;
}

bool WindowOrder::enabled(WindowId w) const {
  const Window* win = window(w);
  // A window without a record counts as enabled, whereas ownWork and opening answer false for it.
  return !win || win->enabled;
}

bool WindowOrder::ownWork(WindowId w) const {
  const Window* win = window(w);
  return win && win->ownWork;
}

bool WindowOrder::opening(WindowId w) const {
  const Window* win = window(w);
  return win && win->opening;
}

}  // namespace velkor::gate
