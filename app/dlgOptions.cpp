#include "app/dlgOptions.h"

#include <QStyle>
#include <QStyleOptionFrame>

#include "state/MainState.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/resize.h"
#include "platform/serial.h"
#include "platform/vb.h"
#include "station/LinkUsers.h"
#include "comm/dlg_comm.h"
#include "station/modCAN.h"

#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QRadioButton>
#include <QStringDecoder>
#include <QTimer>
#include <cmath>
#include <optional>

namespace {

const QStringList kBaudEntries = {"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600"};
const char* const kSection = "VELKOR";

// The time-out as typed: a decimal point or a decimal comma (German) are both taken.
std::optional<double> parseTimeout(const QString& text) {
  QString t = text.trimmed();
  bool ok = false;
  const double v = QString(t).replace(',', '.').toDouble(&ok);
  if (ok && std::isfinite(v)) return v;
  return vb::ParseGermanNumber(t);
}

// Whether two stored addresses name the same host ("192.168.001.010" and "192.168.1.10" do).
bool sameAddress(const QString& a, const QString& b) {
  std::array<uint8_t, 4> x{}, y{};
  if (velkor::parseComIP(a, x) && velkor::parseComIP(b, y)) return x == y;
  return a == b;
}

// A whole number 0..255 written with digits only.
bool isOctet(const QString& text) {
  if (text.isEmpty() || text.size() > 3) return false;
  for (QChar c : text)
    if (!c.isDigit()) return false;
  return text.toInt() <= 255;
}

}  // namespace

dlgOptions::dlgOptions(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  optComPort = {optComPort1, optComPort2, optComPort3, optComPort4, optComPort5,
                optComPort6, optComPort7, optComPort8, optComPort9, optComPort10};
  // Table order decides which option OK takes when (by mistake) several were selected.
  stations_ = {
      {optComTypeZimo, 1, "MX1", -1, "9600", false},
      {optComTypeLenzV2, 2, "LI100", -1, "9600", false},
      {optComTypeLenzV3, 3, "LI100V3", -1, "9600", false},
      {optComTypeIBX, 4, "IBX", -1, "2400", false},
      {optComTypeZimo2, 5, "MX1V25", -1, "9600", false},
      {optComTypeLenzUSB, 6, "LIUSB", 0, "57600", false},
      {optComTypeLenzV36, 6, "LIUSB", 1, "57600", false},
      {optComTypeTams, 7, "TAMSMC", -1, "2400", false},
      {optComTypeZimo3, 8, "MX1BIN", -1, "9600", false},
      {optComTypeZimo4, 9, "MX1ULF", -1, "9600", false},
      {optComTypeLenzDecProg, 10, "LIDP", -1, "57600", false},
      {optComTypeZimo5, 11, "MX10", -1, "9600", false},
      {optComTypeZimo6, 12, "MX10IP", -1, nullptr, true},
  };
  for (const StationOption& o : stations_) {
    const StationOption* opt = &o;
    // clicked, not toggled: choosing the selected option again selects its preset again.
    connect(o.button, &QRadioButton::clicked, this, [this, opt] { stationClicked(*opt); });
  }
  connect(cmdOK, &QPushButton::clicked, this, &dlgOptions::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &dlgOptions::cmdCancel_Click);
  connect(Command1, &QPushButton::clicked, this, &dlgOptions::Command1_Click);
  for (QLineEdit* box : {txtComTimeout, txtIP1, txtIP2, txtIP3, txtIP4}) box->installEventFilter(this);
  // The number boxes are as wide as their digits (a few more for the time-out); what is left of
  // the row stays empty beside them.
  const auto fitDigits = [](QLineEdit* box, int digits) {
    QStyleOptionFrame frame;
    frame.initFrom(box);
    const QSize text(box->fontMetrics().horizontalAdvance(QString(digits, u'0')) + 8, box->sizeHint().height());
    box->setMaximumWidth(box->style()->sizeFromContents(QStyle::CT_LineEdit, &frame, text, box).width());
  };
  fitDigits(txtComTimeout, 5);
  for (QLineEdit* box : {txtIP1, txtIP2, txtIP3, txtIP4}) fitDigits(box, 3);
  fraTimeoutLayout->setColumnStretch(2, 1);
  fraIPLayout->setColumnStretch(7, 1);
  txtComTimeout->setAccessibleName(QStringLiteral("Max. Wartezeit"));
  Form_Load();
}

bool dlgOptions::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (box && event->type() == QEvent::FocusIn) {
    // After Qt's own selection on focus.
    QTimer::singleShot(0, box, [this, box] {
      if (box == txtComTimeout)
        txtComTimeout_GotFocus();
      else
        txtIP_GotFocus(box);
    });
  } else if (box && box != txtComTimeout && event->type() == QEvent::FocusOut) {
    txtIP_Validate(box);
  }
  return QDialog::eventFilter(watched, event);
}

void dlgOptions::Form_Load() {
  auto& s = velkor::state();
  isLoading = true;
  txtDbPath->setText(s.dbFilename);
  // The stored address is padded ("192.168.001.010") or, written by hand, plain ("192.168.1.10").
  QStringList octets = s.comIP.split('.');
  if (std::array<uint8_t, 4> ip{}; !velkor::parseComIP(s.comIP, ip))
    octets = {s.comIP.mid(0, 3), s.comIP.mid(4, 3), s.comIP.mid(8, 3), s.comIP.mid(12, 3)};
  txtIP1->setText(octets[0]);
  txtIP2->setText(octets[1]);
  txtIP3->setText(octets[2]);
  txtIP4->setText(octets[3]);
  scanComPorts();
  labIP->setEnabled(false);
  for (QLineEdit* b : {txtIP1, txtIP2, txtIP3, txtIP4}) b->setEnabled(false);

  QString rate;
  for (const StationOption& o : stations_) {
    if (o.comType != s.comType) continue;
    if (o.comType == 6 && o.v36 != (s.comV36 ? 1 : 0)) continue;
    o.button->setChecked(true);
    if (o.preset) rate = o.preset;
    if (o.ipMode) setIpMode();
    break;
  }
  if (s.comBaudrate > 0) rate = QString::number(s.comBaudrate);
  lstBaudrate->clear();
  lstBaudrate->addItems(kBaudEntries);
  selectBaud(rate);
  if (s.comPort >= 1 && s.comPort <= 10) optComPort[s.comPort - 1]->setChecked(true);
  txtComTimeout->setText(QString::number(s.comTimeout));
  (s.comDelay ? optComDelayYes : optComDelayNo)->setChecked(true);
  (s.comAdrChk ? optComAdrChkYes : optComAdrChkNo)->setChecked(true);
  (s.comManufChk ? optComManufChkYes : optComManufChkNo)->setChecked(true);
  (s.comCont ? optComContYes : optComContNo)->setChecked(true);
  isLoading = false;
}

void dlgOptions::selectBaud(const QString& text) { lstBaudrate->setCurrentIndex(kBaudEntries.indexOf(text)); }

void dlgOptions::stationClicked(const StationOption& o) {
  if (isLoading) return;
  if (o.ipMode) {
    setIpMode();
    return;
  }
  // "Lenz LI-USB 3.6" acts like "Lenz LI-USB" here, so that coming from the Ethernet mode the
  // ports and the baud list become usable again.
  selectBaud(o.preset);
  scanComPorts();
}

void dlgOptions::scanComPorts() {
  QString text;
  modRegistry::ReadKeyValues("HKLM", "Hardware\\DeviceMap\\SerialComm", text);
  // The CAN library takes its ports from KVT.INI beside the program: a port pinned there for
  // the MX10's USB link can be chosen too.
  const QString kvtIni = modInclude::progDir + "/KVT.INI";
  if (QString pinned; !modInclude::progDir.isEmpty() && QFileInfo(kvtIni).isFile() &&
                      modRegistry::ReadKeyValues(kvtIni, "Ports", pinned) == 0)
    text += pinned;
  if (!text.contains("COM")) text = "COM1:COM2:COM3:COM4:COM5:COM6:COM7:COM8:COM9:COM10:";
  labIP->setEnabled(false);
  for (QLineEdit* b : {txtIP1, txtIP2, txtIP3, txtIP4}) b->setEnabled(false);
  labBaudrate->setEnabled(true);
  lstBaudrate->setEnabled(true);
  labPort->setEnabled(true);
  // A plain substring search, as the port names were always searched: COM1 is also offered
  // when only COM10.. exist.
  for (int n = 1; n <= 10; ++n) optComPort[n - 1]->setEnabled(text.contains(QString("COM%1").arg(n)));
}

void dlgOptions::setIpMode() {
  labIP->setEnabled(true);
  for (QLineEdit* b : {txtIP1, txtIP2, txtIP3, txtIP4}) b->setEnabled(true);
  labBaudrate->setEnabled(false);
  lstBaudrate->setEnabled(false);
  labPort->setEnabled(false);
  for (QRadioButton* p : optComPort) p->setEnabled(false);
}

void dlgOptions::txtComTimeout_GotFocus() {
  const int start = txtComTimeout->hasSelectedText() ? txtComTimeout->selectionStart() : txtComTimeout->cursorPosition();
  txtComTimeout->setSelection(start, txtComTimeout->text().size());
}

void dlgOptions::txtIP_GotFocus(QLineEdit* box) { box->setSelection(0, 3); }

bool dlgOptions::txtIP_Validate(QLineEdit* box) {
  if (isOctet(box->text())) {
    if (blockedIp_ == box) blockedIp_ = nullptr;
    return true;
  }
  blockedIp_ = box;
  QTimer::singleShot(0, box, [box] { box->setFocus(); });
  return false;
}

const dlgOptions::StationOption* dlgOptions::selectedStation() const {
  for (const StationOption& o : stations_)
    if (o.button->isChecked()) return &o;
  return nullptr;
}

QString dlgOptions::ipFromBoxes() const {
  QStringList parts;
  for (QLineEdit* b : {txtIP1, txtIP2, txtIP3, txtIP4}) parts << ("000" + b->text()).right(3);
  return parts.join('.');
}

velkor::LinkSettings dlgOptions::onScreen(velkor::LinkSettings base, QString* baseUnit) const {
  base.comBaudrate = static_cast<int32_t>(vb::Val(lstBaudrate->currentText()));
  if (const StationOption* o = selectedStation()) {
    base.comType = o->comType;
    if (o->v36 >= 0) base.comV36 = o->v36 == 1;
    if (baseUnit) *baseUnit = o->baseUnit;
  } else if (baseUnit) {
    baseUnit->clear();
  }
  for (int n = 1; n <= 10; ++n)
    if (optComPort[n - 1]->isChecked()) base.comPort = static_cast<int16_t>(n);
  return base;
}

bool dlgOptions::refusedWhileLinkInUse() {
  if (!velkor::linkInUse()) return false;
  msgbox::show(velkor::linkHeldText("\r", velkor::linkWindows()), msgbox::Buttons::OK, msgbox::Icon::Exclamation,
               QString(), this);
  return true;
}

void dlgOptions::cmdOK_Click() {
  auto& s = velkor::state();
  if (blockedIp_) {
    blockedIp_->setFocus();
    return;
  }
  // The range the settings reader accepts, so what is stored is also read back.
  const std::optional<double> timeout = parseTimeout(txtComTimeout->text());
  if (!timeout || *timeout < 1 || vb::RoundHalfEven(*timeout) > 999) {
    txtComTimeout->setFocus();
    txtComTimeout->selectAll();
    msgbox::beep();
    return;
  }
  const QString dbPath = txtDbPath->text();
  // A path that leads nowhere would keep the program from starting next time.
  if (!QFileInfo(dbPath).isFile()) {
    msgbox::show("Datenbankdatei " + dbPath + " nicht gefunden\roder Zugriff nicht möglich!", msgbox::Buttons::OK,
                 msgbox::Icon::None, QString(), this);
    txtDbPath->setFocus();
    return;
  }
  QString baseUnit;
  const velkor::LinkSettings program = velkor::programLinkSettings();
  velkor::LinkSettings chosen = onScreen(program, &baseUnit);
  const bool ethernet = optComTypeZimo6->isChecked();
  if (ethernet) chosen.comIP = ipFromBoxes();
  // Open cabs and panels keep the station they were opened on: another one is refused; the other
  // settings may change under them.
  const bool switched = chosen.comType != program.comType || chosen.comV36 != program.comV36 ||
                        chosen.comPort != program.comPort || !sameAddress(chosen.comIP, program.comIP);
  if (switched && refusedWhileLinkInUse()) return;
  s.comTimeout = static_cast<int16_t>(vb::RoundHalfEven(*timeout));
  s.comType = chosen.comType;
  s.comV36 = chosen.comV36;
  s.comPort = chosen.comPort;
  s.comBaudrate = chosen.comBaudrate;
  s.comIP = chosen.comIP;
  s.comDelay = optComDelayYes->isChecked();
  s.comAdrChk = optComAdrChkYes->isChecked();
  s.comManufChk = optComManufChkYes->isChecked();
  s.comCont = optComContYes->isChecked();
  s.adrChk = s.comAdrChk;
  s.manufChk = s.comManufChk;

  const QString& file = modInclude::iniFile;
  auto flag = [](bool b) { return QString(b ? "1" : "0"); };
  const QList<QPair<QString, QString>> keys = {
      {"DBPath", dbPath},
      {"BaseUnit", baseUnit},
      {"LenzV36", flag(s.comV36)},
      {"ComPort", vb::Str(s.comPort)},
      {"Timeout", vb::Str(s.comTimeout)},
      {"Baudrate", vb::Str(s.comBaudrate)},
      {"Delay", flag(s.comDelay)},
      {"AddressCheck", flag(s.comAdrChk)},
      {"ManufacturerCheck", flag(s.comManufChk)},
      {"ContinueOnError", flag(s.comCont)},
  };
  int written = 0, wanted = static_cast<int>(keys.size());
  for (const auto& [key, value] : keys) written += ini::writeString(file, kSection, key, value) ? 1 : 0;
  if (ethernet) {
    ++wanted;
    written += ini::writeString(file, kSection, "IPAddr", s.comIP) ? 1 : 0;
  }
  if (written < wanted) {
    msgbox::beep();
    msgbox::show("Fehler beim Schreiben der INI-Datei (" + file + ")!", msgbox::Buttons::OK, msgbox::Icon::None,
                 QString(), this);
  }
  accept();
}

void dlgOptions::cmdCancel_Click() { reject(); }

void dlgOptions::Command1_Click() {
  if (blockedIp_) {
    blockedIp_->setFocus();
    return;
  }
  // A test never goes out on the port of a cab or panel.
  if (refusedWhileLinkInUse()) return;
  // The test runs with the dialog's settings, its own; the program's stay in force for every other
  // window.
  velkor::LinkSettings test = onScreen(velkor::programLinkSettings(), nullptr);
  test.comIP = ipFromBoxes();
  velkor::dlgComm().runJob(velkor::JobTest, true, test);
}

void mnuParaOptions_Click(QWidget* parent) {
  dlgOptions dlg(parent);
  resize::ResizeWindow(&dlg);
  dlg.exec();
}

namespace modRegistry {

namespace {
// Windows' predefined key handles, so callers see the values they know.
struct Root {
  const char* name;
  uint32_t handle;
};
constexpr Root kRoots[] = {{"HKCU", 0x80000001u}, {"HKLM", 0x80000002u}, {"HKU", 0x80000003u},
                           {"HKDD", 0x80000006u}, {"HKCC", 0x80000005u}, {"HKCR", 0x80000000u}};
constexpr int32_t kErrorFileNotFound = 2;
constexpr int kSectionBuffer = 8192;

// The entries of a settings-file section as the profile functions deliver them.
QString sectionText(const QString& file, const QString& section) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray raw = f.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(raw);
  if (utf8.hasError()) text = QStringDecoder("windows-1252")(raw);
  QString out;
  bool inSection = false;
  for (QString line : text.split('\n')) {
    line = line.trimmed();
    if (line.startsWith('[')) {
      const int end = line.indexOf(']');
      inSection = end > 0 && line.mid(1, end - 1).trimmed().compare(section.trimmed(), Qt::CaseInsensitive) == 0;
      continue;
    }
    if (inSection && !line.isEmpty() && !line.startsWith(';')) out += line + QChar(0);
  }
  return out;
}
}  // namespace

int32_t GetRootKey(const QString& name) {
  const QString upper = name.toUpper();
  for (const Root& r : kRoots)
    if (upper == r.name) return static_cast<int32_t>(r.handle);
  return QFileInfo(name).isFile() ? 1 : 0;
}

int32_t ReadKeyValues(const QString& root, const QString& key, QString& valueText) {
  const int32_t handle = GetRootKey(root);
  if (handle == 0) return 99;
  if (handle == 1) {
    QString text = sectionText(root, key) + QChar(0);
    if (text.size() == 1) text += QChar(0);
    valueText = text.leftJustified(kSectionBuffer, ' ', true);
    return 0;
  }
  if (static_cast<uint32_t>(handle) != 0x80000002u ||
      key.compare("Hardware\\DeviceMap\\SerialComm", Qt::CaseInsensitive) != 0)
    return kErrorFileNotFound;
  for (const QString& entry : serial::portEntries(modInclude::iniFile)) valueText += entry + QChar(0);
  valueText += QChar(0);
  if (valueText.size() == 1) valueText += QChar(0);
  return 0;
}

}  // namespace modRegistry
