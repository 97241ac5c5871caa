#include "comm/InputTiming.h"

#include <algorithm>
#include <cstdlib>

namespace velkor::gate {

InputTiming::InputTiming(std::function<Ms()> clock) : clock_(std::move(clock)) {}

void InputTiming::setDoubleClick(Ms intervalMs, int nearPx) {
  doubleClickMs_ = intervalMs;
  nearPx_ = nearPx;
}

void InputTiming::awaitActivation(WindowId w) {
  awaited_ = w;
  awaitedSince_ = now();
}

bool InputTiming::activationAwaited(const WindowOrder& windows) {
  if (!awaited_) return false;
  if (windows.systemActive() == awaited_ || !windows.lifeOf(awaited_) || now() - awaitedSince_ >= kActivationMs) {
    awaited_ = 0;
    return false;
  }
  return true;
}

void InputTiming::expectActivation(WindowId w, WindowId from) {
  for (Expected& e : expected_)
    if (e.window == w) {
      e.from = from;
      e.since = now();
      return;
    }
  expected_.push_back({w, from, now()});
}

bool InputTiming::expected(WindowId w) {
  const Ms t = now();
  expected_.erase(std::remove_if(expected_.begin(), expected_.end(), [t](const Expected& e) { return t - e.since > kExpectedMs; }),
                  expected_.end());
  for (auto it = expected_.begin(); it != expected_.end(); ++it)
    if (it->window == w) {
      expected_.erase(it);
      return true;
    }
  // The window the focus passes through on the way to one asked for (the one a closing menu gives
  // it back to, reported just before the dialog that the menu's command opened).
  return std::any_of(expected_.begin(), expected_.end(), [w](const Expected& e) { return e.from == w; });
}

InputTiming::Ms InputTiming::thirdClickSpan() const {
  // The field's own timer may come up to 5% late (a coarse timer): ours comes after it.
  return doubleClickMs_ + doubleClickMs_ / 20 + 10;
}

void InputTiming::doubleClickTookEffect(Ms givenAt, Point at) {
  const Ms t = now();
  while (!doubleClicks_.empty() && t - doubleClicks_.front().tookEffectAt >= thirdClickSpan()) doubleClicks_.pop_front();
  doubleClicks_.push_back({givenAt, at, t});
}

bool InputTiming::thirdClickTooSoon(Ms givenAt, Point at) {
  const auto near = [&](const DoubleClick& d) { return std::abs(at.x - d.at.x) + std::abs(at.y - d.at.y) < nearPx_; };
  const auto it = std::find_if(doubleClicks_.rbegin(), doubleClicks_.rend(), near);
  if (it == doubleClicks_.rend()) return false;
  if (givenAt - it->givenAt < doubleClickMs_) return false;  // a third click as it was given
  const Ms until = it->tookEffectAt + thirdClickSpan();
  if (now() >= until) return false;
  thirdClickLook_ = until;
  return true;
}

bool InputTiming::withClick(Ms activationHeldAt, Ms pressHeldAt) const {
  return pressHeldAt - activationHeldAt < kWithClickMs;
}

std::optional<InputTiming::Ms> InputTiming::nextLook() const {
  std::optional<Ms> at;
  if (awaited_) at = awaitedSince_ + kActivationMs;
  if (thirdClickLook_ && *thirdClickLook_ > now() && (!at || *thirdClickLook_ < *at)) at = thirdClickLook_;
  return at;
}

void InputTiming::forget() {
  awaited_ = 0;
  expected_.clear();
  doubleClicks_.clear();
  thirdClickLook_.reset();
}

}  // namespace velkor::gate
