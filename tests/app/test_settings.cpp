// The settings file: every key with its file default, its range and the built-in value that a
// refused value keeps.
#include "state/MainState.h"
#include "app/Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using velkor::MainState;

// The values the keys set, so a case states only what differs from the missing-file result.
struct Expect {
  int16_t allowResize = 1;
  QString dbFilename;  // empty: the built-in default
  int16_t comType = 1;
  bool comV36 = true;  // LenzV36 missing reads as 1
  QString comIP = "192.168.001.010";
  int16_t comPort = 1;     // ComPort missing reads as 1 (built-in 2 only for refused values)
  int16_t comTimeout = 1;  // Timeout missing reads as 1 second
  bool comDelay = true;
  int32_t comBaudrate = 0;
  bool comAdrChk = true, comManufChk = true, comCont = true;
  int16_t comFcts = 12;
  QString listReport = "repl_ger.rpt", csvReport = "repc_ger.rpt";
};

struct Case {
  const char* name;
  const char* ini;  // nullptr: no file at all
  Expect (*expect)();
};

const QString kProg = "/opt/velkor prog";
const QString kBuiltInDb = kProg + "/DB/VELKORV3.MDB";
const QString kLongPath = "/home/someone/Modellbahn/Sammlung der Fahrzeuge/Datenbanken/2024/Hauptanlage/VELKORV3.MDB";

const Case kCases[] = {
    {"no file", nullptr, [] { return Expect{}; }},
    {"empty section", "[VELKOR]\n", [] { return Expect{}; }},
    {"other section only", "[OTHER]\nComPort=5\nTimeout=30\n", [] { return Expect{}; }},
    {"port and time-out in range", "[VELKOR]\nComPort=10\nTimeout=999\n", [] {
       Expect e; e.comPort = 10; e.comTimeout = 999; return e; }},
    {"port 11 and time-out 0 keep the built-in values", "[VELKOR]\nComPort=11\nTimeout=0\n", [] {
       Expect e; e.comPort = 2; e.comTimeout = 20; return e; }},
    {"time-out 1000 and negative port keep the built-in values", "[VELKOR]\nTimeout=1000\nComPort=-3\n", [] {
       Expect e; e.comPort = 2; e.comTimeout = 20; return e; }},
    {"number beyond 16 bits is out of every range", "[VELKOR]\nComPort=65539\nZimo12Functions=65536\n", [] {
       Expect e; e.comPort = 2; return e; }},
    {"leading blanks and trailing text", "[VELKOR]\nComPort=   3\nTimeout=30 s\nDelay = 0\n", [] {
       Expect e; e.comPort = 3; e.comTimeout = 30; e.comDelay = false; return e; }},
    {"key names in any case", "[velkor]\ncomport=4\nBASEUNIT=IBX\n", [] {
       Expect e; e.comPort = 4; e.comType = 4; return e; }},
    {"station name in small letters, with IP address", "[VELKOR]\nBaseUnit=mx10ip\nIPAddr=192.168.000.005\n", [] {
       Expect e; e.comType = 12; e.comIP = "192.168.000.005"; return e; }},
    {"MX10IP without IPAddr", "[VELKOR]\nBaseUnit=MX10IP\n", [] {
       Expect e; e.comType = 12; e.comIP = "0"; return e; }},
    {"IPAddr is read only for MX10IP", "[VELKOR]\nBaseUnit=MX10\nIPAddr=010.000.000.001\n", [] {
       Expect e; e.comType = 11; return e; }},
    {"IPAddr cut to 15 characters", "[VELKOR]\nBaseUnit=MX10IP\nIPAddr=192.168.001.010.99\n", [] {
       Expect e; e.comType = 12; e.comIP = "192.168.001.010"; return e; }},
    {"unknown station keeps MX1", "[VELKOR]\nBaseUnit=LI101\n", [] { return Expect{}; }},
    {"mixed case station", "[VELKOR]\nBaseUnit=TamsMc\n", [] { Expect e; e.comType = 7; return e; }},
    {"LIUSB without LenzV36", "[VELKOR]\nBaseUnit=LIUSB\n", [] { Expect e; e.comType = 6; return e; }},
    {"LIUSB with LenzV36=0", "[VELKOR]\nBaseUnit=LIUSB\nLenzV36=0\n", [] {
       Expect e; e.comType = 6; e.comV36 = false; return e; }},
    {"LenzV36=2 keeps the built-in False", "[VELKOR]\nBaseUnit=LI100\nLenzV36=2\n", [] {
       Expect e; e.comType = 2; e.comV36 = false; return e; }},
    {"Baudrate as the options dialog writes it", "[VELKOR]\nBaudrate= 19200\n", [] {
       Expect e; e.comBaudrate = 19200; return e; }},
    {"Baudrate 14400 is not offered", "[VELKOR]\nBaudrate=14400\n", [] { return Expect{}; }},
    {"Baudrate with trailing text", "[VELKOR]\nBaudrate=57600bd\n", [] { Expect e; e.comBaudrate = 57600; return e; }},
    {"Baudrate rounded before the check", "[VELKOR]\nBaudrate=9599.6\n", [] { Expect e; e.comBaudrate = 9600; return e; }},
    {"Baudrate cut to 9 characters", "[VELKOR]\nBaudrate=0000019200\n", [] { return Expect{}; }},
    {"Zimo12Functions 5 gives 12", "[VELKOR]\nZimo12Functions=5\n", [] { return Expect{}; }},
    {"Zimo12Functions 0 gives 8", "[VELKOR]\nZimo12Functions=0\n", [] { Expect e; e.comFcts = 8; return e; }},
    {"Resize without digits switches resizing off", "[VELKOR]\nResize=aus\n", [] {
       Expect e; e.allowResize = 0; return e; }},
    {"Resize 2 keeps resizing on", "[VELKOR]\nResize=2\n", [] { return Expect{}; }},
    {"Delay 2 keeps slow transfer on", "[VELKOR]\nDelay=2\n", [] { return Expect{}; }},
    {"checks and continue off", "[VELKOR]\nAddressCheck=0\nManufacturerCheck=0\nContinueOnError=0\n", [] {
       Expect e; e.comAdrChk = e.comManufChk = e.comCont = false; return e; }},
    {"DBPath is taken whole, however long", "[VELKOR]\nDBPath=/home/someone/Modellbahn/Sammlung der Fahrzeuge/Datenbanken/2024/Hauptanlage/VELKORV3.MDB\n", [] {
       Expect e; e.dbFilename = kLongPath; return e; }},
    {"empty DBPath keeps the default", "[VELKOR]\nDBPath=\n", [] { return Expect{}; }},
    {"ListReport as a bare file name", "[VELKOR]\nListReport=liste.rpt\nCSVReport=export.rpt\n", [] {
       Expect e; e.listReport = "liste.rpt"; e.csvReport = "export.rpt"; return e; }},
    {"report names leading out of the program folder are refused",
     "[VELKOR]\nListReport=../../etc/liste.rpt\nCSVReport=sub\\x.rpt\n", [] { return Expect{}; }},
    {"empty report names keep the defaults", "[VELKOR]\nListReport=\nCSVReport=\n", [] { return Expect{}; }},
};

class SettingsTable : public ::testing::TestWithParam<Case> {};

TEST_P(SettingsTable, ReadsEveryKeyWithItsDefaultAndRange) {
  const Case& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString iniFile = dir.filePath("VELKOR.INI");
  if (c.ini) {
    QFile f(iniFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.ini);
  }

  velkor::resetState();
  MainState& s = velkor::state();
  s.dbFilename = kBuiltInDb;
  velkor::readAllSettings(s, iniFile, kProg);

  const Expect e = c.expect();
  EXPECT_EQ(s.allowResize, e.allowResize);
  EXPECT_EQ(s.dbFilename, e.dbFilename.isEmpty() ? kBuiltInDb : e.dbFilename);
  EXPECT_EQ(s.comType, e.comType);
  EXPECT_EQ(s.comV36, e.comV36);
  EXPECT_EQ(s.comIP, e.comIP);
  EXPECT_EQ(s.comPort, e.comPort);
  EXPECT_EQ(s.comTimeout, e.comTimeout);
  EXPECT_EQ(s.comDelay, e.comDelay);
  EXPECT_EQ(s.comBaudrate, e.comBaudrate);
  EXPECT_EQ(s.comAdrChk, e.comAdrChk);
  EXPECT_EQ(s.comManufChk, e.comManufChk);
  EXPECT_EQ(s.adrChk, e.comAdrChk);
  EXPECT_EQ(s.manufChk, e.comManufChk);
  EXPECT_EQ(s.comCont, e.comCont);
  EXPECT_EQ(s.comFcts, e.comFcts);
  EXPECT_EQ(s.repNameList, kProg + "/" + e.listReport);
  EXPECT_EQ(s.repNameExcel, kProg + "/" + e.csvReport);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Keys, SettingsTable, ::testing::ValuesIn(kCases), caseName);

TEST(StationTypeTexts, RoundTripAllTwelve) {
  for (int t = 1; t <= 12; ++t) {
    EXPECT_EQ(velkor::stationTypeFromText(velkor::stationTypeText(t)), t);
    EXPECT_EQ(velkor::stationTypeFromText(velkor::stationTypeText(t).toLower()), t);
  }
  EXPECT_EQ(velkor::stationTypeText(0), QString());
  EXPECT_EQ(velkor::stationTypeText(13), QString());
  EXPECT_FALSE(velkor::stationTypeFromText(" MX1").has_value());
  EXPECT_FALSE(velkor::stationTypeFromText("").has_value());
}

}  // namespace
