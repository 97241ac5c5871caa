#pragma once
// The serial-port control of the main window (Comm1) over QSerialPort, and the list of the
// system's serial ports.
//
// COMn -> device path (the same rule as the CAN library's COM transport):
//  1. When the settings file handed in (the program's VELKOR.INI) has a section [Ports] with a key COMn (names
//     match case-insensitively), its value is the device path. Tests pin COM numbers to
//     pseudo-terminals this way, and a user can pin a USB adapter to a fixed number.
//  2. Otherwise COMn is the n-th (1-based) of the system's serial devices: the entries of
//     /sys/class/tty that have a `device` link, where a ttyS* entry counts only when its `type`
//     file does not read "0" (the kernel lists unused legacy UARTs with type 0); ordered ttyS*
//     by number, then ttyUSB* by number, then ttyACM* by number, then all others by name; the
//     path is /dev/<name>.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace serial {

// Line settings parsed from the control's settings text ("9600,N,8,1").
struct LineSettings {
  int baud = 9600;
  char parity = 'N';  // N, E, O, M, S
  int dataBits = 8;
  double stopBits = 1;
};
// Parses "baud,parity,data,stop"; false when the text is not of that form.
bool parseSettings(const QString& text, LineSettings& out);

// What the control needs of a port. The real one wraps QSerialPort; tests put a fake behind it.
class Backend {
 public:
  virtual ~Backend() = default;
  // handshaking: 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both.
  virtual bool open(const LineSettings& line, int handshaking) = 0;
  virtual void close() = 0;
  // Bytes handed to the device; -1 when the write failed.
  virtual qint64 write(const QByteArray& data) = 0;
  virtual qint64 bytesAvailable() = 0;
  // Bytes already taken from the driver (no system call); bytesAvailable() where there is no such
  // buffer.
  virtual qint64 bytesBuffered() { return bytesAvailable(); }
  // Reads at most maxLen bytes (maxLen <= 0: all waiting bytes).
  virtual QByteArray read(qint64 maxLen) = 0;
  // Drops every byte waiting, the driver's included.
  virtual void discardInput() { read(0); }
  // The device is gone: its other side hung up, it was unplugged, or it fails every transfer.
  virtual bool gone() { return false; }
  // Names the device the open port is on, so that the same device opened again is known from
  // another one behind the same path (a terminal made anew, an adapter plugged in again); empty:
  // the port number and path stand for it.
  virtual QString deviceId() { return {}; }
  virtual bool setRts(bool on) = 0;
  virtual bool setDtr(bool on) = 0;
  // Modem input lines; a device without them (a pseudo-terminal) reports them as set ("ready").
  virtual bool cts() = 0;
  virtual bool dsr() = 0;
  virtual QString errorString() const = 0;
};

// Makes the backend for a port; `path` is the device path of rule 1 or 2 (may be empty).
using BackendFactory = std::function<std::unique_ptr<Backend>(int portNumber, const QString& path)>;
// Installs a factory (tests); an empty function goes back to QSerialPort.
void setBackendFactory(BackendFactory factory);
// The QSerialPort backend for a device path, for a factory that wraps it (a benchmark that
// records what crosses the port).
std::unique_ptr<Backend> makeQtBackend(const QString& path);

// The SComm control's properties and methods as the station code uses them.
class SComm {
 public:
  SComm();
  ~SComm();
  SComm(const SComm&) = delete;
  SComm& operator=(const SComm&) = delete;

  int CommPort() const { return commPort_; }
  void setCommPort(int n) { commPort_ = n; }
  QString Settings() const { return settings_; }
  void setSettings(const QString& s) { settings_ = s; }
  // The settings file whose [Ports] section pins COM numbers to devices (rule 1; empty: none).
  QString PortsFile() const { return portsFile_; }
  void setPortsFile(const QString& iniFile) { portsFile_ = iniFile; }
  int Handshaking() const { return handshaking_; }
  void setHandshaking(int h) { handshaking_ = h; }
  // Bytes one read of Input returns at most; 0 = every waiting byte.
  int InputLen() const { return inputLen_; }
  void setInputLen(int n) { inputLen_ = n; }

  // False too once the device is known to be gone: the port is closed as lost right here, so a
  // wait that asks this before anything else still ends on the hang-up its read notifier brought.
  bool PortOpen() { return usable(); }
  // Opens (true) or closes (false) the port. Opening fails (false, see lastError) when the port
  // number has no device, the settings text is invalid or the device cannot be opened; closing
  // a closed port does nothing.
  bool setPortOpen(bool open);
  QString lastError() const { return lastError_; }
  // The device the port was last opened on (Backend::deviceId, else the port number and path);
  // empty before the first open.
  QString DeviceId() const { return deviceId_; }
  // The device went away while the port was open (hang-up, unplugged, failing writes): the port
  // was closed then, so no wait keeps polling a dead device. Cleared by the next open.
  bool Lost() {
    usable();
    return lost_;
  }

  // Writes the bytes (nothing when the port is closed; returns false then). A write the device
  // refuses closes the port as lost.
  bool Output(const QByteArray& data);
  // Reads InputLen bytes, or all waiting ones when InputLen is 0 (empty when closed).
  QByteArray Input();
  // Bytes waiting in the input (0 when closed).
  int InBufferCount();
  // The waiting bytes the control has already taken from the driver, without asking the driver.
  // A wait that processes events counts with it: the port's read notifier keeps it current.
  int BufferedCount();
  // The control's "InBufferCount = 0": drops every waiting byte, the driver's too.
  void ClearInput();

  bool RTSEnable() const { return rts_; }
  void setRTSEnable(bool on);
  bool DTREnable() const { return dtr_; }
  void setDTREnable(bool on);
  bool CTSHolding();
  bool DSRHolding();

 private:
  int commPort_ = 1;
  QString settings_ = "9600,N,8,1";
  QString portsFile_;
  int handshaking_ = 0;
  int inputLen_ = 0;
  bool rts_ = false, dtr_ = false;
  // Closes the port when its device is gone; true while the port is usable.
  bool usable();
  void closeLost();

  QString lastError_;
  QString deviceId_;
  bool lost_ = false;
  std::unique_ptr<Backend> backend_;
};

// The main window's control, one for the program run.
SComm& Comm1();

// What the control says of a device that went away while its port was open: "Gerät an COMn nicht
// mehr erreichbar".
QString lostText(int portNumber);

// Device path of COMn by the rule above, pins read from `iniFile`; empty when there is none.
QString portPath(int n, const QString& iniFile);
// The system's serial device names (without /dev/) in COM order, read from `sysClassTty`
// (empty: the folder in force, /sys/class/tty unless a test set another).
QStringList systemDevices(const QString& sysClassTty = QString());
// Tests: the folder that stands for /sys/class/tty (empty: the real one).
void setSysClassTty(const QString& folder);
// "path=COMn" for every port pinned in `iniFile` and every system port, in COM order, as a list of
// entries.
QStringList portEntries(const QString& iniFile);

}  // namespace serial
