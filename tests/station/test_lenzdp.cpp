// Lenz decoder programmer exchanges against the simulated device on the virtual clock.
#include "FamilyFixture.h"

#include "station/lenzdp.h"
#include "tests/sim/lenzdp_sim.h"

using namespace velkor;

// Runs the test job and single CV reads and writes, then checks the returned result, the shown
// label and the requests the simulated station logged. A mode set by name decides how that station
// answers and stays in force until another is set. Success returns the CV value itself, while
// failures return a StationResult. Waits run on virtual time, so elapsed times can be checked
// tightly.
class LenzDp : public FamilyFixture<::sim::LenzDpSimStation> {
 protected:
  void SetUp() override { use(LIDP, std::make_shared<::sim::LenzDpSimStation>()); }
  QList<QByteArray> requests() const { return station->logic.requests(); }
};

TEST_F(LenzDp, StatusTest) {
  struct Case {
    const char* mode;
    QString text;
  } cases[] = {
      {"normal", "Lenz Decoderprogrammer\rStatus OK, Gleisausgang aus"},
      {"overcurrent", "Lenz Decoderprogrammer\rÜberstrom!"},
      {"garbage", "Unbekannte Antwort!"},
      {"silent", "Keine Antwort vom Basisgerät!"},
      {"short", "Keine Antwort vom Basisgerät!"},
  };
  for (const auto& c : cases) {
    station->setMode(c.mode);
    runTestJob();
    EXPECT_EQ(label(), c.text) << c.mode;
    pump::delay(1000);  // the answer to EndComm's "01" arrives after the port closed
  }
  // Five jobs have opened and released the link by now, failed ones included, so no user may be
  // left counted.
  EXPECT_EQ(state().commCnt, 0);
}

TEST_F(LenzDp, SilentDeviceGetsTheStatusCommandTwice) {
  station->setMode("silent");
  runTestJob();
  EXPECT_EQ(requests(), (QList<QByteArray>{"01\r", "01\r", "01\r"}));  // the last from EndComm
}

TEST_F(LenzDp, ReadsAndWrites) {
  open();
  EXPECT_EQ(ReadCV(29, 3), 6);
  EXPECT_EQ(WriteCV(1, 0x83, 3, ProgPaged), 131);
  EXPECT_EQ(station->logic.cv(1), 0x83);
  station->logic.setCv(1024, 0xAB);
  EXPECT_EQ(ReadCV(1024, 3), 0xAB);
  // The CV travels as CV minus one in four hex digits: 29 gives 001C and 1024 gives 03FF. A write
  // appends the value, here 83. Neither address 3 nor the paged mode shows up in the bytes.
  EXPECT_EQ(requests(), (QList<QByteArray>{"0B001C\r", "0A000083\r", "0B03FF\r"}));
  EndComm(true);
  EXPECT_EQ(requests().last(), "01\r");
}

TEST_F(LenzDp, DeviceErrors) {
  open();
  struct Case {
    const char* mode;
    int16_t result;
  } cases[] = {
      {"wronganswer", StationResult::WrongAnswer},
      {"noack", StationResult::NoAck},
      {"overcurrent", StationResult::ShortCircuit},  // reported, never a silent cancel
      {"garbage", StationResult::WrongAnswer},       // an answer of no known form: reported too
  };
  for (const auto& c : cases) {
    station->setMode(c.mode);
    EXPECT_EQ(ReadCV(29, 3), c.result) << c.mode;
    EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), c.result) << c.mode;
  }
  // The failed writes tried to store 1, so the old 6 proves that none took effect.
  EXPECT_EQ(station->logic.cv(29), 6);
}

TEST_F(LenzDp, ShortAnswerAfterTheResendIsNoAnswer) {
  station->setMode("short");  // "OK" CR: one byte short
  open();
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(WriteCV(1, 0x83, 3, ProgDirect), StationResult::NoAnswer);
  EXPECT_EQ(requests(), (QList<QByteArray>{"0A000083\r", "0A000083\r"}));
  // Two waits of over 2 and up to 3 seconds plus one extra second give 5000 to 7000 ms.
  EXPECT_GT(elapsedSince(t0), 2 * 2000 + 1000);
  EXPECT_LE(elapsedSince(t0), 2 * 3000 + 1000);
  EXPECT_EQ(label(), "");  // the write shows nothing
  EXPECT_EQ(ReadCV(29, 3), StationResult::NoAnswer);
  EXPECT_EQ(label(), "Keine / falsche Antwort vom Basisgerät!");
}

TEST_F(LenzDp, AnswerToTheResendIsTaken) {
  open();
  station->setMode("silentonce");
  EXPECT_EQ(ReadCV(29, 3), 6);
  EXPECT_EQ(requests().size(), 2);
}

TEST_F(LenzDp, CancelDuringTheWait) {
  station->setMode("silent");
  open();
  // Scheduled beforehand because ReadCV does not return until its wait ends.
  cancelAt(300);
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(29, 3), StationResult::Cancelled);
  EXPECT_EQ(elapsedSince(t0), 300);
  EXPECT_EQ(requests().size(), 1);
}
