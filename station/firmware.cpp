#include "station/firmware.h"

#include "state/MainState.h"
#include "platform/pump.h"
#include "platform/serial.h"
#include "station/Exchange.h"
#include "station/Link.h"
#include "station/LinkSettings.h"
#include "station/LinkUsers.h"
#include "station/StationOps.h"
#include "station/Wait.h"
#include "station/Progress.h"
#include "station/firmware_proto.h"

#include <cmath>

namespace velkor {

namespace firmware {
QByteArray& romImage() {
  static QByteArray image(kImageSize, char(0xFF));
  return image;
}
int romBlocks = 1;
}  // namespace firmware

namespace {

using namespace firmware;

const QByteArray kDownload = "Download\r\r";
const QByteArray kLoaderReady = "load...";
constexpr int kMaxFailures = 20;

void dropWaiting(serial::SComm& port) {
  port.setInputLen(0);
  if (port.InBufferCount() > 0) port.Input();
}

// One boot-loader answer: up to 32 polls; a poll reads single bytes until "?", "E" or "b" or
// until nothing more comes, and waits 20 ms when it read nothing at all. 0 when nothing came.
char loaderAnswer(serial::SComm& port) {
  port.setInputLen(1);
  char last = 0;
  for (int poll = 0; poll < 32; ++poll) {
    bool readAny = false;
    for (QByteArray b = port.Input(); !b.isEmpty(); b = port.Input()) {
      readAny = true;
      last = b[0];
      if (last == '?' || last == 'E' || last == 'b') return last;
    }
    if (!readAny) DelayMsec(20);
  }
  return last;
}

// Sends the image; the status says how it ended.
void transfer(serial::SComm& port) {
  const QByteArray& image = romImage();
  int address = 0, failures = 0;
  while (address < kImageSize) {
    if (lineIsBlank(image, address)) {
      address += kLineBytes;
      continue;
    }
    const int lineAddress = address;
    dropWaiting(port);
    port.Output(firmwareLine(image, lineAddress));
    address += kLineBytes;
    if (address % 256 == 0) {
      const double percent = std::nearbyint(double(address) / romBlocks / kLineBytes * 100);
      if (percent < 100) modInclude::ShowProgress(static_cast<float>(percent));
    }
    pump::doEvents();
    if (exchange::comBreak()) {
      setCommStatus("Übertragung der Firmware abgebrochen!");
      return;
    }
    switch (loaderAnswer(port)) {
      case '?':
        failures = 0;
        break;
      case 'b':  // the loader starts its bank again
        failures = 0;
        address = lineAddress >= 0x8000 ? 0x8000 : 0;
        break;
      case 'E':
        failures = 0;
        address = lineAddress;
        break;
      default:
        // Nothing recognisable: the line is not known to have arrived, so it goes again; a
        // loader that never answers sensibly ends the download as a failure.
        address = lineAddress;
        if (++failures >= kMaxFailures) {
          beepUser();
          setCommStatus("Übertragungsfehler, Einspielen der Firmware nicht möglich!");
          return;
        }
    }
  }
  beepUser();
  setCommStatus("Übertragung der Firmware abgeschlossen!");
  modInclude::ShowProgress(100);
}

// Every way out from the boot-loader request on: the loader is told the end, the dialog ends.
void finish(serial::SComm& port) {
  if (port.PortOpen()) {
    DelayMsec(500);
    for (int i = 0; i < 3; ++i) port.Output(".");
    DelayMsec(55);
    port.setPortOpen(false);
  }
  const bool cancelled = exchange::comBreak();
  exchange::clearCancel();
  if (cancelled)
    hideComm();
  else
    setCommButtonCaption("OK");
}

void endWith(const QString& status) {
  beepUser();
  setCommStatus(status);
  setCommButtonCaption("OK");
}

}  // namespace

void SendFirm() {
  auto& s = state();
  setCommStatus("Beginne Kommunikation ...");
  setCommButtonCaption("Abbruch");
  pump::doEvents();
  if (s.commCnt > 0) {
    endWith(linkHeldText("\r\n"));
    return;
  }
  const QString failure = initComm(false);
  if (!failure.isEmpty()) {
    endWith(failure);
    return;
  }

  // Ask the running base unit for its boot loader, in its text protocol.
  auto& comm = serial::Comm1();
  dropAllInput();
  comm.Output(kDownload);
  setCommStatus("Warten auf Basisgerät ...");
  WaitForData(11);
  if (comm.InBufferCount() < 7) {
    dropAllInput();
    DelayMsec(400);
    comm.Output(kDownload);
    WaitForData(11);
  }
  QByteArray text = readAllInput();
  serial::SComm port;
  if (exchange::comBreak()) {
    FinishComm();
    finish(port);
    return;
  }
  bool ready = text.endsWith(kLoaderReady);
  FinishComm();
  DelayMsec(400);

  // The loader's port: the same COM number with the base unit's line settings, modem lines down.
  const LinkSettings link = linkSettings();
  port.setCommPort(link.comPort);
  port.setPortsFile(modInclude::iniFile);
  port.setSettings(serialSettings(link.comType, link.comBaudrate));
  port.setHandshaking(0);
  port.setInputLen(0);
  if (!port.setPortOpen(true)) {
    endWith("Kann Kommunikationsschnittstelle nicht öffnen (0)!");
    finish(port);
    return;
  }
  port.setRTSEnable(false);
  port.setDTREnable(false);
  for (int attempt = 0; !ready && attempt < 3; ++attempt) {
    port.Output(kDownload);
    port.setInputLen(16);
    text += port.Input();
    if (text.contains(kLoaderReady)) {
      ready = true;
    } else {
      dropWaiting(port);
      DelayMsec(500);
    }
  }
  if (!ready) {
    endWith(kTextNoAnswerTest);
    finish(port);
    return;
  }

  setCommStatus("Übertragung läuft...\r\nMX1 und PC jetzt nicht abschalten!");
  DelayMsec(400);
  dropWaiting(port);
  modInclude::ShowProgress(0);
  transfer(port);
  finish(port);
}

}  // namespace velkor
