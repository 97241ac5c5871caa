#include "comm/FirmwareFile.h"

#include "comm/dlg_comm.h"
#include "platform/msgbox.h"
#include "state/MainState.h"
#include "station/LinkUsers.h"
#include "station/StationOps.h"
#include "station/firmware.h"
#include "station/firmware_proto.h"

#include <QFile>

namespace velkor {

namespace {
using namespace firmware;
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;  // a HEX file of 64 KB is about 180 KB
}  // namespace

void LoadFirmwareFile(const std::function<QString()>& chooseFile, QWidget* parent) {
  auto& s = state();
  if (s.comType != MX1 && s.comType != MX1V25) {
    msgbox::show("Diese Funktion ist nur mit dem Zimo MX1-2000-Basisgerät möglich.\r"
                 "Stellen Sie den Gerätetyp unter Parameter | Optionen entsprechend ein.",
                 msgbox::Buttons::OK, msgbox::Icon::None, QString(), parent);
    return;
  }
  // The port of a cab or panel cannot be taken over, and the base unit must not be left in its
  // boot loader.
  if (s.commCnt > 0) {
    msgbox::show(linkHeldText("\r"), msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), parent);
    return;
  }
  const QString name = chooseFile ? chooseFile() : QString();
  if (name.isEmpty()) return;
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize) {
    msgbox::show("Die Firmware-Datei " + name + " kann nicht gelesen werden!", msgbox::Buttons::OK,
                 msgbox::Icon::Exclamation, QString(), parent);
    return;
  }
  HexImage hex;
  QString error;
  if (!readIntelHex(file.readAll(), hex, error)) {
    msgbox::show(error, msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), parent);
    return;
  }
  romImage() = hex.image;
  romBlocks = romBlocksFor(hex.dataBytes);
  if (msgbox::show("Firmware-Datei " + name + " einspielen?", msgbox::Buttons::YesNo, msgbox::Icon::Question,
                   QString(), parent) != msgbox::Answer::Yes)
    return;
  dlgComm().runJob(JobFirmware, false);
}

}  // namespace velkor
