#pragma once
// The sibling program's cab requests, each sent by the command-line client in a process of its
// own. The program answers them from its event loop, so waiting for the clients keeps it turning:
// a blocking wait would hold the very answers it waits for.
#include <QList>
#include <QProcess>
#include <QString>

#include "platform/pump.h"

class SiblingRequests {
 public:
  SiblingRequests() = default;
  SiblingRequests(const SiblingRequests&) = delete;
  SiblingRequests& operator=(const SiblingRequests&) = delete;
  ~SiblingRequests() {
    for (QProcess* p : clients_) {
      p->kill();
      p->waitForFinished(1000);
      delete p;
    }
  }

  // A request for a cab of `address`; "first..last" asks for each address of the range, several
  // connections at a time. The client prints each answer.
  QProcess* send(const QString& addresses) {
    auto* p = new QProcess;
    p->start(VELKOR_OPENCAB, {addresses});
    clients_ << p;
    return p;
  }
  QProcess* send(int address) { return send(QString::number(address)); }

  // Every client has had its answer.
  bool answered() const {
    for (const QProcess* p : clients_)
      if (p->state() != QProcess::NotRunning) return false;
    return true;
  }

  // Waits, the event loop running, until every client has ended; one still running after
  // `timeoutMs` is ended. True when all ended on their own.
  bool finish(pump::Ms timeoutMs) {
    bool answered = true;
    for (QProcess* p : clients_) {
      if (!pump::waitFor([p] { return p->state() == QProcess::NotRunning; }, timeoutMs)) {
        answered = false;
        p->kill();
        p->waitForFinished(1000);
      }
      delete p;
    }
    clients_.clear();
    return answered;
  }

 private:
  QList<QProcess*> clients_;
};
