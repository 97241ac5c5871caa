#pragma once
// A cab's or panel's share of the station link (no widgets). The window's opening takes it and its
// closing gives it back. When a serial station's device goes away, the port closes under every
// window that shares it: the window that finds this gives its share back and takes a share again,
// which opens the port when the station is back; while it is not, the user is told once, and the
// next command tries again. All but
// close() run inside the window's own exchange (station/Exchange.h), never in a handler that a wait
// dispatched. Jobs keep the share by shared_ptr: it outlives a window deleted while they wait.
#include <QString>

namespace velkor::cab {

class LinkShare {
 public:
  // The opening: initComm; "" when the share is held, else initComm's failure text. A window
  // closed while initComm waited gets nothing: the share goes back at once.
  QString take();
  // Before a command: true when it may go out. A share whose port is gone is given back and taken
  // again: when the device is back the command goes out, else `lost` holds what to tell the user
  // and the command after that tries again, quietly.
  bool ready(QString& lost);
  // After a command: true unless the port went away under it (then as ready()).
  bool kept(QString& lost);
  // The window closes: its share goes back once no exchange holds the link, and is never taken
  // again.
  void close();
  bool held() const { return held_; }

 private:
  void lose(QString& lost);

  bool held_ = false;
  bool cut_ = false;  // held, then lost: the next command takes it again
  bool closed_ = false;
};

}  // namespace velkor::cab
