#pragma once
// The program's port to the simulated station, keeping every byte the program writes, so a
// benchmark can compare them with what the protocol prescribes.
#include <QByteArray>

#include "tests/sim/ForwardingBackend.h"

// Every byte the program wrote to its port since the benchmark last cleared it.
inline QByteArray g_written;

class RecordingBackend : public sim::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  qint64 write(const QByteArray& d) override {
    g_written += d;
    return ForwardingBackend::write(d);
  }
};
