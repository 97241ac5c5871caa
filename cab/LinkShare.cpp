#include "cab/LinkShare.h"

#include "platform/serial.h"
#include "state/MainState.h"
#include "station/Link.h"
#include "station/Wait.h"

namespace velkor::cab {

namespace {
// Only a serial station's port can go away under its users; the CAN link is opened per user.
bool portCanGoAway() { return isSerialType(state().comType); }
}  // namespace

QString LinkShare::take() {
  if (closed_) return {};
  const QString failed = initComm(false);
  if (!failed.isEmpty()) return failed;
  if (closed_) {
    FinishComm();
    return {};
  }
  held_ = true;
  cut_ = false;
  return {};
}

bool LinkShare::ready(QString& lost) {
  if (!portCanGoAway()) return true;
  if (held_) {
    if (serial::Comm1().PortOpen()) return true;
    lose(lost);
    // A device back by now takes the command on the port opened again, and there is nothing to tell.
    if (!take().isEmpty() || !held_) return false;
    lost.clear();
    return true;
  }
  // A window whose opening found no link goes on as it opened.
  if (!cut_) return true;
  return take().isEmpty() && held_;
}

bool LinkShare::kept(QString& lost) {
  if (!portCanGoAway() || !held_ || serial::Comm1().PortOpen()) return true;
  lose(lost);
  return false;
}

void LinkShare::lose(QString& lost) {
  held_ = false;
  cut_ = true;
  FinishComm();
  lost = serial::lostText(serial::Comm1().CommPort());
}

void LinkShare::close() {
  closed_ = true;
  if (!held_) return;
  held_ = false;
  FinishCommWhenFree();
}

}  // namespace velkor::cab
