// Lenz decoder programmer: commands, answer reading, status texts, and the simulated device's
// replies read back through the same code.
#include <gtest/gtest.h>

#include "station/lenzdp_proto.h"
#include "tests/sim/lenzdp_station.h"

using namespace velkor::lenzdp;
using velkor::sim::LenzDpStation;

TEST(LenzDpRequests, Commands) {
  EXPECT_EQ(statusCommand(), "01\r");
  EXPECT_EQ(readCommand(29), "0B001C\r");
  EXPECT_EQ(readCommand(1), "0B0000\r");
  EXPECT_EQ(readCommand(1024), "0B03FF\r");
  EXPECT_EQ(writeCommand(1, 0x83), "0A000083\r");
  EXPECT_EQ(writeCommand(300, 10), "0A012B0A\r");
}

struct AnswerCase {
  const char* answer;
  int read;
  int write;  // value written: 131
};

TEST(LenzDpAnswers, ReadAndWrite) {
  const AnswerCase cases[] = {
      {"06OK", 6, WrongAnswer},
      {"06OK\r\n", 6, WrongAnswer},
      {"FFOK", 255, WrongAnswer},
      {"a0OK", 160, WrongAnswer},
      {"ZZOK", WrongAnswer, WrongAnswer},  // not two hex digits: never a value
      {"6ZOK", WrongAnswer, WrongAnswer},
      {"OK\r\n", WrongAnswer, 131},
      {"X1\r\n", WrongAnswer, WrongAnswer},
      {"X2\r\n", NoAck, NoAck},
      {"X3\r\n", OverCurrent, OverCurrent},  // over-current is reported, never a silent cancel
      // An answer of no known form is a transfer error the runs report, never a cancel.
      {"#?*%", WrongAnswer, WrongAnswer},
      {"", WrongAnswer, WrongAnswer},
  };
  for (const AnswerCase& c : cases) {
    EXPECT_EQ(readResult(c.answer), c.read) << c.answer;
    EXPECT_EQ(writeResult(c.answer, 131), c.write) << c.answer;
  }
}

// What counts as a whole answer (the bytes since the last CR, up to the next): "OK", two
// characters and "OK", or "X" and a digit; a CR alone, the LF before the next answer's first
// character or a stray byte is none.
TEST(LenzDpAnswers, WholeAnswers) {
  const struct {
    QByteArray segment;
    bool whole;
  } cases[] = {
      {"OK\r", true},  {"06OK\r", true}, {"\n06OK\r", true}, {"X2\r", true}, {"\nX3\r", true},
      {"\x7F" "06OK\r", true},
      {"\r", false},   {"\n\r", false},   {"\x7F\r", false},   {"O\r", false}, {"X\r", false},
      {"XX\r", false}, {"#?*%\r", false}, {"06OK", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(endsAnswer(c.segment), c.whole) << c.segment.toHex().constData();
}

TEST(LenzDpAnswers, StatusTexts) {
  EXPECT_EQ(statusText("OK\r\n"), QString("Lenz Decoderprogrammer\rStatus OK, Gleisausgang aus"));
  EXPECT_EQ(statusText("X3\r\n"), QString("Lenz Decoderprogrammer\rÜberstrom!"));
  EXPECT_EQ(statusText("X1\r\n"), QString("Unbekannte Antwort!"));
}

// ---- simulated device, read back through the protocol code ----

TEST(LenzDpSim, ReadWriteAndStatus) {
  LenzDpStation st;
  st.setCv(29, 6);
  QByteArray a = st.receive(readCommand(29));
  ASSERT_GE(a.size(), kAnswerLen);
  EXPECT_EQ(readResult(a), 6);
  a = st.receive(writeCommand(1024, 0x83));
  ASSERT_GE(a.size(), kAnswerLen);
  EXPECT_EQ(writeResult(a, 0x83), 0x83);
  EXPECT_EQ(st.cv(1024), 0x83);
  EXPECT_EQ(readResult(st.receive(readCommand(1024))), 0x83);
  a = st.receive(statusCommand());
  ASSERT_GE(a.size(), kAnswerLen);
  EXPECT_EQ(statusText(a), QString("Lenz Decoderprogrammer\rStatus OK, Gleisausgang aus"));
  EXPECT_EQ(st.requests().size(), 4);
}

TEST(LenzDpSim, SplitInputAndUnknownCommands) {
  LenzDpStation st;
  EXPECT_TRUE(st.receive("0B00").isEmpty());
  EXPECT_EQ(readResult(st.receive("1C\r")), 0);
  EXPECT_EQ(readResult(st.receive("0B-01C\r")), WrongAnswer);
  EXPECT_EQ(readResult(st.receive("0B0400\r")), WrongAnswer);  // CV 1025 does not exist
  const QList<LenzDpStation::Part> parts = st.receiveParts(statusCommand() + readCommand(1));
  ASSERT_EQ(parts.size(), 2);
  EXPECT_FALSE(parts[0].programming);
  EXPECT_TRUE(parts[1].programming);
}

TEST(LenzDpSim, FailureModes) {
  auto readWith = [](LenzDpStation::Mode mode) {
    LenzDpStation st;
    st.setMode(mode);
    return st.receive(readCommand(29));
  };
  EXPECT_TRUE(readWith(LenzDpStation::Mode::Silent).isEmpty());
  EXPECT_LT(readWith(LenzDpStation::Mode::ShortAnswer).size(), kAnswerLen);
  EXPECT_EQ(readResult(readWith(LenzDpStation::Mode::Garbage)), WrongAnswer);
  EXPECT_EQ(readResult(readWith(LenzDpStation::Mode::WrongAnswer)), WrongAnswer);
  EXPECT_EQ(readResult(readWith(LenzDpStation::Mode::NoAck)), NoAck);
  EXPECT_EQ(readResult(readWith(LenzDpStation::Mode::OverCurrent)), OverCurrent);
  LenzDpStation st;
  st.setMode(LenzDpStation::Mode::SilentOnce);
  EXPECT_TRUE(st.receive(readCommand(29)).isEmpty());
  EXPECT_EQ(readResult(st.receive(readCommand(29))), 0);
  EXPECT_EQ(LenzDpStation::modeFromName(u"overcurrent"), LenzDpStation::Mode::OverCurrent);
  EXPECT_STREQ(LenzDpStation::modeName(LenzDpStation::Mode::ShortAnswer), "short");
}
