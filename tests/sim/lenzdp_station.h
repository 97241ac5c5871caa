#pragma once
// Simulated Lenz decoder programmer: reply logic only. Command lines the program wrote go in,
// the device's answers come out.
#include <QByteArray>
#include <QList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>

#include "tests/sim/station_logic.h"

namespace velkor::sim {

class LenzDpStation : public CvMemory {
 public:
  enum class Mode {
    Normal,
    Silent,       // answers nothing
    SilentOnce,   // drops the first command, then normal
    ShortAnswer,  // "OK" CR: one byte short of what the program waits for
    Garbage,      // an answer of no known form
    WrongAnswer,  // "X1"
    NoAck,        // "X2"
    OverCurrent,  // "X3"
  };
  static std::optional<Mode> modeFromName(QStringView name);
  static const char* modeName(Mode mode);

  void setMode(Mode mode) { mode_ = mode; }
  Mode mode() const { return mode_; }

  // Every command line received, CR included.
  const QList<QByteArray>& requests() const { return requests_; }

  // The answer to one command; `programming` marks the answers to read and write commands.
  using Part = ReplyPart;
  QList<Part> receiveParts(const QByteArray& bytes);
  QByteArray receive(const QByteArray& bytes);  // all parts joined
  // Forgets a command received only in part (the link went away).
  void dropInput() { input_.clear(); }

 private:
  QByteArray handle(const QByteArray& line);

  Mode mode_ = Mode::Normal;
  QList<QByteArray> requests_;
  QByteArray input_;
  bool dropped_ = false;
};

}  // namespace velkor::sim
