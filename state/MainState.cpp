#include "state/MainState.h"

namespace velkor {

namespace {
MainState* g_state = nullptr;
}

MainState& state() {
  if (!g_state) g_state = new MainState();
  return *g_state;
}

void resetState() {
  delete g_state;
  g_state = new MainState();
  modInclude::clearWindowTables();
}

QByteArray& MainState::cvValues(int set) {
  QByteArray* v[] = {&cvval, &cvval_1, &cvval_2, &cvval_3, &cvval_4};
  return *v[set];
}
QByteArray& MainState::cvStates(int set) {
  QByteArray* v[] = {&cvstat, &cvstat_1, &cvstat_2, &cvstat_3, &cvstat_4};
  return *v[set];
}
QString& MainState::cvSetName(int set) {
  QString* v[] = {&cvName, &cvname_1, &cvname_2, &cvname_3, &cvname_4};
  return *v[set];
}

}  // namespace velkor

namespace modInclude {
QString progDir, bmpDir, iniFile;
std::array<QPointer<QObject>, velkor::kCabSlots + 1> cabForms;
std::array<int16_t, velkor::kCabSlots + 1> cabReady{};
int16_t cabCount = 0, curCab = -1;
std::array<QPointer<QObject>, velkor::kPanelSlots + 1> panelForms;
std::array<int16_t, velkor::kPanelSlots + 1> panelReady{};
int16_t panelCount = 0, curPanel = -1;

void clearWindowTables() {
  cabCount = 0;
  curCab = -1;
  for (auto& f : cabForms) f = nullptr;
  cabReady.fill(0);
  panelCount = 0;
  curPanel = -1;
  for (auto& f : panelForms) f = nullptr;
  panelReady.fill(0);
}
}  // namespace modInclude
