#include "tests/sim/SimStation.h"

#include <map>

namespace sim {

namespace {
std::map<QString, Factory>& registry() {
  static std::map<QString, Factory> r;
  return r;
}
}  // namespace

bool Station::setMode(const QString& name) {
  if (!modes().contains(name)) return false;
  mode_ = name;
  return true;
}

void Station::reply(const QByteArray& bytes, int delayMs) {
  if (!sink_ || bytes.isEmpty()) return;
  if (splitAfter <= 0 || splitAfter >= bytes.size()) {
    sink_(bytes, delayMs);
    return;
  }
  sink_(bytes.first(splitAfter), delayMs);
  sink_(bytes.sliced(splitAfter), delayMs + splitGapMs);
}

Registrar::Registrar(const char* name, Factory factory) { registry()[QString::fromLatin1(name)] = std::move(factory); }

std::unique_ptr<Station> makeStation(const QString& name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second();
}

QStringList stationNames() {
  QStringList names;
  for (const auto& [n, f] : registry()) names << n;
  return names;
}

}  // namespace sim
