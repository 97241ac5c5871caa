// The simulated decoder that every station family's simulator shares: behaviours, registers,
// the banked window and the dump.
#include <gtest/gtest.h>

#include "tests/sim/decoder_model.h"

using sim::Decoder;

namespace {
std::optional<uint8_t> none() { return std::nullopt; }
}  // namespace

TEST(DecoderModel, BehavioursOnWrite) {
  struct Case {
    const char* behaviour;
    uint8_t before29;
    int cv;
    uint8_t written;
    std::optional<uint8_t> readBack;
  };
  const Case cases[] = {
      {"normal", 6, 29, 38, 38},
      {"nolong", 6, 29, 38, 6},                 // bit 5 dropped
      {"nolong", 6, 3, 0x20, 0x20},             // only CV29
      {"keepbits", 0xC8, 29, 0x26, 0xEE},       // bits 3, 6, 7 stay as they were
      {"keepbits", 0x00, 29, 0xFF, 0x37},
      {"readsother:3=10", 6, 3, 12, 10},
      {"readsother:3=10", 6, 4, 12, 12},
      {"gonefrom:1", 6, 3, 12, none()},
  };
  for (const Case& c : cases) {
    Decoder d;
    ASSERT_TRUE(d.setBehaviour(QString::fromLatin1(c.behaviour))) << c.behaviour;
    d.setCv(29, c.before29);
    EXPECT_EQ(d.write(c.cv, c.written), c.readBack) << c.behaviour << " CV" << c.cv;
    EXPECT_EQ(d.read(c.cv), c.readBack) << c.behaviour << " CV" << c.cv;
  }
}

TEST(DecoderModel, GoneFromACvOn) {
  Decoder d;
  ASSERT_TRUE(d.setBehaviour(u"gonefrom:8"));
  d.setCv(7, 35);
  d.setCv(1, 3);
  EXPECT_EQ(d.read(7), 35);
  EXPECT_TRUE(d.present());
  EXPECT_EQ(d.read(8), none());
  EXPECT_EQ(d.read(1), none());  // gone for good, also for CVs below
  EXPECT_EQ(d.write(1, 4), none());
  EXPECT_FALSE(d.present());
  EXPECT_EQ(d.cv(1), 3);
}

TEST(DecoderModel, RefusesUnknownBehaviours) {
  for (const char* spec : {"", "Normal", "nolong:1", "readsother", "readsother:3", "readsother:0=1",
                           "readsother:3=256", "gonefrom", "gonefrom:1025", "gonefrom:x"}) {
    Decoder d;
    EXPECT_FALSE(d.setBehaviour(QString::fromLatin1(spec))) << spec;
    EXPECT_EQ(d.behaviour(), Decoder::Behaviour::Normal) << spec;
  }
}

TEST(DecoderModel, RegistersOfRegisterMode) {
  Decoder d;
  d.setCv(5, 99);
  d.setCv(29, 6);
  d.setCv(8, 145);
  EXPECT_EQ(d.readRegister(5), 6);
  EXPECT_EQ(d.writeRegister(5, 14), 14);
  EXPECT_EQ(d.cv(29), 14);
  EXPECT_EQ(d.cv(5), 99);
  EXPECT_EQ(d.readRegister(8), 145);
  EXPECT_EQ(d.writeRegister(6, 3), 3);  // the page register is no CV
  EXPECT_EQ(d.readRegister(6), 3);
  EXPECT_EQ(d.cv(6), 0);
  for (int reg : {0, 9, 29}) EXPECT_EQ(d.readRegister(reg), none()) << reg;
}

TEST(DecoderModel, BankedWindowKeepsOneBankPerIndexPair) {
  Decoder d;
  d.setBankWindow(31, 32, 257, 256);
  d.write(31, 0);
  d.write(32, 1);
  d.write(300, 11);
  d.write(32, 2);
  EXPECT_EQ(d.read(300), 0);
  d.write(300, 22);
  d.write(32, 1);
  EXPECT_EQ(d.read(300), 11);
  EXPECT_EQ(d.bankedCv(300, 0, 2), 22);
  EXPECT_EQ(d.cv(300), 0);         // the raw memory is not the banked CV
  EXPECT_EQ(d.read(256), 0);       // outside the window
  d.write(256, 5);
  EXPECT_EQ(d.dump(), QByteArray("32=1\n256=5\n300[0,1]=11\n300[0,2]=22\n").prepend("31=0\n"));
}

TEST(DecoderModel, DumpListsSetAndWrittenCvs) {
  Decoder d;
  d.setCv(1, 3);
  d.write(17, 0);  // written, though 0
  d.write(18, 210);
  EXPECT_EQ(d.dump(), QByteArray("1=3\n17=0\n18=210\n"));
  ASSERT_EQ(d.writes().size(), 2);
  EXPECT_EQ(d.writes()[1], std::make_pair(18, 210));
}
