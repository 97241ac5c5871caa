#pragma once
// A simulated station whose every reply goes out as a script says: at once or late, cut in two
// with a gap (its rest perhaps never coming), repeated, replaced, or not at all, with stray bytes
// before, inside or after it. The station behind it decides what each reply says; the script only
// how it reaches the line. Tests that look for a wrong value or a refused reply under a schedule of
// such faults put it between the port and a family's station.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <functional>
#include <memory>

#include "platform/pump.h"
#include "tests/sim/SimStation.h"

namespace sim {

// How one reply reaches the line.
struct ReplyPlan {
  int delayMs = -1;      // after its request; -1: when the station sends it
  bool silent = false;   // never sent
  QByteArray replace;    // sent in place of the station's reply (empty: the reply itself)
  int cut = 0;           // 1 .. size-1: the first `cut` bytes, then the rest `gapMs` later
  int gapMs = 0;
  bool restLost = false;  // the rest of a cut reply never comes
  int restWithReply = -1;  // >= 0: the rest comes right before that reply (counted as the script)
  int repeats = 0;        // the reply again, right after itself
  QByteArray before, inside, after;  // stray bytes before it, at its cut, after it
  int vanishMs = -1;  // >= 0: the device goes away this long after the request (vanish below)
  int backMs = 0;     // and is back this long after that
};

class ScriptedStation : public Station {
 public:
  explicit ScriptedStation(std::shared_ptr<Station> inner);
  ~ScriptedStation() override;

  // The plan of each reply the station sends, counted from 0 (default: as the station sends it).
  std::function<ReplyPlan(int reply)> script;
  // What makes the device go away `inMs` from now and come back `forMs` later (PtyLink::vanish);
  // a plan's vanishMs does nothing without it.
  std::function<void(int inMs, int forMs)> vanish;
  // Replies go out one after the other, as a station talks: none begins before the last byte of the
  // one before (a rest that never comes holds nothing up). Else each keeps its own time, and a late
  // reply's bytes may come among a later one's.
  bool inOrder = false;

  // What went out: per reply, when its request came, what the station said and when the plan put
  // its last byte on the line (-1: a rest that never comes, or a reply never sent).
  struct Sent {
    pump::Ms requestAt = 0;
    QByteArray said;
    pump::Ms lastByteAt = -1;
    pump::Ms firstByteAt = -1;  // when its first byte is on the line (-1: never sent)
  };
  const QList<Sent>& sent() const { return sent_; }
  // Rests held back for replies still to come never come (a test's script ends).
  void dropHeldRests() {
    restsBefore_.clear();
    restOrigins_.clear();
  }
  // When the last byte of every plan made so far is on the line (a lost rest not counted).
  pump::Ms quietFrom() const { return quietFrom_; }
  // A rest of a reply, or a stray byte, is still to come at `t`.
  bool pendingAt(pump::Ms t) const { return quietFrom_ > t; }

  // What the program wrote, piece by piece, and when: a breach's schedule shows it with the replies.
  struct Heard {
    pump::Ms at = 0;
    QByteArray bytes;
  };
  const QList<Heard>& heard() const { return heard_; }

  void receive(const QByteArray& bytes) override {
    heard_.append({pump::now(), bytes});
    inner_->receive(bytes);
  }
  void dropInput() override { inner_->dropInput(); }
  QStringList modes() const override { return inner_->modes(); }
  bool setOption(const QString& name, const QString& value) override { return inner_->setOption(name, value); }
  ::sim::AccessoryOutputs* accessories() override { return inner_->accessories(); }
  ::sim::Locos* drivenLocos() override { return inner_->drivenLocos(); }
  Decoder* decoderModel() override { return inner_->decoderModel(); }
  Station& inner() { return *inner_; }

 private:
  void send(const QByteArray& bytes, int delayMs);

  std::shared_ptr<Station> inner_;
  QList<Sent> sent_;
  QList<Heard> heard_;
  QMap<int, QByteArray> restsBefore_;  // rests that come right before a later reply
  QMap<int, QList<int>> restOrigins_;  // and the replies they belong to
  pump::Ms quietFrom_ = 0;
};

}  // namespace sim
