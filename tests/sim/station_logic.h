#pragma once
// What the reply logic of every simulated station family shares: the decoder's CVs, the parts an
// answer comes in, and the table of mode names the framework selects modes by.
#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QStringView>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velkor::sim {

// The CVs 1..1024 of the decoder on the track.
class CvMemory {
 public:
  uint8_t cv(int n) const { return cvs_.at(size_t(n - 1)); }
  void setCv(int n, uint8_t v) { cvs_.at(size_t(n - 1)) = v; }

 private:
  std::array<uint8_t, 1024> cvs_{};
};

// One part of an answer; `programming` marks the part that comes once the decoder was
// programmed (a transport may hold it back for the programming time).
struct ReplyPart {
  QByteArray bytes;
  bool programming = false;
  int laterMs = 0;  // further time before this part (an answer that comes in pieces)
};

inline QByteArray joinParts(const QList<ReplyPart>& parts) {
  QByteArray out;
  for (const ReplyPart& p : parts) out.append(p.bytes);
  return out;
}

template <class Mode>
struct ModeName {
  Mode mode;
  const char* name;
};

template <class Mode, size_t N>
std::optional<Mode> modeFromName(const ModeName<Mode> (&names)[N], QStringView name) {
  for (const ModeName<Mode>& m : names)
    if (name == QLatin1String(m.name)) return m.mode;
  return std::nullopt;
}

template <class Mode, size_t N>
const char* modeName(const ModeName<Mode> (&names)[N], Mode mode) {
  for (const ModeName<Mode>& m : names)
    if (m.mode == mode) return m.name;
  return "";
}

}  // namespace velkor::sim
