// Zimo binary exchanges (MX1BIN, MXULF) against the simulated station on the virtual clock:
// status test, CV read and CV write, busy answers, refusals, corrupted frames, silence, cancel.
#include "FamilyFixture.h"

#include "station/Framing.h"
#include "station/zimobin.h"
#include "tests/sim/zimobin_sim.h"

using namespace velkor;
namespace zb = velkor::zimobin;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// An MX1 that corrupts the value of every result answer and leaves the check byte as it was:
// a transfer fault on the line.
class CorruptingStation : public ::sim::Mx1BinStation {
 public:
  void receive(const QByteArray& bytes) override {
    for (auto part : logic.receiveParts(bytes)) {
      if (part.programming) {
        QByteArray content = zb::unstuff(part.bytes.mid(2, part.bytes.size() - 3));
        content[content.size() - 2] = char(content.at(content.size() - 2) ^ 0x40);
        part.bytes = QByteArray(2, char(zb::kStart)) + zb::stuff(content) + char(zb::kEnd);
      }
      reply(part.bytes, part.programming ? progDelayMs : replyDelayMs);
    }
  }
};

}  // namespace

class ZimoBinary : public FamilyFixture<::sim::Mx1BinStation> {
 protected:
  void SetUp() override { use(MX1BIN, std::make_shared<::sim::Mx1BinStation>()); }
  // The bodies of the messages the station received since the link opened.
  QList<QByteArray> bodies() const {
    QList<QByteArray> out;
    for (const auto& r : station->logic.requests()) out << r.body;
    return out;
  }
  void openLink() {
    open();
    opened_ = station->logic.requests().size();
  }
  QList<velkor::sim::ZimoBinRequest> sinceOpen() const { return station->logic.requests().mid(opened_); }
  QList<QByteArray> bodiesSinceOpen() const {
    QList<QByteArray> out;
    for (const auto& r : sinceOpen()) out << r.body;
    return out;
  }
  qsizetype opened_ = 0;
};

TEST_F(ZimoBinary, StatusTestShowsModelVersionsAndStationStatus) {
  auto& s = state();
  runTestJob();
  EXPECT_EQ(label(),
            "MX1 2000 / HS\r\nSoftware 3.05 vom 15.3.2009\r\nBoot ROM 1.02\r\n"
            "DCC Datenformat aktiv\r\nFahrspannung eingeschaltet");
  // opening exchange, status query, station status query, closing message
  EXPECT_EQ(bodies(), (QList<QByteArray>{hex("00"), hex("110401"), hex("0d00"), hex("0203"), hex("110400")}));
  EXPECT_EQ(s.commCnt, 0);
  EXPECT_EQ(beeps, 1);
}

TEST_F(ZimoBinary, StatusTestOfAnMxUlfShowsItsSerialNumber) {
  auto ulf = std::make_shared<::sim::MxUlfStation>();
  ulf->logic.stationStatus = 0x07;
  use(MX1ULF, ulf);
  runTestJob();
  EXPECT_EQ(label(),
            "MXULF\r\nSoftware 3.05 vom 15.3.2009\r\nBoot ROM 1.02\rSer. Nr. 123456\r\n"
            "Sammelstop ein\r\nFahrspannung eingeschaltet\r\nÜberstrom (UES) aktiv");
}

TEST_F(ZimoBinary, SilentStationIsAskedTwiceAndReportedWithoutAHang) {
  station->setMode("silent");
  const pump::Ms t0 = clock.now();
  runTestJob();
  EXPECT_EQ(label(), "Keine Antwort vom Basisgerät!");
  const QList<QByteArray> b = bodies();
  EXPECT_EQ(b.count(hex("0d00")), 2);
  EXPECT_EQ(state().commCnt, 0);
  EXPECT_LT(elapsedSince(t0), 120000);  // the opening and closing frames wait 30 s each
}

TEST_F(ZimoBinary, StatusAnswerWithAWrongCheckByteGivesAnEmptyText) {
  station->setMode("wrongcrc");
  runTestJob();
  EXPECT_EQ(label(), "");
  EXPECT_EQ(bodies().count(hex("0203")), 0);  // no station status query after an unusable answer
}

TEST_F(ZimoBinary, ReadsAValueAndAcknowledgesTheResultWithItsSequenceNumber) {
  openLink();
  EXPECT_EQ(ReadCV(300, 3), 0);
  station->logic.setCv(8, 145);
  EXPECT_EQ(ReadCV(8, 3), 145);
  const QList<velkor::sim::ZimoBinRequest> r = sinceOpen();
  ASSERT_EQ(r.size(), 4);
  EXPECT_EQ(r[0].body, hex("138000012c"));
  EXPECT_EQ(r[2].body, hex("1380000008"));
  EXPECT_EQ(r[3].type, zb::kTypeAck);
  ASSERT_TRUE(station->logic.lastResultSeq().has_value());
  EXPECT_EQ(r[3].body, zb::ack(*station->logic.lastResultSeq()));
  EXPECT_EQ(r[1].type, zb::kTypeAck);
}

// A station that sends long frames (two-byte check): the status test, a read and both writes
// work as with short frames.
TEST_F(ZimoBinary, AStationSendingLongFramesIsReadCorrectly) {
  station->setMode("long");
  runTestJob();
  EXPECT_EQ(label(),
            "MX1 2000 / HS\r\nSoftware 3.05 vom 15.3.2009\r\nBoot ROM 1.02\r\n"
            "DCC Datenformat aktiv\r\nFahrspannung eingeschaltet");
  openLink();
  station->logic.setCv(8, 145);
  EXPECT_EQ(ReadCV(8, 3), 145);
  EXPECT_EQ(ReadCV(29, 3), 6);
  EXPECT_EQ(WriteCV(29, 14, 3, ProgDirect), 14);
  EXPECT_EQ(station->logic.cv(29), 14);
  state().comDo = JobWriteMain;
  EXPECT_EQ(WriteCV(3, 9, 1000, ProgDirect), 9);
  ASSERT_EQ(station->logic.mainWrites().size(), 1);
  // Each result was acknowledged with the sequence number of its long frame.
  int acks = 0;
  for (const auto& r : sinceOpen()) acks += r.type == zb::kTypeAck;
  EXPECT_EQ(acks, 3);
  EXPECT_EQ(sinceOpen().last().body, zb::writeCvMain(1000, 3, 9));
}

TEST_F(ZimoBinary, WritesOnTheProgrammingTrackAndReturnsTheValueReadBack) {
  openLink();
  EXPECT_EQ(WriteCV(29, 14, 3, ProgPaged), 14);
  EXPECT_EQ(station->logic.cv(29), 14);
  const QList<velkor::sim::ZimoBinRequest> r = sinceOpen();
  ASSERT_EQ(r.size(), 2);
  EXPECT_EQ(r[0].body, hex("138000001d0e"));
  EXPECT_EQ(r[1].type, zb::kTypeAck);
}

TEST_F(ZimoBinary, WritesOnTheMainTrackWithoutSecondAnswer) {
  auto& s = state();
  openLink();
  s.comDo = JobWriteMain;
  s.progAddr = 55;  // not used by this protocol
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(WriteCV(29, 6, 1000, ProgDirect), 6);
  EXPECT_LT(elapsedSince(t0), 1000);
  EXPECT_EQ(bodiesSinceOpen(), QList<QByteArray>{hex("1383e8001d06")});
  ASSERT_EQ(station->logic.mainWrites().size(), 1);
  EXPECT_EQ(station->logic.mainWrites()[0].addr, 1000);
}

TEST_F(ZimoBinary, ABusyStationIsAskedAgainAfterOneSecond) {
  station->setMode("busyonce");
  openLink();
  EXPECT_EQ(ReadCV(29, 3), 6);
  EXPECT_EQ(bodiesSinceOpen().count(hex("138000001d")), 2);
  station->setMode("busyonce");  // used up: normal from now on
  EXPECT_EQ(WriteCV(29, 8, 3, ProgDirect), 8);
}

TEST_F(ZimoBinary, BusyForeverEndsAfterTheTimeoutAndOnCancel) {
  auto& s = state();
  station->setMode("busy");
  openLink();
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(29, 3), StationResult::NoAnswer);
  EXPECT_GT(elapsedSince(t0), 2000);
  EXPECT_LT(elapsedSince(t0), 5000);
  EXPECT_GT(bodiesSinceOpen().size(), 2);
  EXPECT_EQ(WriteCV(29, 8, 3, ProgDirect), StationResult::NoAnswer);

  s.comTimeout = 999;
  cancelAt(4500);
  const pump::Ms t1 = clock.now();
  EXPECT_EQ(ReadCV(29, 3), StationResult::Cancelled);
  EXPECT_LT(elapsedSince(t1), 6000);
}

TEST_F(ZimoBinary, RefusalsAndSecondAnswerErrors) {
  station->setMode("refuse");
  station->logic.refuseCode = 0x05;
  openLink();
  EXPECT_EQ(ReadCV(29, 3), -1035);
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), -1035);

  station->setMode("seconderror");
  station->logic.secondErrorCode = 0x03;
  const qsizetype before = station->logic.requests().size();
  EXPECT_EQ(ReadCV(29, 3), -1103);
  EXPECT_EQ(WriteCV(29, 1, 3, ProgDirect), -1103);
  const auto r = station->logic.requests().mid(before);
  ASSERT_EQ(r.size(), 4);
  EXPECT_EQ(r[1].type, zb::kTypeAck);  // the error answer is acknowledged too
  EXPECT_EQ(station->logic.cv(29), 6);
}

TEST_F(ZimoBinary, ACorruptedValueIsNeverTakenAsRead) {
  use(MX1BIN, std::make_shared<CorruptingStation>());
  station->logic.setCv(8, 145);
  openLink();
  EXPECT_EQ(ReadCV(8, 3), StationResult::WrongAnswer);
  EXPECT_EQ(WriteCV(29, 14, 3, ProgDirect), StationResult::WrongAnswer);
  // no acknowledgement for a frame that was not taken
  for (const auto& r : sinceOpen()) EXPECT_NE(r.type, zb::kTypeAck);
}

TEST_F(ZimoBinary, FramesWithAWrongCheckByteCountAsNoAnswer) {
  station->setMode("wrongcrc");
  openLink();
  EXPECT_EQ(ReadCV(8, 3), StationResult::NoAnswer);
  EXPECT_EQ(label(), "Keine / falsche Antwort vom Basisgerät!");
  EXPECT_EQ(WriteCV(8, 3, 3, ProgDirect), StationResult::NoAnswer);
}

TEST_F(ZimoBinary, SilenceAndGarbageGiveNoAnswer) {
  for (const char* mode : {"silent", "garbage", "short"}) {
    SCOPED_TRACE(mode);
    station->setMode(mode);
    openLink();
    setCommStatus("");
    EXPECT_EQ(ReadCV(8, 3), StationResult::NoAnswer);
    EXPECT_EQ(label(), "Keine / falsche Antwort vom Basisgerät!");
    EXPECT_EQ(WriteCV(8, 3, 3, ProgDirect), StationResult::NoAnswer);
    EndComm(true);
  }
}

TEST_F(ZimoBinary, SilentStationGetsTheSameMessageAgainAfterTheFirstWait) {
  openLink();
  station->setMode("silentonce");
  EXPECT_EQ(ReadCV(29, 3), 6);
  EXPECT_EQ(bodiesSinceOpen().mid(0, 2), (QList<QByteArray>{hex("138000001d"), hex("138000001d")}));
}

TEST_F(ZimoBinary, CancelWhileTheDecoderIsProgrammedEndsWithoutAcknowledgement) {
  station->progDelayMs = 5000;
  openLink();
  cancelAt(1000);
  const pump::Ms t0 = clock.now();
  EXPECT_EQ(ReadCV(29, 3), StationResult::Cancelled);
  EXPECT_LT(elapsedSince(t0), 1500);
  EXPECT_EQ(label(), "");
  for (const auto& r : sinceOpen()) EXPECT_NE(r.type, zb::kTypeAck);
}
