#pragma once
// The shared state of all windows: the main window's public variables and the program-wide
// module variables. One object for the whole run, without widgets, so tests can build it alone.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>

namespace velkor {

constexpr int kCvSetSize = 1025;  // CV n at index n-1, CVs 1..1024, last byte unused
constexpr int kCabSlots = 32;
constexpr int kPanelSlots = 16;
constexpr int kCvSets = 5;

// Command-station types (value of comType, INI key BaseUnit).
enum StationType : int16_t {
  MX1 = 1, LI100 = 2, LI100V3 = 3, IBX = 4, MX1V25 = 5, LIUSB = 6,
  TAMSMC = 7, MX1BIN = 8, MX1ULF = 9, LIDP = 10, MX10 = 11, MX10IP = 12
};

// Job codes of the communication dialog (comDo).
enum CommJob : int16_t { JobTest = 1, JobRead = 2, JobWriteProg = 3, JobWriteMain = 4, JobFirmware = 5, JobDisplay = 99 };

// Transfer state of one CV.
enum CvState : uint8_t { CvUntouched = 0, CvTransferred = 0x31, CvFailed = 0x32 };

struct MainState {
  // CV sets of the current vehicle: set 1 has no suffix, set k+1 the suffix _k.
  QByteArray cvval = QByteArray(kCvSetSize, 0), cvval_1 = cvval, cvval_2 = cvval, cvval_3 = cvval, cvval_4 = cvval;
  QByteArray cvstat = QByteArray(kCvSetSize, 0), cvstat_1 = cvstat, cvstat_2 = cvstat, cvstat_3 = cvstat, cvstat_4 = cvstat;
  QString cvName, cvname_1, cvname_2, cvname_3, cvname_4;
  int16_t dcManuf = 0;
  QString dcDecoder;
  QString dcDecVer;
  int16_t dcOK = 0;
  int16_t progOpen = 0;
  int16_t progAddr = 0;

  // Set 0..4 by number, for code that walks all five.
  QByteArray& cvValues(int set);
  QByteArray& cvStates(int set);
  QString& cvSetName(int set);

  // Communication settings and state.
  int16_t comType = MX1;
  int16_t comPort = 2;
  int32_t comBaudrate = 0;
  int16_t comTimeout = 20;
  bool comDelay = true;
  bool comV36 = false;
  QString comIP = "192.168.001.010";
  bool comCont = true;
  bool comAdrChk = true;
  bool comManufChk = true;
  bool adrChk = true;
  bool manufChk = true;
  int16_t comFcts = 12;
  int16_t comDo = 0;
  bool comErr = false;
  int16_t commCnt = 0;
  int16_t comSeq = 0;
  int16_t comMX1Seq = 0;
  int16_t MX10NID = 0;
  uint32_t MX10Serial = 0;
  bool timer2Expired = false;

  // Window layout.
  int16_t allowResize = 1;
  double resizeFactorX = 1.0, resizeFactorY = 1.0;
  double lastX = 0, lastY = 0;
  bool initSize = false;

  // Program and database.
  QString mainCaption = "V.E.l.Kor. V3.50";
  int32_t ver = 0;
  QString dbFilename;
  bool dbInit = true;
  bool dbRefresh = false;
  bool dbChange = false;
  int16_t dbValErr = 0;
  QString glbQuery, glbQueryRep;  // filled from the filter object of the record form
  QString tblQuery;
  QString repNameList, repNameExcel;
  QString saveCaption;
  int16_t tmpManuf = 0;
  int16_t cab_dc_adr = 0;
  bool cab_fromKVT = false;
  QString helpFile;   // empty when no help file was found
  QString picDir;

  // Copy buffer of the record form.
  QByteArray cp_cvval, cp_cvval_1, cp_cvval_2, cp_cvval_3, cp_cvval_4;
  QString cp_cvname, cp_cvname_1, cp_cvname_2, cp_cvname_3, cp_cvname_4;
  QString cp_dc_coll, cp_st_sname, cp_st_group, cp_fz_lname, cp_fz_ftype, cp_md_info, cp_fz_code,
      cp_fz_opcode, cp_fz_maxspeed, cp_fz_line, cp_fz_era, cp_md_manuf, cp_md_catno, cp_md_scale,
      cp_md_price, cp_md_motor, cp_md_user_1, cp_md_user_2, cp_md_user_3;
  int16_t cp_dc_type = 0, cp_dcManuf = 0;
  QString cp_dcDecoder, cp_dcDecVer;
};

// The one instance for the program run.
MainState& state();
// Tests: back to the start values.
void resetState();

}  // namespace velkor

// Program-wide module variables.
namespace modInclude {
extern QString progDir;   // program folder, no trailing separator
extern QString bmpDir;    // folder of the button bitmaps
extern QString iniFile;   // progDir + "/VELKOR.INI"

extern std::array<QPointer<QObject>, velkor::kCabSlots + 1> cabForms;   // slots 1..32
extern std::array<int16_t, velkor::kCabSlots + 1> cabReady;
extern int16_t cabCount, curCab;
extern std::array<QPointer<QObject>, velkor::kPanelSlots + 1> panelForms; // slots 1..16
extern std::array<int16_t, velkor::kPanelSlots + 1> panelReady;
extern int16_t panelCount, curPanel;

// Empties the cab and panel tables.
void clearWindowTables();
}  // namespace modInclude
