#pragma once
// The locomotives a simulated station drives: one state per address (speed in the family's own
// units, step mode, direction, F0..F12, manual mode) and the collective stop. Each change is told
// to a listener (the simulator program prints it).
#include <QString>
#include <cstdint>
#include <functional>
#include <map>

namespace sim {

struct LocoState {
  int speed = 0;       // speed step (MX1, Zimo binary, XpressNet code, P50X slider position)
  int steps = 28;      // 14, 27, 28 or 128
  bool reverse = false;
  uint16_t functions = 0;  // bit i = Fi
  bool manual = false;
  bool operator==(const LocoState&) const = default;
};

class Locos {
 public:
  // The locomotive at an address (created at its starting state on first use).
  LocoState& at(int address) { return locos_[address]; }
  bool has(int address) const { return locos_.count(address) > 0; }
  // Replaces a locomotive's state; tells the listener when it changed.
  void set(int address, const LocoState& s);
  void setStopped(bool stopped);
  bool stopped() const { return stopped_; }
  // A line for the listener (commands that change no locomotive, such as main-track writes).
  void tell(const QString& line) const {
    if (onChange) onChange(line);
  }
  static QString describe(int address, const LocoState& s);

  std::function<void(const QString&)> onChange;

 private:
  std::map<int, LocoState> locos_;
  bool stopped_ = false;
};

inline void Locos::set(int address, const LocoState& s) {
  LocoState& cur = locos_[address];
  if (cur == s) return;
  cur = s;
  tell(describe(address, s));
}

inline void Locos::setStopped(bool stopped) {
  stopped_ = stopped;
  tell(stopped ? QStringLiteral("Nothalt") : QStringLiteral("Nothalt aufgehoben"));
}

inline QString Locos::describe(int address, const LocoState& s) {
  QString f;
  for (int i = 0; i <= 12; ++i)
    if (s.functions & (1u << i)) f += (f.isEmpty() ? "" : ",") + (i == 0 ? QStringLiteral("Licht") : "F" + QString::number(i));
  return QStringLiteral("Lok %1: Fahrstufe %2/%3 %4%5%6")
      .arg(address)
      .arg(s.speed)
      .arg(s.steps)
      .arg(s.reverse ? "rückwärts" : "vorwärts")
      .arg(f.isEmpty() ? QString() : " " + f)
      .arg(s.manual ? " MAN" : "");
}

}  // namespace sim
