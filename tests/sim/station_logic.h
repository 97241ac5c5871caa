#pragma once
// What the reply logic of every simulated station family shares: the decoder, the parts an
// answer comes in, and the table of mode names the framework selects modes by.
#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QStringView>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "tests/sim/decoder_model.h"

namespace velkor::sim {

// The decoder on the programming track (the shared model); cv()/setCv() reach its memory raw.
class CvMemory {
 public:
  ::sim::Decoder decoder;
  uint8_t cv(int n) const { return decoder.cv(n); }
  void setCv(int n, uint8_t v) { decoder.setCv(n, v); }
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
