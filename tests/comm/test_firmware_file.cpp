// The start of the MX1 firmware download from the menu: the station type and a held link refused
// with a box, the file read and refused when not whole, the question asked, and on "Yes" the
// download in the progress dialog against the simulated MX1's boot loader (virtual clock).
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "comm/FirmwareFile.h"
#include "comm/dlg_comm.h"
#include "tests/comm/CommDialogUser.h"
#include "platform/msgbox.h"
#include "station/firmware.h"
#include "station/firmware_proto.h"
#include "tests/sim/mx1text_sim.h"
#include "tests/station/FamilyFixture.h"
#include "tests/station/IntelHexRecord.h"
#include "tests/comm/WithProgressDialog.h"

using namespace velkor;
using namespace velkor::firmware;
using hextest::hexFile;

namespace {
// The image a file of the pattern at `addresses` gives: the pattern there, 0xFF elsewhere.
QByteArray imageOf(std::initializer_list<int> addresses) {
  QByteArray image(kImageSize, char(0xFF));
  for (int a : addresses) image.replace(a, 16, hextest::pattern(a));
  return image;
}
}  // namespace

class FirmwareFile : public FamilyFixture<::sim::Mx1TextStation> {
 protected:
  void SetUp() override { use(MX1, std::make_shared<::sim::Mx1TextStation>()); }
  void TearDown() override {
    dlgComm().hide();
    FamilyFixture::TearDown();
  }
  msgbox::Recorder boxes;
};

TEST_F(FirmwareFile, LoadingTheFileAsksFirst) {
  QTemporaryDir dir;
  const QString good = dir.filePath("Mx1_2k.hex"), bad = dir.filePath("bad.hex");
  const QByteArray file = hexFile({0x2000, 0x2010});
  for (const auto& [path, bytes] : {std::pair{good, file}, std::pair{bad, file.left(file.size() - hextest::endRecord().size())}}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  auto& s = state();
  int asked = 0;
  auto choose = [&](const QString& path) {
    return [&asked, path] {
      ++asked;
      return path;
    };
  };

  s.comType = LI100;
  LoadFirmwareFile(choose(good));
  EXPECT_EQ(boxes.texts(), QStringList{"Diese Funktion ist nur mit dem Zimo MX1-2000-Basisgerät möglich.\r"
                                       "Stellen Sie den Gerätetyp unter Parameter | Optionen entsprechend ein."});
  s.comType = MX1V25;
  s.commCnt = 1;
  boxes.clear();
  LoadFirmwareFile(choose(good));
  EXPECT_EQ(boxes.texts(), QStringList{"Die Schnittstelle wird von einem anderen Fenster benutzt.\r"
                                       "Bitte erst alle Fahr- und Schaltfenster schließen!"});
  EXPECT_EQ(asked, 0);
  s.commCnt = 0;
  s.comType = MX1;

  boxes.clear();
  romImage() = QByteArray(kImageSize, char(0xFF));
  LoadFirmwareFile(choose(bad));
  EXPECT_EQ(boxes.texts(), QStringList{"Die Firmware-Datei ist unvollständig:\rder Endesatz fehlt!"});
  EXPECT_TRUE(lineIsBlank(romImage(), 0x2000));

  boxes.clear();
  boxes.queue(msgbox::Answer::No);
  s.comDo = JobTest;
  LoadFirmwareFile(choose(good));
  EXPECT_EQ(boxes.texts(), QStringList{"Firmware-Datei " + good + " einspielen?"});
  EXPECT_EQ(romImage(), imageOf({0x2000, 0x2010}));
  EXPECT_EQ(romBlocks, 2);
  EXPECT_EQ(s.comDo, JobTest);  // not started

  boxes.clear();
  boxes.queue(msgbox::Answer::Yes);
  commdialog::PressOkWhenDone press;
  LoadFirmwareFile(choose(good));
  EXPECT_EQ(s.comDo, JobFirmware);
  EXPECT_EQ(dlgComm().lblCommStatus->text(), "Übertragung der Firmware abgeschlossen!");
  EXPECT_EQ(station->image, imageOf({0x2000, 0x2010}));
  EXPECT_EQ(asked, 3);
}
