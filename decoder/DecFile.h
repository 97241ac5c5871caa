#pragma once
// Decoder description files (*.dec): the one reader of the program, and the lists that the cab
// and the vehicle sheet build from what it returns. QtCore only, no widgets, no files chosen here:
// each caller finds its file its own way and hands the path (or the bytes) over.
//
// A file is windows-1252 text with CR LF or LF line ends. Lines of the form KEY=value set the
// decoder's capabilities; CV_n or CV_n_k (bank k) lines describe one CV each with up to six
// comma-separated fields: name, allowed values, default, page, tool tip, bit description.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkor::dec {

constexpr int kCvEntries = 1025;      // cvDesc has entries 0..1024 by internal CV number
constexpr int kSpeedTableFirstCv = 67;
constexpr int kSpeedTableMax = 28;    // CV67..CV94

// One entry of cvDesc. An entry counts as described when its name is not empty.
struct CvDescription {
  QString name;
  QString values;
  int16_t defaultValue = 0;  // 256: the CV is only read
  int16_t page = 0;          // 1..6 as in the file, 0 none
  QString toolTip;
  int16_t minValue = 0;      // CV2, CV5, CV6 only
  int16_t maxValue = 0;
  QString bitText;
  int16_t bank = 0;          // 0 ordinary, 1..3 banked
  int16_t cvNumber = 0;      // the CV number as written in the key (what goes to the decoder)
  bool described() const { return !name.isEmpty(); }
};

// The capability variables, at the defaults of a file that sets nothing.
struct Capabilities {
  int16_t dProg = 0;
  int16_t dMaxAddress = 10239;
  int16_t dSpeedSteps = 28;
  int16_t dType = 1;
  int16_t dInternalSteps = 255;
  int16_t dFamily = 0;
  int16_t dFunctions = 8;
  int16_t dFuncShift = 3;
  int16_t dFuncCount = 4;
  bool dDirection = true, dAnalogMode = true, dSpeedTable = true, dExtAddress = true, dConsAddress = true;
  bool dDetectPulse = false, dManBit = false, dRailCom = false, dProgMain = false, dFuncMap = false;
  int16_t dMapCvA = 0, dMapCvB = 0, dMapStart = 0, dMapLength = 0;
  struct MapVal {
    int16_t valA = 0, valB = 0;
  };
  std::array<MapVal, 4> dMapVal{};  // entries 1..3 used
};

// One CV_ line as read, in file order (also the lines whose CV the window does not describe).
struct CvLine {
  int line = 0;            // physical line number (1-based) where the line starts
  int logicalIndex = 0;    // index among the file's lines after joining continuations (0-based)
  int16_t cvNumber = 0;    // n as written
  int16_t bank = 0;        // 0..3 (a bank outside 1..3 reads as 0)
  int32_t internal = 0;    // n, or n + (bank - 1) * MAPLENGTH for banks 2 and 3
  bool bankPart = false;   // a further "_" follows n in the key (CV_49_5, CV_48_2, CV_49_)
  bool progMain = false;   // PROGMAIN as it stands at this line (the last one before it, if any)
  bool accepted = false;   // the window describes it (then the fields below are filled)
  CvDescription desc;
};

struct Description {
  Capabilities caps;
  std::vector<CvDescription> cvDesc = std::vector<CvDescription>(kCvEntries);
  std::vector<CvLine> cvLines;
  QSet<QString> keysSeen;         // upper-cased known keys that occur in the file (CV_ lines aside)
  // SPEEDTABVALUES: entry k (0-based) of the table, -1 where the file gave none.
  bool speedTabSeen = false;
  std::array<int16_t, kSpeedTableMax> speedTab{};
  int logicalLines = 0;           // lines read, continuations joined
  int faultyLine = 0;             // physical line number of the line that ended the reading; 0 none
  bool ok() const { return faultyLine == 0; }
  Description() { speedTab.fill(-1); }
};

// Reads a description from the file's bytes.
Description readDescription(const QByteArray& bytes);

// The largest description file read. The largest real ones are a few hundred kilobytes; a file
// of several times that is no description, and reading it whole (the reader works on all its
// text at once) would take many times its size in memory.
constexpr qint64 kMaxDescriptionBytes = 4 * 1024 * 1024;
// A description file's bytes: nullopt when it cannot be opened or is larger than
// kMaxDescriptionBytes (then *tooLarge is set, and nothing of it has been read).
std::optional<QByteArray> readDescriptionBytes(const QString& path, bool* tooLarge = nullptr);
// "Decoderdatei <path> ist zu groß ..." for a file readDescriptionBytes refused for its size.
QString descriptionTooLargeText(const QString& path);
// Reads the file at `path`; nullopt when it cannot be opened or is too large (see above).
std::optional<Description> readDescriptionFile(const QString& path, bool* tooLarge = nullptr);

// The number of speed-table entries of a decoder: 15 for FAMILY 1, else 28.
int speedTableLength(const Capabilities& caps);
// The speed table the decoder brings: SPEEDTABVALUES where the file has it (-1 for entries it
// leaves alone), else the straight line up to INTERNALSTEPS. Entry k is CV 67 + k.
std::array<int16_t, kSpeedTableMax> defaultSpeedTable(const Description& d);

// A number as .dec files write it: optional sign, digits, optional "." and fraction, blanks
// around it; rounded half to even. nullopt when the text is no such number; `overflow` is set when
// it is one but does not fit 16 bits.
std::optional<int16_t> decNumber(QStringView text, bool* overflow = nullptr);

// The fields of a comma-separated list: commas between double quotes belong to the field, the
// quotes are dropped, each field is trimmed. Fields past the end read as empty.
QStringList GetStrParts(const QString& list);
QStringList GetStrParts(QStringView list);
inline QString fieldAt(const QStringList& parts, int i) { return i < parts.size() ? parts.at(i) : QString(); }

// Smallest (wantMax false) or largest allowed value of a list such as "0-31,64", kept in 0..255;
// nullopt when a number of the list does not fit 16 bits.
std::optional<int16_t> GetMinMax(const QString& list, bool wantMax);
// Whether `value` is one of the list's single values or lies in one of its ranges.
bool valueInList(long long value, const QString& list);

// ---- the cab's CV list (CVs that can be written on the main track) ---------------------------
struct CabCvEntry {
  QString name;
  int16_t cv = 0;
  QString toolTip;
};
struct CabCvList {
  bool progMain = false;   // the file allows programming on the main (else no CV editing)
  int16_t dProg = 0;
  QList<CabCvEntry> entries;  // file order, at most 1024
};
CabCvList cabCvList(const Description& d, int comType);

// ---- the vehicle sheet's CV list --------------------------------------------------------------
struct SheetCvEntry {
  int16_t cv = 0;          // internal number for a banked CV
  QString name;
  int16_t defaultValue = 0;
  bool operator==(const SheetCvEntry&) const = default;
};
QList<SheetCvEntry> sheetCvList(const Description& d);

}  // namespace velkor::dec
