#include "app/Settings.h"

#include "state/MainState.h"
#include "platform/ini.h"
#include "platform/vb.h"

#include <algorithm>
#include <limits>

namespace velkor {

namespace {

const QString kSection = QString::fromLatin1(kIniSection);

// Whole-number read as a 16-bit value; nullopt when the number does not fit, which no
// accepted range contains.
std::optional<int16_t> readInt16(const QString& iniFile, const QString& key, int def) {
  const long long v = ini::getInt(iniFile, kSection, key, def);
  if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max()) return std::nullopt;
  return static_cast<int16_t>(v);
}

// 0 or 1 -> flag; anything else leaves the flag alone.
void readFlag(const QString& iniFile, const QString& key, bool& flag) {
  const auto v = readInt16(iniFile, key, 1);
  if (v == 0) flag = false;
  else if (v == 1) flag = true;
}

// A report template is a plain file name inside the program folder.
bool isPlainFileName(const QString& name) {
  return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && !name.contains("..");
}

QString reportPath(const QString& iniFile, const QString& progDir, const QString& key, const QString& def) {
  const QString name = ini::getString(iniFile, kSection, key, def, 63);
  return progDir + '/' + (isPlainFileName(name) ? name : def);
}

}  // namespace

std::optional<int> stationTypeFromText(const QString& text) {
  const QString up = text.toUpper();
  for (size_t i = 0; i < kStationTypeTexts.size(); ++i)
    if (up == QLatin1String(kStationTypeTexts[i])) return static_cast<int>(i) + 1;
  return std::nullopt;
}

QString stationTypeText(int type) {
  if (type < 1 || type > static_cast<int>(kStationTypeTexts.size())) return {};
  return QString::fromLatin1(kStationTypeTexts[type - 1]);
}

void readResizeSetting(MainState& s, const QString& iniFile) {
  const auto v = readInt16(iniFile, "Resize", s.allowResize);
  if (v == 0 || v == 1) s.allowResize = *v;
}

namespace {
QString dbPathSetting(const QString& iniFile, const QString& fallback) {
  const QString path = ini::getString(iniFile, kSection, "DBPath", fallback);
  return path.isEmpty() ? fallback : path;
}
}  // namespace

QString settingsFileIn(const QString& programFolder) { return programFolder + QStringLiteral("/VELKOR.INI"); }
QString defaultDatabaseIn(const QString& programFolder) { return programFolder + QStringLiteral("/DB/VELKORV3.MDB"); }

QString startupDatabase(const QString& programFolder) {
  return dbPathSetting(settingsFileIn(programFolder), defaultDatabaseIn(programFolder));
}

void readDbPathSetting(MainState& s, const QString& iniFile) { s.dbFilename = dbPathSetting(iniFile, s.dbFilename); }

void readStationSettings(MainState& s, const QString& iniFile, const QString& progDir) {
  const QString unit = ini::getString(iniFile, kSection, "BaseUnit", "MX1", 63);
  if (const auto type = stationTypeFromText(unit)) {
    s.comType = static_cast<int16_t>(*type);
    if (*type == LIUSB) s.comV36 = true;
    if (*type == MX10IP) s.comIP = ini::getString(iniFile, kSection, "IPAddr", "0", 15);
  }

  const auto v36 = readInt16(iniFile, "LenzV36", 1);
  if (v36 == 0 || v36 == 1) s.comV36 = (*v36 == 1);

  const auto port = readInt16(iniFile, "ComPort", 1);
  if (port && *port >= 1 && *port <= 10) s.comPort = *port;

  const auto timeout = readInt16(iniFile, "Timeout", 1);
  if (timeout && *timeout >= 1 && *timeout <= 999) s.comTimeout = *timeout;

  readFlag(iniFile, "Delay", s.comDelay);

  const QString baud = ini::getString(iniFile, kSection, "Baudrate", "0", 9);
  if (!baud.isEmpty()) {
    static constexpr int kRates[] = {0, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600};
    const double rate = vb::RoundHalfEven(vb::Val(baud));
    if (std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates))
      s.comBaudrate = static_cast<int32_t>(rate);
  }

  readFlag(iniFile, "AddressCheck", s.comAdrChk);
  readFlag(iniFile, "ManufacturerCheck", s.comManufChk);
  readFlag(iniFile, "ContinueOnError", s.comCont);

  if (const auto fcts = readInt16(iniFile, "Zimo12Functions", 1)) s.comFcts = (*fcts == 0) ? 8 : 12;

  s.repNameList = reportPath(iniFile, progDir, "ListReport", "repl_ger.rpt");
  s.repNameExcel = reportPath(iniFile, progDir, "CSVReport", "repc_ger.rpt");

  s.adrChk = s.comAdrChk;
  s.manufChk = s.comManufChk;
}

void readAllSettings(MainState& s, const QString& iniFile, const QString& progDir) {
  readResizeSetting(s, iniFile);
  readDbPathSetting(s, iniFile);
  readStationSettings(s, iniFile, progDir);
}

}  // namespace velkor
