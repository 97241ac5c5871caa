#pragma once
// Simulated command stations for the tests. A station only turns the bytes the program writes
// into reply bytes (with a delay); a transport puts it on a port: FakePort/SimLink in-process on
// the virtual clock, or the velkor_simstation program on a pseudo-terminal.
//
// Adding a family: one file tests/sim/<family>_sim.cpp with a Station subclass and
//   VELKOR_SIM_STATION("<name>", <Class>)
// added to the velkor_sim object library (target_sources(velkor_sim PRIVATE ...)).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "tests/sim/accessory_state.h"

namespace sim {
class Locos;

class Decoder;

// Failure modes every family may offer, selected by name (tests, --mode of the program).
namespace mode {
inline const QString Normal = "normal";      // answers as a healthy station
inline const QString Silent = "silent";      // never answers
inline const QString SilentOnce = "silentonce";  // drops the first request, then normal
inline const QString Busy = "busy";          // reports busy / an error status forever
inline const QString BusyOnce = "busyonce";  // busy once, then normal
inline const QString WrongCrc = "wrongcrc";  // frames with a bad check byte
inline const QString Short = "short";        // answers only part of each reply
inline const QString Garbage = "garbage";    // answers bytes that are not the protocol
}  // namespace mode

class Station {
 public:
  virtual ~Station() = default;
  // Bytes the program wrote.
  virtual void receive(const QByteArray& bytes) = 0;
  // The link to the station went away: a command it was receiving is lost, so what the program
  // sends once it is back is read from its first byte.
  virtual void dropInput() {}
  // Mode names this station understands (Normal always).
  virtual QStringList modes() const = 0;
  bool setMode(const QString& name);
  // A setting of the station's reply layout, by name (--option of the program); false for a name
  // or value the station does not know.
  virtual bool setOption(const QString& name, const QString& value) {
    (void)name;
    (void)value;
    return false;
  }
  // What the station keeps for a test to compare (the MX1's firmware image); empty for most.
  virtual QByteArray report() const { return {}; }
  // The accessory decoders the station switches; nullptr for a station without them.
  virtual ::sim::AccessoryOutputs* accessories() { return nullptr; }
  // The locomotives the station drives (nullptr for a station without them).
  virtual ::sim::Locos* drivenLocos() { return nullptr; }
  // The decoder on the programming track (tests/sim/decoder_model.h); nullptr when the station
  // has none.
  virtual Decoder* decoderModel() { return nullptr; }
  QString currentMode() const { return mode_; }

  using Sink = std::function<void(const QByteArray& bytes, int delayMs)>;
  void setSink(Sink sink) { sink_ = std::move(sink); }

  int replyDelayMs = 20;  // an ordinary answer
  int progDelayMs = 300;  // an answer that comes once the decoder was programmed
  // A line that passes each answer on in two pieces: its first `splitAfter` bytes when the
  // station sends it, the rest `splitGapMs` later (0: whole).
  int splitAfter = 0;
  int splitGapMs = 0;

 protected:
  // Sends reply bytes after `delayMs` (station processing time).
  void reply(const QByteArray& bytes, int delayMs);
  QString mode_ = mode::Normal;

 private:
  Sink sink_;
};

using Factory = std::function<std::unique_ptr<Station>()>;
struct Registrar {
  Registrar(const char* name, Factory factory);
};
std::unique_ptr<Station> makeStation(const QString& name);  // nullptr for an unknown name
QStringList stationNames();

}  // namespace sim

#define VELKOR_SIM_STATION(name, Class) \
  static ::sim::Registrar velkorSimRegistrar_##Class(name, [] { return std::make_unique<Class>(); })
