#pragma once
// The simulator program (VELKOR_SIMSTATION) serving one station on a pseudo-terminal, for tests
// that talk to it through the program's real serial port, with real time.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "state/MainState.h"
#include "platform/ini.h"
#include "platform/serial.h"

namespace stationtest {

// Starts the simulator for `station` and names its pseudo-terminal as COM<port> in a VELKOR.INI
// in `dir`, the program's INI file from then on. Use with ASSERT_NO_FATAL_FAILURE. `extra`:
// further options of the simulator (--mode, --delay); with --link the COM number is pinned to
// the link, which a simulator started again with the same link serves under the same name.
inline void startSimStation(QProcess& sim, const QTemporaryDir& dir, const QString& station, int port,
                            const QStringList& extra = {}) {
  sim.start(VELKOR_SIMSTATION, QStringList{"--station", station} + extra);
  ASSERT_TRUE(sim.waitForStarted(5000));
  ASSERT_TRUE(sim.waitForReadyRead(5000));
  const QString tty = QString::fromLocal8Bit(sim.readLine()).trimmed();
  ASSERT_TRUE(tty.startsWith("/dev/pts/")) << tty.toStdString();
  const qsizetype link = extra.indexOf("--link");
  const QString path = link >= 0 && link + 1 < extra.size() ? extra[link + 1] : tty;
  modInclude::iniFile = dir.filePath("VELKOR.INI");
  ASSERT_TRUE(ini::writeString(modInclude::iniFile, "Ports", QStringLiteral("COM%1").arg(port), path));
}

// Closes the program's port and ends the simulator.
inline void stopSimStation(QProcess& sim) {
  serial::Comm1().setPortOpen(false);
  sim.closeWriteChannel();  // the simulator ends when its input closes
  if (!sim.waitForFinished(3000)) sim.kill();
  modInclude::iniFile.clear();
}

}  // namespace stationtest
