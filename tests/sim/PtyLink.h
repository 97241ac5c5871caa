#pragma once
// A simulated station behind a real pseudo-terminal, on the virtual clock: the program talks to
// it through its own serial port (QSerialPort on the terminal), while the station's side keeps
// virtual time. What the program writes is taken off the terminal before its write returns, and a
// reply is on the terminal, in the program's read buffer, before virtual time goes on, so the
// timings are those of the test, not of the machine.
#include <QByteArray>
#include <memory>

#include "tests/sim/SimStation.h"
#include "tests/sim/mx10/SimIo.h"

namespace sim {

class PtyLink {
 public:
  // COM `port` of Comm1 opens the terminal while the link lives. Check ok() before use.
  explicit PtyLink(std::shared_ptr<Station> station, int port = 2);
  ~PtyLink();
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  bool ok() const { return pty_ && pty_->ok(); }
  // Bytes arriving from the station side without a request, `delayMs` from now.
  void feed(const QByteArray& bytes, int delayMs = 0);
  // The device goes away `inMs` from now, as an unplugged adapter: the terminal's other side
  // closes, so the program's port hangs up, and bytes still on their way are lost. `forMs` later
  // it is back on a new terminal, which the program's next open of the port finds; until then an
  // open fails. A device already gone stays as it is.
  void vanish(int inMs, int forMs);
  // The device is there (not between a vanish and its return).
  bool present() const { return pty_ != nullptr; }
  // Everything the program wrote, joined.
  QByteArray written() const { return written_; }

  // The backend's side (PtyLink.cpp).
  void portOpened(bool open) { portOpen_ = open; }
  void takeWritten(qint64 n);

 private:
  void arrive(const QByteArray& bytes);
  void nameTerminal();

  // The program's port path: a name of this link's own for the terminal. The serial port locks a
  // port by its file's name, and a terminal number another process has just let go of may still be
  // locked under that name for a moment.
  std::string portPath_;

  std::shared_ptr<Station> station_;
  std::unique_ptr<Pty> pty_;
  int device_ = 0;  // counts the device's returns: bytes sent to an earlier one never arrive
  bool portOpen_ = false;
  QByteArray written_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sim
