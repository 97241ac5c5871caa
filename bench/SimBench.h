#pragma once
// What the benchmarks that talk to the simulator program share: starting and ending a simulator,
// and min / median / max of a series.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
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

}  // namespace simbench
