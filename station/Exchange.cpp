#include "station/Exchange.h"

#include <QByteArray>
#include <deque>

namespace velkor::exchange {

namespace {

struct Job {
  QPointer<QObject> owner;
  bool hadOwner = false;
  QByteArray key;
  std::function<void()> work;
};

int depth = 0;
bool draining = false;
std::deque<Job>& jobs() {
  static std::deque<Job> q;
  return q;
}

// Runs the queued jobs while the link is free. Only the outermost release drains, so a job that
// ends its own Hold does not start the next job inside itself.
void drain() {
  if (draining) return;
  draining = true;
  while (depth == 0 && !jobs().empty()) {
    Job job = std::move(jobs().front());
    jobs().pop_front();
    if (job.hadOwner && !job.owner) continue;
    Hold hold;
    job.work();
  }
  draining = false;
}

}  // namespace

bool busy() { return depth > 0; }

Hold::Hold() { ++depth; }

Hold::~Hold() {
  if (depth > 0) --depth;
  if (depth == 0) drain();
}

bool run(QObject* owner, std::function<void()> work, const char* key) {
  if (!work) return false;
  if (depth == 0 && jobs().empty()) {
    Hold hold;
    work();
    return true;
  }
  const QByteArray k = key ? QByteArray(key) : QByteArray();
  if (depth == 0 && !draining) {  // leftovers of a job whose owner vanished: keep the order
    jobs().push_back({owner, owner != nullptr, k, std::move(work)});
    drain();
    return false;
  }
  if (!k.isEmpty()) {
    for (Job& j : jobs()) {
      if (j.owner == owner && j.hadOwner == (owner != nullptr) && j.key == k) {
        j.work = std::move(work);
        return false;
      }
    }
  }
  jobs().push_back({owner, owner != nullptr, k, std::move(work)});
  return false;
}

void drop(QObject* owner) {
  if (!owner) return;
  auto& q = jobs();
  for (auto it = q.begin(); it != q.end();) it = it->owner == owner ? q.erase(it) : it + 1;
}

int queued() { return int(jobs().size()); }

void reset() {
  jobs().clear();
  depth = 0;
  draining = false;
}

}  // namespace velkor::exchange
