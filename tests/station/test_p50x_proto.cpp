// P50X: Intellibox binary and Tams MC text commands, answer reading, status texts, and the
// simulated stations' replies read back through the same code.
#include <gtest/gtest.h>

#include "station/p50x_proto.h"
#include "tests/sim/p50x_station.h"

using namespace velkor::p50x;
using velkor::sim::P50xStation;

namespace {

// fromHex skips characters that are not hex digits, so the spaces in literals such as "0200 2a"
// only group the bytes for the reader.
QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// What ibxSend puts on the wire, one byte at a time, as the station receives it.
QByteArray sendBytewise(P50xStation& st, const QByteArray& command) {
  // Replies are joined in order across the receive calls, so the caller sees one answer whichever
  // byte of the command set it off.
  QByteArray out;
  // wire() puts the "x" in front, so callers pass the bare command. The Tams text commands already
  // begin with "x" and go straight to receive().
  for (char c : wire(command)) out += st.receive(QByteArray(1, c));
  return out;
}

}  // namespace

// The optional lets one table hold builders that return plain bytes and builders that can refuse;
// a refused command is an empty optional, not an empty array.
struct BinaryCase {
  const char* name;
  std::optional<QByteArray> bytes;
  const char* hex;  // nullptr: nothing may be sent
};

TEST(P50xRequests, IntelliboxBinaryCommands) {
  // CV numbers and addresses go low byte first: 300 is 0x012C and gives 2c 01, 1000 is 0x03E8 and
  // gives e8 03. The mode (0 direct, 1 paged, 2 register) picks the first byte. A register read
  // keeps just the low byte and sends 00 after it, while a register write of 300 is refused. In
  // the last row the address bytes 7f 00 come from the fourth argument, 127, and the 5000 does not
  // appear.
  const BinaryCase cases[] = {
      {"version", versionRequest(), "a0"},
      {"state", stateRequest(), "a2"},
      {"result", resultRequest(), "ce"},
      {"close", closeRequest(), "e2"},
      {"lead-in of a repeated version request", resendLeadIn(), "0d"},
      {"read CV 300 paged", readRequest(300, 1), "ee2c01"},
      {"read CV 300 register", readRequest(300, 2), "ec2c00"},
      {"read CV 300 direct", readRequest(300, 0), "f22c01"},
      {"read CV 1024 direct", readRequest(1024, 0), "f20004"},
      {"write CV 300 paged", writeRequest(300, 7, 1), "ef2c0107"},
      {"write register 5", writeRequest(5, 7, 2), "ed050007"},
      {"write CV 300 register", writeRequest(300, 7, 2), nullptr},
      {"write CV 29 direct", writeRequest(29, 6, 0), "f11d0006"},
      {"main CV 3 addr 3", writeMainRequest(3, 10, 3, 3), "de030003000a"},
      {"main CV 300 addr 1000", writeMainRequest(300, 10, 1000, 1000), "dee8032c010a"},
      {"main addr 127 short form", writeMainRequest(1, 1, 5000, 127), "de7f00010001"},
  };
  for (const BinaryCase& c : cases) {
    // A null hex has to be handled first: such a row expects no bytes at all, so there is nothing
    // to compare.
    if (c.hex == nullptr) {
      EXPECT_FALSE(c.bytes.has_value()) << c.name;
      continue;
    }
    // ASSERT leaves the test here, because the next line dereferences the optional.
    ASSERT_TRUE(c.bytes.has_value()) << c.name;
    EXPECT_EQ(c.bytes->toHex(), QByteArray(c.hex)) << c.name;
  }
  EXPECT_EQ(wire(readRequest(300, 1)), QByteArray("x\xEE\x2C\x01", 4));
  // An empty command still yields the prefix, so wire() does not tell a caller that there was
  // nothing to send.
  EXPECT_EQ(wire(QByteArray()), QByteArray("x"));
}

// Numbers are decimal text here, not bytes. Mode 0 is the letter B in a read but D in a write; P
// and R are the same in both. The main-track builder takes address, CV, value, whereas the
// Intellibox's writeMainRequest takes CV and value first, so arguments cannot be carried over from
// one to the other.
TEST(P50xRequests, TamsMcTextCommands) {
  EXPECT_EQ(tamsReadCommand(29, 0), "xPTRB 29\r");
  EXPECT_EQ(tamsReadCommand(5, 1), "xPTRP 5\r");
  EXPECT_EQ(tamsReadCommand(5, 2), "xPTRR 5\r");
  EXPECT_EQ(tamsWriteCommand(29, 6, 0), "xPTWD 29, 6\r");
  EXPECT_EQ(tamsWriteCommand(29, 6, 1), "xPTWP 29, 6\r");
  EXPECT_EQ(tamsWriteCommand(5, 255, 2), "xPTWR 5, 255\r");
  EXPECT_EQ(tamsWriteMainCommand(3, 1, 3), "xPD 3, 1, 3\r");
  EXPECT_EQ(tamsWriteMainCommand(1234, 3, 10), "xPD 1234, 3, 10\r");
}

TEST(P50xVariants, TwoStationsAsRows) {
  // versionWait is the shortest full version answer in bytes: 19 for the Intellibox, and 10 for
  // the Tams MC, whose answer grows to 11 when the version ends in a letter.
  EXPECT_EQ(variantFor(4)->versionWait, 19);
  EXPECT_EQ(variantFor(7)->versionWait, 10);
  EXPECT_TRUE(variantFor(4)->binaryProgramming);
  EXPECT_FALSE(variantFor(7)->binaryProgramming);
  EXPECT_TRUE(variantFor(4)->statusResend);
  EXPECT_FALSE(variantFor(7)->statusResend);
  // The attempts count sendings of a command that is not accepted, the result retries count new
  // starts after an unusable result. Reads get 4 of each, writes 2.
  EXPECT_EQ(variantFor(4)->readAttempts, 4);
  EXPECT_EQ(variantFor(4)->writeAttempts, 2);
  EXPECT_EQ(variantFor(4)->readResultRetries, 4);
  EXPECT_EQ(variantFor(4)->writeResultRetries, 2);
  // A station number without a row gives a null pointer, so a caller that can meet other stations
  // has to test it before use.
  EXPECT_EQ(variantFor(2), nullptr);
}

// The field result holds either a CV value or a negative code; the read flag matters because a
// write's answer carries no value of its own.
struct ResultCase {
  const char* answer;
  bool read;
  int result;
};

TEST(P50xAnswers, IntelliboxProgrammingResult) {
  // Byte 1 counts the bytes after it, byte 2 is the status, byte 3 the value: 02 00 2a names two
  // bytes, status 0, value 0x2A = 42. The statuses ff, fe, fd and fc have their own codes; another
  // nonzero status comes back negated, so 05 gives -5 and fb gives -251. A length that differs
  // from the count makes the answer wrong, even when its first bytes would decode.
  const ResultCase cases[] = {
      {"0200 2a", true, 42},
      {"0100", true, WrongAnswer},  // no byte 3
      {"0100", false, 99},          // a write reports the value written
      {"01ff", true, NoAnswer},
      {"01fe", false, NoAck},
      {"01fd", true, ShortCircuit},
      {"01fc", true, NoDecoder},
      {"0105", true, -5},
      {"01fb", false, -251},
      {"01", true, WrongAnswer},
      // The rest of an earlier result before this one: more bytes than the count names.
      {"0000 020000", true, WrongAnswer},
      {"0200 2a 00", true, WrongAnswer},
      {"0100 00", false, WrongAnswer},
  };
  for (const ResultCase& c : cases)
    EXPECT_EQ(interpretResult(hex(c.answer), c.read, 99), c.result) << c.answer << (c.read ? " read" : " write");
  // The number still to come is the count byte plus one, less what has arrived: 02 00 needs 3
  // bytes and has 2, so 1 is missing. With nothing received it is 1, for the count byte itself.
  EXPECT_EQ(resultBytesMissing(hex("0200")), 1);
  EXPECT_EQ(resultBytesMissing(hex("02002a")), 0);
  EXPECT_EQ(resultBytesMissing(hex("0100")), 0);
  EXPECT_EQ(resultBytesMissing(QByteArray()), 1);
  EXPECT_TRUE(accepted(hex("00")));
  EXPECT_FALSE(accepted(hex("0b")));
  // Silence is not acceptance: an empty answer must fail here, or a dead line would pass for a
  // ready station.
  EXPECT_FALSE(accepted(QByteArray()));
  EXPECT_TRUE(notDone(hex("f5")));
}

// The answer is a C string, so a row cannot contain a zero byte.
struct TamsCase {
  const char* answer;
  int result;
};

TEST(P50xAnswers, TamsMcRead) {
  // Blanks before the number are allowed and the value must fit a byte, so " 42" reads as 42 and
  // "300" is wrong. "No ack" keeps its own code instead of falling under the wrong answers. The
  // literal "\x7F" "145" is split because a hex escape would otherwise swallow the digits after
  // it.
  const TamsCase cases[] = {
      {"128\r]", 128}, {"0\r]", 0},     {" 42\r]", 42},         {"5\r]", 5},
      {"255\r]", 255}, {"300\r]", WrongAnswer}, {"Error\r]", WrongAnswer}, {"No ack\r]", NoAck},
      {"--\r]", WrongAnswer}, {"\r]", WrongAnswer}, {"", WrongAnswer}, {"   ", WrongAnswer},
      // Only the whole line in its form is a value: noise before or after it, a fourth digit, or
      // a line cut short makes none (never its first three characters, never its tail).
      {"abc7\r]", WrongAnswer}, {"1Error\r]", WrongAnswer}, {"2145\r]", WrongAnswer}, {"0145\r]", WrongAnswer},
      {"14 5\r]", WrongAnswer}, {"145x\r]", WrongAnswer}, {"145", WrongAnswer}, {"145\r", WrongAnswer},
      {"\x7F" "145\r]", WrongAnswer}, {"145\r]]", WrongAnswer},
  };
  for (const TamsCase& c : cases) EXPECT_EQ(tamsReadResult(c.answer), c.result) << '"' << c.answer << '"';
}

TEST(P50xAnswers, TamsMcWrite) {
  // "Ok" carries no number, so the value passed in is handed back as the result. The match is
  // case-sensitive, as the "ok" row shows.
  EXPECT_EQ(tamsWriteResult("Ok\r]", 10), 10);
  EXPECT_EQ(tamsWriteResult("Error\r]", 10), WrongAnswer);
  EXPECT_EQ(tamsWriteResult("No ack\r]", 10), NoAck);
  EXPECT_EQ(tamsWriteResult("ok\r]", 10), WrongAnswer);
  // The prompt "]" completes an answer; the CR before it is not enough.
  EXPECT_TRUE(tamsComplete("Ok\r]"));
  EXPECT_FALSE(tamsComplete("Ok\r"));
}

// What counts as a whole Tams MC answer (the bytes since the last prompt, up to the next): a line
// with a value's digits, "Ok", "Error" or "No ack", then CR and the prompt; a prompt alone or
// after an empty line is none.
TEST(P50xAnswers, TamsMcWholeAnswers) {
  // This asks whether a reply has ended, not whether it is usable: noise before the digits passes
  // here, while tamsReadResult refuses the same bytes. The line directly before the prompt
  // decides, which is why "Ok\r\r]" is none: its last line is empty.
  const struct {
    QByteArray segment;
    bool whole;
  } cases[] = {
      {"128\r]", true},    {" 42\r]", true},  {"Ok\r]", true},     {"Error\r]", true}, {"No ack\r]", true},
      {"\x7F" "128\r]", true}, {"\r\n7\r]", true},
      {"]", false},        {"\r]", false},    {"\n\r]", false},    {"\x7F\r]", false}, {"128]", false},
      {"128\r", false},    {"--\r]", false},  {"Ok\r\r]", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(endsTamsAnswer(c.segment), c.whole) << c.segment.toHex().constData();
}

// What could begin an answer whose rest is still to come (kept for it at the end of a wait): a
// line of blanks and digits, or the start of "Ok", "Error" or "No ack", up to the CR.
TEST(P50xAnswers, TamsMcBeginningsOfAnswers) {
  // The first byte must already belong to the answer. A blank may lead a number but not a word, so
  // " 1" begins one and " O" does not. "145\r" still counts because its prompt is outstanding, and
  // "Error" may be followed by more text. A CR without digits before it begins nothing.
  const struct {
    QByteArray bytes;
    bool begins;
  } cases[] = {
      {"1", true},  {"14", true},    {" 1", true},   {"145\r", true}, {"O", true},   {"Erro", true},
      {"Error: x", true}, {"No ack\r", true}, {"No", true},
      {"", false},  {"a", false},    {"\x7F", false}, {"\r", false},   {" \r", false}, {"1a", false},
      {"145\r1", false}, {"]", false},  {"Ek", false},  {" O", false},
  };
  for (const auto& c : cases) EXPECT_EQ(beginsTamsAnswer(c.bytes), c.begins) << c.bytes.toHex().constData();
}

// An answer from its first byte in its exact form, whatever the command: what a kept head and a
// late answer together must be to count as one answer.
TEST(P50xAnswers, TamsMcExactAnswers) {
  // Stricter than endsTamsAnswer, since joined pieces can look plausible: a kept "31" followed by
  // a late "24\r]" would read 3124, and followed by "Ok\r]" would read 31Ok. Numbers are therefore
  // held to 0..255 without a leading zero, and noise in front is refused.
  const struct {
    QByteArray segment;
    bool exact;
  } cases[] = {
      {"0\r]", true},      {"255\r]", true},  {"  31\r]", true},   {"Ok\r]", true},   {"Error 3\r]", true},
      {"No ack\r]", true},
      {"3124\r]", false},  {"256\r]", false}, {"0255\r]", false},  {"\r]", false},    {"1 7\r]", false},
      {"\x7F" "12\r]", false}, {"12\r\r]", false}, {"12\r", false}, {"O\x7FOk\r]", false}, {"31Ok\r]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(exactTamsAnswer(c.segment), c.exact) << c.segment.toHex().constData();
}

TEST(P50xStatus, VersionTexts) {
  // The second byte gives the digits around the point and the first byte the last two: 05 15
  // becomes "1." then "5" then "05".
  EXPECT_EQ(twoByteVersion(0x05, 0x15), "1.505");
  EXPECT_EQ(twoByteVersion(0x00, 0x16), "1.600");
  EXPECT_EQ(twoByteVersion(0x00, 0x15), "1.500");
  // A single byte is split into its two hex digits, one on each side of the point.
  EXPECT_EQ(oneByteVersion(0x12), "1.2");
  EXPECT_EQ(oneByteVersion(0x05), "0.5");

  // The answer is a chain of blocks, each a length byte and its data, closed by a zero length: 3 +
  // 3 + 2 + 2 + 2 + 6 + 1 = 19 bytes. The serial number is printed as the hex digits of its five
  // bytes.
  const QByteArray ibx = hex("02 0515 02 0016 01 12 01 10 01 11 05 0123456789 00");
  ASSERT_EQ(ibx.size(), 19);
  EXPECT_EQ(versionStatusText(4, ibx), QString("IBX SPU Version 1.505 / KPU Version 1.600\r\n"
                                               "PPU Version 1.2 / LIPU Version 1.0\r\n"
                                               "DNG Version 1.1\r\n"
                                               "IBX Serien-#: 0123456789"));
  // The first block's length decides about the letter: 4 means three version numbers and a letter,
  // 3 means none. The explicit sizes 11 and 10 are needed because the data contains zero bytes, at
  // which a C string would end.
  EXPECT_EQ(versionStatusText(7, QByteArray("\x04\x01\x02\x03" "a" "\x04\x00\x12\x34\x56\x00", 11)),
            QString("Tams MC 1.2.3a\r\nMC Serien-#: 00123456"));
  EXPECT_EQ(versionStatusText(7, QByteArray("\x03\x01\x02\x03\x04\xAB\xCD\xEF\x01\x00", 10)),
            QString("Tams MC 1.2.3\r\nMC Serien-#: ABCDEF01"));
  // The text starts with a line break because it is appended to the version text. Bit 0x08 selects
  // Power On or Power Off; 0x5C is 0x40 + 0x10 + 0x08 + 0x04, and the three other bits add one
  // phrase each.
  EXPECT_EQ(stateText(0x08), QString("\r\nPower On "));
  EXPECT_EQ(stateText(0x00), QString("\r\nPower Off "));
  EXPECT_EQ(stateText(0x5C), QString("\r\nPower On Überhitzung! Halt aktiv N-Spur-Gleisspannung"));
}

// ---- simulated stations, read back through the protocol code ----

TEST(P50xSim, IntelliboxStatusTest) {
  P50xStation st(4);
  const QByteArray a = sendBytewise(st, versionRequest());
  ASSERT_EQ(a.size(), 19);
  EXPECT_TRUE(versionStatusText(4, a).startsWith("IBX SPU Version 1.505 / KPU Version 1.600"));
  const QByteArray s = sendBytewise(st, stateRequest());
  ASSERT_EQ(s.size(), 1);
  // char may be signed, so the byte is converted to unsigned before its bits are read.
  EXPECT_EQ(stateText(uint8_t(s.at(0))), QString("\r\nPower On "));
}

TEST(P50xSim, TamsStatusTest) {
  P50xStation st(7);
  const QByteArray a = sendBytewise(st, versionRequest());
  // At least, not exactly: this answer carries the letter and is one byte longer than the wait.
  ASSERT_GE(a.size(), variantFor(7)->versionWait);
  EXPECT_EQ(versionStatusText(7, a), QString("Tams MC 1.2.3a\r\nMC Serien-#: 00123456"));
  st.tamsLetter = 0;
  EXPECT_EQ(versionStatusText(7, sendBytewise(st, versionRequest())), QString("Tams MC 1.2.3\r\nMC Serien-#: 00123456"));
}

TEST(P50xSim, IntelliboxReadAndWriteInEveryMode) {
  for (const int mode : {0, 1, 2}) {
    // A new station for each mode keeps a value written in one mode from satisfying the checks of
    // the next.
    P50xStation st(4);
    st.setCv(29, 6);
    const int n = mode == 2 ? 5 : 29;  // register mode: CV29 is register 5
    EXPECT_TRUE(accepted(sendBytewise(st, readRequest(n, mode)))) << mode;
    // The accept byte says only that the command was taken; the value has to be fetched with a
    // separate result request.
    const QByteArray r = sendBytewise(st, resultRequest());
    EXPECT_EQ(resultBytesMissing(r), 0);
    EXPECT_EQ(interpretResult(r, true, 0), 6) << mode;
    // The closing request is answered too, with one byte that would otherwise stand in front of
    // the next answer.
    EXPECT_EQ(sendBytewise(st, closeRequest()).size(), 1);

    EXPECT_TRUE(accepted(sendBytewise(st, *writeRequest(n, 14, mode)))) << mode;
    EXPECT_EQ(interpretResult(sendBytewise(st, resultRequest()), false, 14), 14) << mode;
    // The simulated CV itself is checked, because a write's result merely repeats the 14 passed to
    // interpretResult and proves nothing about storage.
    EXPECT_EQ(st.cv(29), 14) << mode;
  }
}

TEST(P50xSim, RegisterFiveIsCv29NotCv5) {
  P50xStation st(4);
  // CV 5 gets a value of its own so that a write landing there by mistake would show.
  st.setCv(5, 99);
  st.setCv(29, 6);
  EXPECT_TRUE(accepted(sendBytewise(st, *writeRequest(5, 14, 2))));
  EXPECT_EQ(interpretResult(sendBytewise(st, resultRequest()), false, 14), 14);
  EXPECT_EQ(st.cv(29), 14);
  EXPECT_EQ(st.cv(5), 99);
  // A register without a CV is not acknowledged.
  EXPECT_TRUE(accepted(sendBytewise(st, readRequest(9, 2))));
  // The failure appears in the result, not at acceptance; any negative code will do here.
  EXPECT_LT(interpretResult(sendBytewise(st, resultRequest()), true, 0), 0);
}

TEST(P50xSim, IntelliboxMainTrack) {
  P50xStation st(4);
  // A main-track write ends with its acceptance. There is no result to fetch, so the station's own
  // record is what shows the decoded address, CV and value.
  EXPECT_TRUE(accepted(sendBytewise(st, writeMainRequest(300, 10, 1000, 1000))));
  ASSERT_EQ(st.mainWrites().size(), 1);
  EXPECT_EQ(st.mainWrites()[0].addr, 1000);
  EXPECT_EQ(st.mainWrites()[0].cv, 300);
  EXPECT_EQ(st.mainWrites()[0].value, 10);
}

TEST(P50xSim, TamsReadWriteAndMainTrack) {
  P50xStation st(7);
  st.setCv(29, 128);
  // The text command goes in whole and its answer comes back at once, without a separate result
  // request or closing request.
  QByteArray a = st.receive(tamsReadCommand(29, 0));
  ASSERT_GE(a.size(), kTamsReadWait);
  EXPECT_TRUE(tamsComplete(a));
  EXPECT_EQ(tamsReadResult(a), 128);
  a = st.receive(tamsWriteCommand(29, 6, 1));
  ASSERT_GE(a.size(), kTamsWriteWait);
  EXPECT_EQ(tamsWriteResult(a, 6), 6);
  EXPECT_EQ(st.cv(29), 6);
  EXPECT_EQ(tamsWriteResult(st.receive(tamsWriteMainCommand(1234, 3, 10)), 10), 10);
  ASSERT_EQ(st.mainWrites().size(), 1);
  EXPECT_EQ(st.mainWrites()[0].addr, 1234);
  EXPECT_EQ(st.requests().last(), "xPD 1234, 3, 10\r");
  // receiveParts gives the same reply in pieces, each marked as programming or not, which a
  // simulated link can use to delay it.
  const QList<P50xStation::Part> parts = st.receiveParts(tamsReadCommand(1, 0));
  ASSERT_EQ(parts.size(), 1);
  EXPECT_TRUE(parts[0].programming);
}

TEST(P50xSim, IntelliboxFailureModes) {
  // Runs one read on a fresh station and returns the result request's answer. The answer to the
  // read command itself is stored through accept when a pointer is given, so a check of accept
  // belongs right after its call.
  auto readWith = [](P50xStation::Mode mode, QByteArray* accept = nullptr) {
    P50xStation st(4);
    st.setMode(mode);
    const QByteArray a = sendBytewise(st, readRequest(29, 0));
    if (accept) *accept = a;
    return sendBytewise(st, resultRequest());
  };
  QByteArray accept;
  EXPECT_TRUE(readWith(P50xStation::Mode::Silent, &accept).isEmpty());
  EXPECT_TRUE(accept.isEmpty());
  readWith(P50xStation::Mode::NotReady, &accept);
  EXPECT_FALSE(accepted(accept));
  EXPECT_TRUE(notDone(readWith(P50xStation::Mode::BusyForever)));
  EXPECT_EQ(interpretResult(readWith(P50xStation::Mode::NoAck), true, 0), NoAck);
  EXPECT_EQ(interpretResult(readWith(P50xStation::Mode::ShortCircuit), true, 0), ShortCircuit);
  EXPECT_EQ(interpretResult(readWith(P50xStation::Mode::NoDecoder), true, 0), NoDecoder);
  // The count byte promises more than arrived, so a reader would go on waiting.
  EXPECT_GT(resultBytesMissing(readWith(P50xStation::Mode::ShortAnswer)), 0);
  readWith(P50xStation::Mode::Garbage, &accept);
  EXPECT_FALSE(accepted(accept));
  {
    P50xStation st(4);
    st.setMode(P50xStation::Mode::ShortAnswer);
    EXPECT_LT(sendBytewise(st, versionRequest()).size(), variantFor(4)->versionWait);
  }
  {
    P50xStation st(4);
    // The first version request is swallowed and the second answered in full, the case the
    // Intellibox's repeated status request exists for.
    st.setMode(P50xStation::Mode::SilentOnce);
    EXPECT_TRUE(sendBytewise(st, versionRequest()).isEmpty());
    st.receive("\r");  // the status test's resend writes a lone CR first
    EXPECT_EQ(sendBytewise(st, versionRequest()).size(), 19);
  }
}

TEST(P50xSim, TamsFailureModes) {
  auto readWith = [](P50xStation::Mode mode) {
    P50xStation st(7);
    st.setMode(mode);
    return st.receive(tamsReadCommand(29, 0));
  };
  EXPECT_TRUE(readWith(P50xStation::Mode::Silent).isEmpty());
  EXPECT_EQ(tamsReadResult(readWith(P50xStation::Mode::Error)), WrongAnswer);
  EXPECT_EQ(tamsReadResult(readWith(P50xStation::Mode::NoAck)), NoAck);
  EXPECT_EQ(tamsReadResult(readWith(P50xStation::Mode::NoDigits)), WrongAnswer);  // not the value 0
  EXPECT_EQ(tamsReadResult(readWith(P50xStation::Mode::Garbage)), WrongAnswer);
  // Too few bytes for the reader's wait, so this mode leads into a time-out rather than a decoding
  // error.
  EXPECT_LT(readWith(P50xStation::Mode::ShortAnswer).size(), kTamsReadWait);
  P50xStation st(7);
  st.setMode(P50xStation::Mode::Error);
  EXPECT_EQ(tamsWriteResult(st.receive(tamsWriteCommand(1, 1, 0)), 1), WrongAnswer);
  EXPECT_EQ(st.receive("xPTRB\r"), "Error\r]");
}

TEST(P50xSim, ModesByName) {
  EXPECT_EQ(P50xStation::modeFromName(u"busy"), P50xStation::Mode::BusyForever);
  EXPECT_EQ(P50xStation::modeFromName(u"nodigits"), P50xStation::Mode::NoDigits);
  // An unknown name gives no value instead of falling back to some mode.
  EXPECT_FALSE(P50xStation::modeFromName(u"wrongcrc").has_value());
  EXPECT_STREQ(P50xStation::modeName(P50xStation::Mode::NotReady), "notready");
}

// The cab's and the switch panel's frames (the bytes after the "x"); the programming frames are
// P50xRequests above.
TEST(P50xFrames, LocoFunctionAndAccessory) {
  QByteArray ibx1 = accCmdBuf(1), ibx2 = accCmdBuf(2);
  const QByteArray ibx1Before = ibx1;
  // accPatch changes the buffer in place, so copies are kept between the steps. Outputs are
  // numbered through from 1, four to an address: address 1 output 1 is 1, address 2 output 4 is 8.
  // The last byte holds 0x40 in both states, 0x80 for on, and the number's high bits, so 2040
  // switched on ends in c7 and off in 47.
  accPatch(ibx1, 1, 0, true);
  const QByteArray ibx1On = ibx1;
  accPatch(ibx1, 1, 0, false);
  accPatch(ibx2, 2, 3, true);
  QByteArray ibx510 = accCmdBuf(510);  // output 4: T = 2040 = 7 * 256 + 248
  accPatch(ibx510, 510, 3, true);
  const QByteArray ibx510On = ibx510;
  accPatch(ibx510, 510, 3, false);
  // In the drive command's last byte 0x40 is constant, 0x20 means forward and 0x10 light: forward
  // without light is 60, reverse with light 50. Function bits move down by one, so F1 is bit 0 and
  // 0x1FF becomes 7f. An accessory query names a pair of addresses, (A + 1) / 2: 3 and 4 both ask
  // for 2, and 510 asks for 255.
  const BinaryCase cases[] = {
      // locomotives
      {"state request A=3", locoStateRequest(3), "840300"},
      {"state request A=1000", locoStateRequest(1000), "84e803"},
      {"function request A=3", locoFunctionRequest(3), "8c0300"},
      {"template A=3", locoTemplate(3), "800300"},
      {"speed 64 forward", driveCommand(locoTemplate(3), 64, false, false), "8003004060"},
      {"speed 127 reverse with light", driveCommand(locoTemplate(1000), 127, true, true), "80e8037f50"},
      {"stop", stopRequest(false), "a5"},
      {"release", stopRequest(true), "a7"},
      // functions
      {"F1", functionCommand(locoTemplate(3), 1 << 1), "88030001"},
      {"F1..F7, F0 and F8 left out", functionCommand(locoTemplate(3), 0x1FF), "8803007f"},
      // accessory decoders
      {"query A=3", accQuery(3), "9502"},
      {"query A=4", accQuery(4), "9502"},
      {"query A=510", accQuery(510), "95ff"},
      {"cmdBuf A=1", ibx1Before, "900100"},
      {"A=1 output 1 on", ibx1On, "9001c0"},
      {"A=1 output 1 off", ibx1, "900140"},
      {"A=2 output 4 on", ibx2, "9008c0"},
      {"A=510 output 4 on", ibx510On, "90f8c7"},
      {"A=510 output 4 off", ibx510, "90f847"},
  };
  for (const BinaryCase& c : cases) {
    ASSERT_TRUE(c.bytes.has_value()) << c.name;
    EXPECT_EQ(c.bytes->toHex(), QByteArray(c.hex)) << c.name;
  }
}

TEST(P50xAnswers, LocoStateAndFunctions) {
  // Four bytes are required, the first zero, then speed and flags. 0x31 is 0x20 forward, 0x10
  // light and 0x01 for F1; light becomes bit 0 and F1 bit 1, giving 0b11. In 0f the forward bit is
  // missing, so the loco runs in reverse with F1 to F4. The speed is passed on unchanged, even
  // 0xFF.
  const auto s = decodeLocoState(hex("00403100"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->speed, 0x40);
  EXPECT_FALSE(s->reverse);
  EXPECT_EQ(s->functions, 0b11);  // light and F1
  const auto r = decodeLocoState(hex("00ff0f00"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->speed, 0xFF);
  EXPECT_TRUE(r->reverse);
  EXPECT_EQ(r->functions, 0b11110);
  EXPECT_FALSE(decodeLocoState(hex("004031")));
  EXPECT_FALSE(decodeLocoState(hex("02403100")));
  EXPECT_FALSE(decodeLocoState(hex("0000403100")));  // a late byte before it
  // Bits move up by one to leave bit 0 for the light, which this answer does not carry: 05 becomes
  // 0b1010, F1 and F3.
  EXPECT_EQ(decodeLocoFunctions(hex("00ff")), 0xFE);  // F1..F7, never F8
  EXPECT_EQ(decodeLocoFunctions(hex("0005")), 0b1010);
  EXPECT_FALSE(decodeLocoFunctions(hex("00")));
  EXPECT_FALSE(decodeLocoFunctions(hex("0105")));
  EXPECT_FALSE(decodeLocoFunctions(hex("000005")));
}

TEST(P50xAnswers, AccessoryStateWordAndSwitchTaken) {
  // Printing the word keeps a missing answer distinct from a word of 0.
  auto shown = [](std::optional<uint16_t> w) { return w ? std::to_string(*w) : "(no data)"; };
  // Each output takes two bits of the word, the lower when its bit is clear and the upper when it
  // is set. Address 3 uses bits 0..3: 05 is set, clear, set, clear, so 2 + 4 + 32 + 64 = 102. Two
  // or three bytes are accepted; longer answers are refused, since the group byte could then
  // belong to an earlier query.
  struct Case {
    const char* name;
    std::optional<uint16_t> word;
    std::optional<uint16_t> expected;
  } cases[] = {
      {"A=3 group byte 05", accState(hex("0005"), 3), 102},
      {"A=3 with the power byte", accState(hex("000500"), 3), 102},
      {"A=4 reads bits 4..7", accState(hex("00a0"), 4), 1 + 8 + 16 + 128},
      {"A=3 ignores bits 4..7", accState(hex("00a0"), 3), 1 + 4 + 16 + 64},
      {"error byte", accState(hex("0205"), 3), std::nullopt},
      {"one byte", accState(hex("00"), 3), std::nullopt},
      {"a late byte before it", accState(hex("00000500"), 3), std::nullopt},
      {"another group's answer before it", accState(hex("000c00000500"), 3), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.word), shown(c.expected)) << c.name;
  EXPECT_TRUE(commandTaken(hex("00")));
  EXPECT_FALSE(commandTaken(hex("01")));
  // Two zero bytes are refused although each alone would do, because one of them must be left over
  // from another command.
  EXPECT_FALSE(commandTaken(hex("0000")));
  EXPECT_FALSE(commandTaken({}));
}
