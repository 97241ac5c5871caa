#pragma once
// The switch panel's station messages per family, without widgets and without the link: the
// requests that ask for the state of an accessory decoder's four outputs, the reading of their
// answers into the state word, the command prefix cmdBuf and the switch commands built from it,
// and the address range each family's bytes can carry. Byte strings are QByteArrays; positions
// in the comments count from 1.
//
// State word: bit 2*i set means output i (0..3) is off, clear means on; no other bit is read.
#include <QByteArray>
#include <cstdint>
#include <optional>

namespace velkor::cab {

// Output i of a state word is on.
constexpr bool outputOn(uint16_t word, int i) { return ((word >> (2 * i)) & 1) == 0; }

// Switch code of output i (0..3) for the MX1 text and Zimo binary families: 8 + 2*i + on.
constexpr uint8_t switchCode(int i, bool on) { return uint8_t(8 + 2 * i + (on ? 1 : 0)); }

// Whether a panel for `address` can be served by station type `comType`: the family's bytes
// carry it (MX1 text 1..255, P50X 1..510, XpressNet 1..256, Zimo binary and the MX10, which sends
// nothing, 1..10239). An address a family cannot carry would switch another decoder. Type 10 and
// unknown types carry none.
bool accessoryReachable(int comType, int address);

// ---- MX1 text ------------------------------------------------------------------------------------
// "AWN" H CR with H the address as two upper-case hex digits.
QByteArray mx1AccQuery(int address);
// "MN" H "00" CR.
QByteArray mx1AccCmdBuf(int address);
constexpr int kMx1AccAnswerLength = 10;
// Exactly 10 bytes whose characters 8 and 9 are hex digits give the state word.
std::optional<uint16_t> mx1AccState(const QByteArray& answer);
// Characters 5 and 6 of cmdBuf become the switch code as two hex digits.
void mx1AccPatch(QByteArray& cmdBuf, int i, bool on);
// The station refused the previous command: what waited begins with "???".
bool mx1AccRefused(const QByteArray& waiting);

// ---- Zimo binary ---------------------------------------------------------------------------------
constexpr uint8_t kZbinAccQuery = 0x09;
constexpr uint8_t kZbinAccSwitch = 0x07;
constexpr int kZbinAccAttempts = 5;
// 09 A\256 A mod 256.
QByteArray zbinAccQuery(int address);
// 07 A\256 A mod 256: the prefix when no answer named the address.
QByteArray zbinAccCmdBuf(int address);
enum class ZbinAccAnswer { Good, Busy, Other };
// Busy: at least 2 bytes, 09 04. Good: at least 6 bytes, 09 00.
ZbinAccAnswer zbinAccClassify(const QByteArray& reply);
// A good answer's state word (byte 6) and cmdBuf (07, bytes 3 and 4).
struct ZbinAccState {
  uint16_t word;
  QByteArray cmdBuf;
};
std::optional<ZbinAccState> zbinAccState(const QByteArray& reply);
// cmdBuf followed by the switch code.
QByteArray zbinAccSwitch(const QByteArray& cmdBuf, int i, bool on);

// ---- P50X (the bytes after "x") ------------------------------------------------------------------
constexpr uint8_t kP50xAccQuery = 0x95;
constexpr uint8_t kP50xAccSwitch = 0x90;
// 95 M with M = Int((A - 1) / 2) + 1: two addresses share one group of eight turnouts.
QByteArray p50xAccQuery(int address);
// At least 2 bytes, the first 0: the state word from the group byte (bits 0..3 for an odd
// address, 4..7 for an even one; a set bit shows the output on).
std::optional<uint16_t> p50xAccState(const QByteArray& reply, int address);
// 90, T mod 256, Int(T / 256) with T = (A - 1) * 4 + 1.
QByteArray p50xAccCmdBuf(int address);
// Bytes 2 and 3 of cmdBuf for output i: T = (A - 1) * 4 + i + 1; byte 3 = Int(T / 256) + 64 +
// 128 * on.
void p50xAccPatch(QByteArray& cmdBuf, int address, int i, bool on);
// A switch command was taken: the answer is exactly the single byte 0.
bool p50xAccTaken(const QByteArray& answer);

// ---- XpressNet -----------------------------------------------------------------------------------
// 42 a 80 X (lower half, outputs 1 and 2) or 42 a 81 X (upper half, outputs 3 and 4), a = A - 1,
// X the check byte.
QByteArray xnAccQuery(int address, bool upperHalf);
// Bytes awaited for one answer: 4, and 6 with the LI-USB's FF FE in front.
int xnAccAnswerLength(int comType);
// The four bits of one answer (its byte 3 AND 0x0F: the upper half-byte carries the I, TT and N
// bits, no output). None when fewer bytes than awaited arrived; the LI-USB's answer then loses
// its first two bytes; none unless it begins with 42.
std::optional<uint8_t> xnAccNibble(const QByteArray& received, int comType);
// The state word of both halves.
constexpr uint16_t xnAccWord(uint8_t lower, uint8_t upper) { return uint16_t((lower & 0x0F) | ((upper & 0x0F) << 4)); }
// 52 a 80.
QByteArray xnAccCmdBuf(int address);
// Byte 3 of cmdBuf becomes 0x88 + 2 * i + on; the frame sent is cmdBuf and its check byte.
QByteArray xnAccSwitch(QByteArray& cmdBuf, int i, bool on);

}  // namespace velkor::cab
