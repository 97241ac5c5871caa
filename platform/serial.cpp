#include "platform/serial.h"

#include "platform/ini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSocketNotifier>
#include <algorithm>
#include <map>

#include <cerrno>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

namespace serial {

bool parseSettings(const QString& text, LineSettings& out) {
  const QStringList f = text.split(',');
  if (f.size() != 4) return false;
  bool ok = false;
  LineSettings s;
  s.baud = f[0].trimmed().toInt(&ok);
  if (!ok || s.baud <= 0) return false;
  const QString p = f[1].trimmed().toUpper();
  if (p.size() != 1 || !QString("NEOMS").contains(p)) return false;
  s.parity = p[0].toLatin1();
  s.dataBits = f[2].trimmed().toInt(&ok);
  if (!ok || s.dataBits < 5 || s.dataBits > 8) return false;
  s.stopBits = f[3].trimmed().toDouble(&ok);
  if (!ok || (s.stopBits != 1 && s.stopBits != 1.5 && s.stopBits != 2)) return false;
  out = s;
  return true;
}

namespace {

// QSerialPort, with the modem lines read and written by ioctl where Qt refuses (under hardware
// flow control Qt will not touch RTS) or cannot (a pseudo-terminal has no modem lines at all).
//
// Waiting bytes are the ones Qt has taken from the driver; only when it holds none is the
// driver asked (one ioctl), so a wait that the read notifier has already fed costs no system
// call. A device that hangs up (the other side of a pseudo-terminal closed, a USB adapter
// unplugged) reports it through QSerialPort's errors, a failing ioctl or a failing write.
class QtBackend : public Backend {
 public:
  explicit QtBackend(const QString& path) {
    port_.setPortName(path);
    QObject::connect(&port_, &QSerialPort::errorOccurred, &port_, [this](QSerialPort::SerialPortError e) {
      switch (e) {
        // A notifier that finds no bytes (taken by a read or a flush after the loop saw them)
        // reads EAGAIN, which Qt names a resource error too and stops the read notifier for.
        // Only a hung-up line is gone; else the notifier goes on, as waits sleep until it fires.
        case QSerialPort::ResourceError:
          if (hungUp()) markGone();
          else if (port_.isOpen()) port_.setReadBufferSize(port_.readBufferSize());
          break;
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
        case QSerialPort::UnknownError:
          // A hung-up terminal reads end-of-file and refuses writes; the poll says which it is.
          if (hungUp()) markGone();
          break;
        default: break;
      }
    });
  }
  bool open(const LineSettings& line, int handshaking) override {
    if (!port_.open(QIODevice::ReadWrite)) return false;
    bool ok = port_.setBaudRate(line.baud) &&
              port_.setDataBits(static_cast<QSerialPort::DataBits>(line.dataBits));
    QSerialPort::Parity par = QSerialPort::NoParity;
    switch (line.parity) {
      case 'E': par = QSerialPort::EvenParity; break;
      case 'O': par = QSerialPort::OddParity; break;
      case 'M': par = QSerialPort::MarkParity; break;
      case 'S': par = QSerialPort::SpaceParity; break;
      default: break;
    }
    ok = ok && port_.setParity(par);
    ok = ok && port_.setStopBits(line.stopBits == 2     ? QSerialPort::TwoStop
                                 : line.stopBits == 1.5 ? QSerialPort::OneAndHalfStop
                                                        : QSerialPort::OneStop);
    QSerialPort::FlowControl fc = QSerialPort::NoFlowControl;
    if (handshaking == 1) fc = QSerialPort::SoftwareControl;
    if (handshaking >= 2) fc = QSerialPort::HardwareControl;
    ok = ok && port_.setFlowControl(fc);
    if (!ok) {
      port_.close();
      return false;
    }
    gone_ = false;
    return true;
  }
  void close() override {
    if (!gone_) port_.flush();
    port_.close();
  }
  qint64 write(const QByteArray& data) override {
    qint64 sent = 0;
    if (port_.bytesToWrite() == 0) {
      // Straight to the driver: one system call, no write notifier switched on and off.
      const ssize_t n = ::write(fd(), data.constData(), size_t(data.size()));
      if (n == data.size()) return n;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        if (errno == EIO || errno == ENXIO || errno == ENODEV || hungUp()) markGone();
        return -1;
      }
      sent = std::max<qint64>(n, 0);
    }
    // The driver takes no more for now (flow control): Qt's buffer sends the rest in order.
    const qint64 n = port_.write(data.constData() + sent, data.size() - sent);
    port_.flush();
    if (n < 0 || gone_) return -1;
    return sent + n;
  }
  qint64 bytesAvailable() override {
    if (const qint64 n = port_.bytesAvailable(); n > 0) return n;
    int inDriver = 0;
    if (::ioctl(fd(), FIONREAD, &inDriver) != 0) {
      if (errno == EIO || errno == ENXIO || errno == ENODEV || errno == EBADF) markGone();
      return 0;
    }
    // Take what the driver holds without waiting for the read notifier.
    if (inDriver > 0 && !port_.waitForReadyRead(0)) port_.clearError();
    return port_.bytesAvailable();
  }
  qint64 bytesBuffered() override { return port_.bytesAvailable(); }
  QByteArray read(qint64 maxLen) override {
    const qint64 waiting = bytesAvailable();
    // Exactly what waits: readAll would allocate (and the heap then trim) a large chunk first.
    return port_.read(maxLen > 0 ? std::min(maxLen, waiting) : waiting);
  }
  void discardInput() override { port_.clear(QSerialPort::Input); }
  bool gone() override { return gone_; }
  QString deviceId() override {
    // The node the descriptor is open on: a node made anew has another change time.
    struct stat st {};
    if (fd() < 0 || ::fstat(fd(), &st) != 0) return {};
    return QStringLiteral("%1:%2:%3.%4")
        .arg(qulonglong(st.st_rdev))
        .arg(qulonglong(st.st_ino))
        .arg(qlonglong(st.st_ctim.tv_sec))
        .arg(qlonglong(st.st_ctim.tv_nsec));
  }
  bool setRts(bool on) override { return setLine(TIOCM_RTS, on); }
  bool setDtr(bool on) override { return setLine(TIOCM_DTR, on); }
  bool cts() override { return getLine(TIOCM_CTS); }
  bool dsr() override { return getLine(TIOCM_DSR); }
  QString errorString() const override { return port_.errorString(); }

 private:
  int fd() const { return static_cast<int>(port_.handle()); }
  // A hung-up line is readable for ever: its read notifier, left on, would wake the loop without
  // end until the port is next asked for and closed (a cab open while the user does nothing).
  void markGone() {
    gone_ = true;
    for (QSocketNotifier* n : port_.findChildren<QSocketNotifier*>())
      if (n->type() == QSocketNotifier::Read) n->setEnabled(false);
  }
  bool hungUp() const {
    pollfd p{fd(), POLLIN | POLLOUT, 0};
    if (p.fd < 0) return false;
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
  bool setLine(int bit, bool on) {
    if (fd() < 0) return false;
    return ::ioctl(fd(), on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
  }
  bool getLine(int bit) {
    int lines = 0;
    if (fd() < 0 || ::ioctl(fd(), TIOCMGET, &lines) != 0) return true;  // no modem lines: ready
    return (lines & bit) != 0;
  }
  bool gone_ = false;  // before port_: its errors may still come while it closes
  QSerialPort port_;
};

BackendFactory& factory() {
  static BackendFactory f;
  return f;
}

// Number at the end of a device name (ttyUSB12 -> 12), -1 when none.
int trailingNumber(const QString& name, const QString& prefix) {
  bool ok = false;
  const int n = name.mid(prefix.size()).toInt(&ok);
  return ok ? n : -1;
}

}  // namespace

void setBackendFactory(BackendFactory f) { factory() = std::move(f); }

std::unique_ptr<Backend> makeQtBackend(const QString& path) { return std::make_unique<QtBackend>(path); }

SComm::SComm() = default;
SComm::~SComm() = default;

bool SComm::setPortOpen(bool open) {
  if (!open) {
    if (backend_) backend_->close();
    backend_.reset();
    return true;
  }
  if (backend_) {
    lastError_ = "Port ist bereits offen";
    return false;
  }
  LineSettings line;
  if (!parseSettings(settings_, line)) {
    lastError_ = "Ungültige Einstellungen: " + settings_;
    return false;
  }
  const QString path = portPath(commPort_, portsFile_);
  std::unique_ptr<Backend> b;
  if (factory()) b = factory()(commPort_, path);
  if (!b) {
    if (path.isEmpty()) {
      lastError_ = QString("COM%1 nicht vorhanden").arg(commPort_);
      return false;
    }
    b = std::make_unique<QtBackend>(path);
  }
  if (!b->open(line, handshaking_)) {
    lastError_ = b->errorString();
    return false;
  }
  backend_ = std::move(b);
  lastError_.clear();
  lost_ = false;
  deviceId_ = backend_->deviceId();
  if (deviceId_.isEmpty()) deviceId_ = QStringLiteral("COM%1 %2").arg(commPort_).arg(path);
  return true;
}

void SComm::closeLost() {
  lost_ = true;
  lastError_ = lostText(commPort_);
  backend_->close();
  backend_.reset();
}

bool SComm::usable() {
  if (!backend_) return false;
  if (backend_->gone()) closeLost();
  return backend_ != nullptr;
}

bool SComm::Output(const QByteArray& data) {
  if (!usable()) return false;
  const qint64 n = backend_->write(data);
  if (n < 0 || backend_->gone()) {
    closeLost();
    return false;
  }
  return n == data.size();
}

QByteArray SComm::Input() {
  if (!usable()) return {};
  QByteArray in = backend_->read(inputLen_);
  usable();
  return in;
}

int SComm::InBufferCount() {
  if (!usable()) return 0;
  const qint64 n = backend_->bytesAvailable();
  if (!usable()) return 0;
  return static_cast<int>(std::min<qint64>(n, INT32_MAX));
}

int SComm::BufferedCount() {
  if (!usable()) return 0;
  return static_cast<int>(std::min<qint64>(backend_->bytesBuffered(), INT32_MAX));
}

void SComm::ClearInput() {
  if (usable()) backend_->discardInput();
}

void SComm::setRTSEnable(bool on) {
  rts_ = on;
  if (usable()) backend_->setRts(on);
}

void SComm::setDTREnable(bool on) {
  dtr_ = on;
  if (usable()) backend_->setDtr(on);
}

bool SComm::CTSHolding() { return usable() ? backend_->cts() : false; }
bool SComm::DSRHolding() { return usable() ? backend_->dsr() : false; }

QString lostText(int portNumber) { return QString("Gerät an COM%1 nicht mehr erreichbar").arg(portNumber); }

SComm& Comm1() {
  static SComm c;
  return c;
}

namespace {
QString& sysClassTtyRoot() {
  static QString root;
  return root;
}
}  // namespace

void setSysClassTty(const QString& folder) { sysClassTtyRoot() = folder; }

QStringList systemDevices(const QString& sysClassTty) {
  QDir dir(!sysClassTty.isEmpty() ? sysClassTty
           : !sysClassTtyRoot().isEmpty() ? sysClassTtyRoot() : QString("/sys/class/tty"));
  QStringList found;
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
    const QString entry = dir.filePath(name);
    if (!QFileInfo::exists(entry + "/device")) continue;
    if (name.startsWith("ttyS")) {
      QFile type(entry + "/type");
      if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0") continue;
    }
    found << name;
  }
  auto rank = [](const QString& n) {
    static const char* prefixes[] = {"ttyUSB", "ttyACM", "ttyS"};
    const int order[] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
      const QString p = prefixes[i];
      if (n.startsWith(p) && trailingNumber(n, p) >= 0) return std::pair(order[i], trailingNumber(n, p));
    }
    return std::pair(3, 0);
  };
  std::sort(found.begin(), found.end(), [&](const QString& a, const QString& b) {
    const auto ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    return a < b;
  });
  return found;
}

namespace {
QString pinnedPath(int n, const QString& iniFile) {
  if (iniFile.isEmpty()) return {};
  return ini::getString(iniFile, "Ports", QString("COM%1").arg(n), "").trimmed();
}
}  // namespace

QString portPath(int n, const QString& iniFile) {
  if (n < 1) return {};
  const QString pinned = pinnedPath(n, iniFile);
  if (!pinned.isEmpty()) return pinned;
  const QStringList devs = systemDevices();
  if (n <= devs.size()) return "/dev/" + devs[n - 1];
  return {};
}

QStringList portEntries(const QString& iniFile) {
  // Pins may name any COM number the program can select; the dialog offers 1..10, the CAN
  // library's ports go higher, so look a little further.
  constexpr int kMaxPinned = 64;
  std::map<int, QString> ports;
  const QStringList devs = systemDevices();
  for (int i = 0; i < devs.size(); ++i) ports[i + 1] = "/dev/" + devs[i];
  for (int n = 1; n <= kMaxPinned; ++n) {
    const QString p = pinnedPath(n, iniFile);
    if (!p.isEmpty()) ports[n] = p;
  }
  QStringList out;
  for (const auto& [n, path] : ports) out << QString("%1=COM%2").arg(path).arg(n);
  return out;
}

}  // namespace serial
