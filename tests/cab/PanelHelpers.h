#pragma once
// What the tests read off a switch panel, and opening one as the switch button does.
#include <QImage>
#include <QLabel>
#include <QStringList>

#include "cab/frmPanel.h"
#include "state/MainState.h"
#include "state/RecordShown.h"
#include "platform/pump.h"
#include "station/Exchange.h"
#include "tests/sim/accessory_state.h"

namespace paneltest {

// What lamp i shows: "on", "off" (the red lamp) or "dark" (the design lamp); "?" for none of them.
inline QString lamp(const frmPanel* w, int i) {
  const QImage shown = w->cmdFunc[size_t(i)]->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  for (const char* name : {"on", "red", "dark"}) {
    const QImage file(modInclude::bmpDir + "/lmp" + name + "_n.bmp");
    if (!file.isNull() && shown == file.convertToFormat(QImage::Format_RGB32)) return QString(name) == "red" ? "off" : name;
  }
  return "?";
}

inline QStringList lamps(const frmPanel* w) {
  QStringList l;
  for (int i = 0; i < 4; ++i) l << lamp(w, i);
  return l;
}

// Where a panel's lamps differ from what the station holds for `address`, one line per lamp (none:
// they agree); a dark lamp (not known) passes when `darkAllowed`.
inline QStringList lampsAgainst(const frmPanel* w, ::sim::AccessoryOutputs& outputs, int address, bool darkAllowed) {
  QStringList wrong;
  const QStringList shown = lamps(w);
  for (int i = 0; i < 4; ++i) {
    const QString held = outputs.on(address, i) ? "on" : "off";
    if (shown[i] != held && !(shown[i] == "dark" && darkAllowed))
      wrong << QStringLiteral("panel %1 lamp %2 shows %3, the station holds %4").arg(address).arg(i + 1).arg(shown[i], held);
  }
  return wrong;
}

// The start of a panel test: the shared state, the window tables and the link's guard as at
// program start, the program folder's bitmaps, and the record form showing what `shown` gives.
inline void freshStart(std::function<velkor::RecordShown()> shown) {
  velkor::resetState();
  modInclude::clearWindowTables();
  velkor::exchange::reset();
  modInclude::bmpDir = qEnvironmentVariable("VELKOR_PROG_DIR");
  velkor::setRecordShownSource(std::move(shown));
}

// A panel in `slot`, created, tagged and loaded as the switch button's opener does, then shown;
// its opening exchange runs once the event loop gets to it, as in the program.
inline frmPanel* open(int slot) {
  using namespace modInclude;
  auto* w = new frmPanel;
  curPanel = int16_t(slot);
  panelReady[size_t(slot)] = 0;
  panelForms[size_t(slot)] = w;
  if (panelCount < slot) panelCount = int16_t(slot);
  w->setProperty("Tag", QString::number(slot));
  w->Form_Load();
  curPanel = -1;
  w->show();
  pump::doEvents();
  return w;
}

}  // namespace paneltest
