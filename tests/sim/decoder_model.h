#pragma once
// The one simulated decoder on the programming track, shared by every station family's
// simulator: CVs 1..1024, the NMRA registers of register mode, a banked window selected by two
// index CVs, and a few named behaviours of real decoders. A family turns its requests into
// read()/write() (or the register forms) and its own answer; std::nullopt means no decoder
// answered, which each family reports in its own way.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace sim {

class Decoder {
 public:
  enum class Behaviour {
    Normal,
    NoLongAddress,  // "nolong": CV29 bit 5 is dropped on every write
    KeepsBits,      // "keepbits": a CV29 write leaves bits 3, 6 and 7 as they were
    ReadsOther,     // "readsother:N=V": CV N always reads back V
    GoneFrom,       // "gonefrom:N": no decoder answers once CV N was asked for (N 1: none at all)
  };

  // Raw memory, without behaviours or the banked window (set-up and test checks).
  uint8_t cv(int n) const { return cvs_.at(size_t(n - 1)); }
  void setCv(int n, uint8_t v) { cvs_.at(size_t(n - 1)) = v; }

  // Programming-track access by CV number (direct and paged mode alike). write() returns what
  // the decoder then holds for the CV, as a station reading it back would see it.
  std::optional<uint8_t> read(int n);
  std::optional<uint8_t> write(int n, uint8_t v);
  // Register mode: registers 1..4 are CV1..4, 5 is CV29, 6 the page register, 7 and 8 are CV7
  // and CV8. A register outside 1..8 gets no answer.
  std::optional<uint8_t> readRegister(int reg);
  std::optional<uint8_t> writeRegister(int reg, uint8_t v);
  // The CV a register stands for; 0 for the page register and registers outside 1..8.
  static int registerCv(int reg);

  // CVs start..start+length-1 are banked: each pair of values in the index CVs cvA and cvB
  // (0: unused) selects its own bank of them. length 0 switches the window off.
  void setBankWindow(int cvA, int cvB, int start, int length);
  // The value of a banked CV in the bank the index values a and b select.
  uint8_t bankedCv(int n, int a, int b) const;

  // "normal", "nolong", "keepbits", "readsother:N=V", "gonefrom:N"; false for anything else.
  bool setBehaviour(QStringView spec);
  Behaviour behaviour() const { return behaviour_; }
  // False once the decoder has gone ("gonefrom").
  bool present() const { return !gone_; }
  // Told the CV number each time the station asks the decoder for a CV, before it answers (a
  // test may make the station slow from a CV on).
  std::function<void(int n)> onAsked;

  // Every write that reached the decoder, in order (CV number, value written).
  const QList<std::pair<int, int>>& writes() const { return writes_; }
  // The memory as "N=V" lines: every CV that is not 0 or was written, banked CVs as
  // "N[A,B]=V" with their index values.
  QByteArray dump() const;

 private:
  bool banked(int n) const { return bankLength_ > 0 && n >= bankStart_ && n < bankStart_ + bankLength_; }
  uint8_t& cell(int n);
  bool answers(int n);

  std::array<uint8_t, 1024> cvs_{};
  std::map<std::tuple<int, int, int>, uint8_t> banks_;  // (a, b, cv) -> value
  std::array<bool, 1024> written_{};
  int bankA_ = 0, bankB_ = 0, bankStart_ = 0, bankLength_ = 0;
  uint8_t pageRegister_ = 1;
  Behaviour behaviour_ = Behaviour::Normal;
  int argCv_ = 0;
  uint8_t argValue_ = 0;
  bool gone_ = false;
  QList<std::pair<int, int>> writes_;
};

}  // namespace sim
