#include "tests/sim/ScriptedStation.h"

#include <algorithm>

namespace sim {

ScriptedStation::ScriptedStation(std::shared_ptr<Station> inner) : inner_(std::move(inner)) {
  inner_->setSink([this](const QByteArray& bytes, int delayMs) { send(bytes, delayMs); });
}

ScriptedStation::~ScriptedStation() { inner_->setSink({}); }

void ScriptedStation::send(const QByteArray& said, int stationDelayMs) {
  ReplyPlan plan = script ? script(int(sent_.size())) : ReplyPlan{};
  plan.before.prepend(restsBefore_.take(int(sent_.size())));
  const QList<int> restsOf = restOrigins_.take(int(sent_.size()));
  const pump::Ms now = pump::now();
  Sent s{now, said, -1};
  if (plan.vanishMs >= 0 && vanish) vanish(plan.vanishMs, plan.backMs);
  int delay = plan.delayMs >= 0 ? plan.delayMs : stationDelayMs;
  if (inOrder) delay = int(std::max<pump::Ms>(delay, quietFrom_ - now));
  // Rests held for this reply end with its first bytes (or, where it never comes, with its time).
  for (int origin : restsOf) sent_[origin].lastByteAt = now + delay;
  if (plan.silent) {
    if (!plan.before.isEmpty()) reply(plan.before, delay);
    if (!plan.before.isEmpty()) quietFrom_ = std::max(quietFrom_, now + delay);
    sent_.append(s);
    return;
  }
  const QByteArray out = plan.replace.isEmpty() ? said : plan.replace;
  QByteArray tail;
  for (int i = 0; i < plan.repeats; ++i) tail += out;
  tail += plan.after;
  const bool cut = plan.cut > 0 && plan.cut < out.size();
  s.firstByteAt = now + delay;
  if (!cut) {
    reply(plan.before + out + tail, delay);
    s.lastByteAt = now + delay;
  } else {
    reply(plan.before + out.first(plan.cut), delay);
    s.lastByteAt = now + delay;
    if (plan.restWithReply >= 0) {
      restsBefore_[plan.restWithReply] += plan.inside + out.sliced(plan.cut) + tail;
      restOrigins_[plan.restWithReply].append(int(sent_.size()));
    } else if (!plan.restLost) {
      reply(plan.inside + out.sliced(plan.cut) + tail, delay + plan.gapMs);
      s.lastByteAt = now + delay + plan.gapMs;
    }
  }
  quietFrom_ = std::max(quietFrom_, s.lastByteAt);
  sent_.append(s);
}

}  // namespace sim
