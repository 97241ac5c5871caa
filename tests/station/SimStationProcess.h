#pragma once
// The simulator program (VELKOR_SIMSTATION) serving one station on a pseudo-terminal, for tests
// that talk to it through the program's real serial port, with real time.
#include <gtest/gtest.h>

#include <QFile>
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
  // Limits far above its start's time, which a busy machine makes seconds.
  ASSERT_TRUE(sim.waitForStarted(60'000));
  ASSERT_TRUE(sim.waitForReadyRead(60'000)) << "the simulator did not name its terminal";
  const QString tty = QString::fromLocal8Bit(sim.readLine()).trimmed();
  ASSERT_TRUE(tty.startsWith("/dev/pts/")) << tty.toStdString();
  const qsizetype link = extra.indexOf("--link");
  const QString path = link >= 0 && link + 1 < extra.size() ? extra[link + 1] : tty;
  modInclude::iniFile = dir.filePath("VELKOR.INI");
  ASSERT_TRUE(ini::writeString(modInclude::iniFile, "Ports", QStringLiteral("COM%1").arg(port), path));
}

// The settings a program folder needs for the station that startSimStation serves as COM<port>:
// written into that folder's VELKOR.INI before the program starts (the terminal's path, or the
// --link path, pinned to the COM number), with the folder's Default.dec from the shipped one.
inline void settingsForProgram(const QString& folder, const QString& baseUnit, int port, int timeout,
                               QString path = QString()) {
  const QString com = QStringLiteral("COM%1").arg(port);
  if (path.isEmpty()) path = ini::getString(modInclude::iniFile, "Ports", com, "");
  const QString file = folder + "/VELKOR.INI";
  ASSERT_TRUE(ini::writeString(file, "Ports", com, path));
  ASSERT_TRUE(ini::writeString(file, "VELKOR", "BaseUnit", baseUnit));
  ASSERT_TRUE(ini::writeString(file, "VELKOR", "ComPort", QString::number(port)));
  ASSERT_TRUE(ini::writeString(file, "VELKOR", "Timeout", QString::number(timeout)));
  ASSERT_TRUE(ini::writeString(file, "VELKOR", "Delay", "0"));
  QFile::copy(qEnvironmentVariable("VELKOR_PROG_DIR") + "/Default.dec", folder + "/Default.dec");
}

// Everything the simulator has written on its output so far, line by line; `kept` holds what
// earlier calls read.
inline QStringList outputLines(QProcess& sim, QString& kept) {
  kept += QString::fromLocal8Bit(sim.readAllStandardOutput());
  return kept.split('\n', Qt::SkipEmptyParts);
}

// Closes the program's port and ends the simulator.
inline void stopSimStation(QProcess& sim) {
  serial::Comm1().setPortOpen(false);
  sim.closeWriteChannel();  // the simulator ends when its input closes
  if (!sim.waitForFinished(60'000)) sim.kill();
  modInclude::iniFile.clear();
}

}  // namespace stationtest
