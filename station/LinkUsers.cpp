/*
 * Gathers window captions from the cab and panel tables and combines them with the link's user
 * count to tell whether the link is taken.
 */
#include "station/LinkUsers.h"

#include <QVariant>

#include "state/MainState.h"

namespace velkor {

namespace {
template <size_t N>
void captionsOf(const std::array<QPointer<QObject>, N>& table, QStringList& out) {
  // Slot 0 is not read. A deleted window's QPointer is null, so its slot drops out.
  for (size_t slot = 1; slot < N; ++slot)
    if (const QObject* w = table[slot].data(); w && w->isWidgetType()) out << w->property("windowTitle").toString();
}
}  // namespace

QStringList linkWindows() {
  QStringList out;
  captionsOf(modInclude::cabForms, out);
  captionsOf(modInclude::panelForms, out);
  return out;
}

// An open window counts even while commCnt is 0.
bool linkInUse() { return state().commCnt > 0 || !linkWindows().isEmpty(); }

QString linkHeldText(const QString& join, const QStringList& windows) {
  QString text = "Die Schnittstelle wird von einem anderen Fenster benutzt." + join;
  if (!windows.isEmpty()) text += "Offene Fenster: " + windows.join(", ") + join;
  return text + "Bitte erst alle Fahr- und Schaltfenster schließen!";
}

}  // namespace velkor
