#pragma once
// What the benchmarks share: starting and ending a simulator, the two sides of a round run in
// turn, min / median / max of a series, the vehicles' standard order, a few texts, and the
// verdicts and exit status of bench/README.md.
#include "bench/BenchCli.h"

#include <QByteArray>
#include <QMessageLogContext>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace simbench {

// Starts the simulator program `simstation` for `station`; returns its terminal's path (empty on
// failure).
inline QByteArray startSim(QProcess& p, const QString& simstation, const char* station, const QStringList& extra = {}) {
  p.start(simstation, QStringList{"--station", station} + extra);
  if (!p.waitForStarted(5000) || !p.waitForReadyRead(5000)) return {};
  return p.readLine().trimmed();
}

// Ends it as a user would: its input closes.
inline void stopSim(QProcess& p) {
  p.closeWriteChannel();
  if (!p.waitForFinished(3000)) p.kill();
  p.waitForFinished(1000);
}

// Runs `program` with `args` to its end: false when it does not start, does not end within
// `limitMs` (it is killed then) or ends with a status other than 0. Every helper has a limit.
inline bool runHelper(const QString& program, const QStringList& args, int limitMs) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, args);
  if (!p.waitForStarted(5000)) return false;
  if (!p.waitForFinished(limitMs)) {
    p.kill();
    p.waitForFinished(1000);
    return false;
  }
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The sqlite3 shell that a baseline runs: without it the run cannot be made.
inline void needSqliteShell() {
  if (!runHelper("sqlite3", {"-version"}, 10000)) benchcli::cannotRun("the sqlite3 shell cannot be run");
}

struct Stats {
  double min, median, max;
};
template <class Series>
Stats stats(const Series& series) {
  std::vector<double> v(series.begin(), series.end());
  std::sort(v.begin(), v.end());
  if (v.empty()) return {0, 0, 0};
  const size_t n = v.size();
  const double med = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {v.front(), med, v.back()};
}

// Runs the two sides of round `round`, the program's (`program`) and its yardstick's (`other`),
// one after the other; which goes first turns from round to round, so that neither side always
// finds the machine as the other left it.
template <class Program, class Other>
void inTurn(int round, Program&& program, Other&& other) {
  if (round % 2 == 0) {
    program();
    other();
  } else {
    other();
    program();
  }
}

// The ratios of a paired series, pair by pair.
inline std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

// The standard order of the vehicles for SQLite, written from the schema: those of a collection
// first, by collection in `collation` (the German order) and then by address; those without one
// last, by address.
inline QString standardOrder(const char* collation) {
  return QString("ORDER BY (DC_COLL IS NULL), DC_COLL COLLATE %1, DC_ADR").arg(collation);
}

// Qt's messages on stderr, less the offscreen platform's notes about window features it lacks
// and QStandardPaths' notes about its folders: they are no results.
inline void quietPlatformNotes() {
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (!text.startsWith("This plugin does not support") && !text.startsWith("QStandardPaths:"))
      std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "warning: " : "", qPrintable(text));
  });
}

// v in upper-case hexadecimal, at least `digits` long: how the text protocols write numbers.
inline QByteArray hexText(int v, int digits) { return QByteArray::number(v, 16).toUpper().rightJustified(digits, '0'); }

using benchcli::finish;
using benchcli::verdict;

}  // namespace simbench
