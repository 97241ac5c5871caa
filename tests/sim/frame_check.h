#pragma once
// Judges every frame a simulated station receives: whole and well-formed for its family, or bad.
// A soak test runs the program against the simulator and expects no bad frame at all, so the
// rules are exactly what the program sends: its framing, lengths, check bytes and commands.
//
//   mx1text    text lines ending in CR ("Z", "QN", "RN", "L", "E", "AFN", "F", "SS", "SE",
//              "AWN", "MN", "REN", "RE", "Download"); after "Download" the boot loader's 21-byte
//              lines ("!", bank, address, 16 bytes, sum), ended by "." (three are sent)
//   zimobin    01 01, stuffed content (sequence, type 10 or 50, message, CRC-8), 17
//   p50x       "x" and a binary command of its fixed length, or "x" and a text command to CR
//   xpressnet  header (low half-byte: data bytes), data, XOR check byte; the LI-USB with FF FE
//              in front of every frame
//   lenzdp     "01", "0B" aaaa, "0A" aaaa vv, each ending in CR
//
// Bytes the program sends between frames are no frame and never bad: the CR of the MX1 text
// opening (and the second CR after "Download"), the end marks after the boot loader, and the CR
// the Intellibox status test writes before it asks again.
//
// A frame whose bytes are spread over more than kMaxFrameSpanMs is bad ("split"): the program
// writes every frame at once, except P50X commands, whose bytes go out 10 ms apart (a seven-byte
// command takes some 70 ms); one second leaves that pacing ample room on a loaded machine, while
// a frame held up by a wait elsewhere in the program (a message box, a nested exchange with its
// time-out of whole seconds) is caught.
//
// Reasons: split, garbage (bytes that begin no frame), incomplete (cut by the next frame's start),
// check, stuffing, length, unknown (no command of the family), prefix (LI-USB prefix missing, or
// there on another interface).
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace velkor::sim {

struct BadFrame {
  QByteArray family;
  QByteArray reason;
  QByteArray bytes;
  // "bad-frame <family> <reason> <hex bytes>"
  QByteArray line() const;
};

class FrameChecker {
 public:
  static constexpr qint64 kMaxFrameSpanMs = 1000;

  // The checker for a station of the simulator ("mx1text", "mx1bin", "li100", ...); nullptr for
  // a name it does not know.
  static std::unique_ptr<FrameChecker> forStation(const QString& station);
  virtual ~FrameChecker() = default;

  // Bytes the station received at `nowMs` (any steady clock); the bad frames they complete.
  QList<BadFrame> feed(const QByteArray& bytes, qint64 nowMs);
  // A frame begun but not ended for longer than kMaxFrameSpanMs is reported as split once (its
  // rest, should it still come, completes it without a second report).
  QList<BadFrame> expire(qint64 nowMs);
  // When expire() has something to report, if nothing arrives before.
  std::optional<qint64> expiresAt() const;
  // The device went away: a frame it was receiving is lost, not judged.
  void dropPartial();

  int good() const { return good_; }
  int bad() const { return bad_; }
  const QByteArray& family() const { return family_; }

 protected:
  explicit FrameChecker(QByteArray family) : family_(std::move(family)) {}

  struct Step {
    enum Kind { NeedMore, Between, Frame, Garbage } kind = NeedMore;
    int length = 0;
    QByteArray reason;  // Frame: empty when good
  };
  static Step needMore() { return {}; }
  static Step between(int n) { return {Step::Between, n, {}}; }
  static Step garbage(int n) { return {Step::Garbage, n, {}}; }
  static Step frame(int n, QByteArray reason = {}) { return {Step::Frame, n, std::move(reason)}; }
  // What the front of `buf` (never empty) is. A family may change its own state only when it
  // returns something other than NeedMore: the bytes are then taken.
  virtual Step scan(const QByteArray& buf) = 0;

 private:
  void report(QList<BadFrame>& out, const QByteArray& reason, const QByteArray& bytes);
  void flushGarbage(QList<BadFrame>& out);

  QByteArray family_;
  QByteArray buf_;
  QList<qint64> times_;  // arrival of each byte of buf_
  int reported_ = 0;     // bytes at the front of buf_ already reported as a split frame
  QByteArray garbage_;
  int good_ = 0;
  int bad_ = 0;
};

}  // namespace velkor::sim
