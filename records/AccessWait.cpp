#include "records/AccessWait.h"

#include "platform/jet.h"
#include "station/Exchange.h"

namespace velkor {

void installAccessWait() {
  jet::setReaderWaitGuard([](const std::function<void()>& wait) {
    // The read holds the link like an exchange: a station exchange cannot run inside it, and one
    // raised meanwhile runs once the reader has ended (at most the reader's time limit later).
    exchange::Hold hold;
    exchange::noteStationWait("wait for the Access reader");
    wait();
  });
}

}  // namespace velkor
