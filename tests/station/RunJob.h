#pragma once
// A job of the progress dialog (the status test, the firmware download) run as the dialog runs it,
// without the dialog: one exchange of the window that asked for it, from the exchange queue, with
// its job code set while it runs. Returns once the job has ended; what it showed is in the test's
// recording Progress (ShownLog).
#include <QObject>
#include <functional>

#include "state/MainState.h"
#include "station/Exchange.h"

namespace stationtest {

inline void runJob(QObject& owner, velkor::CommJob job, std::function<void()> work) {
  velkor::state().comDo = job;
  velkor::exchange::run(&owner, [job, work = std::move(work)] {
    velkor::state().comDo = job;
    work();
  });
  velkor::exchange::runPending();
}

}  // namespace stationtest
