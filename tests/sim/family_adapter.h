#pragma once
// Puts the reply logic of a station family (tests/sim/<family>_station.h) behind the simulator
// framework: the framework's mode names select the logic's modes, and each answer goes out after
// the station's reply time (a programming answer after its programming time).
#include <QStringList>

#include "tests/sim/SimStation.h"

namespace sim {

template <class Logic>
class FamilyAdapter : public Station {
 public:
  template <class... Args>
  explicit FamilyAdapter(Args&&... args) : logic(std::forward<Args>(args)...) {}

  void receive(const QByteArray& bytes) override {
    if (auto m = Logic::modeFromName(mode_)) logic.setMode(*m);
    for (const auto& part : logic.receiveParts(bytes))
      reply(part.bytes, (part.programming ? progDelayMs : replyDelayMs) + part.laterMs);
  }
  void dropInput() override { logic.dropInput(); }
  ::sim::AccessoryOutputs* accessories() override {
    if constexpr (requires { logic.accessories; })
      return &logic.accessories;
    else
      return nullptr;
  }
  Decoder* decoderModel() override { return &logic.decoder; }
  QStringList modes() const override {
    QStringList names;
    for (int i = 0;; ++i) {
      const char* name = Logic::modeName(static_cast<typename Logic::Mode>(i));
      if (!*name) break;
      names << QString::fromLatin1(name);
    }
    return names;
  }

  Logic logic;
};

}  // namespace sim
