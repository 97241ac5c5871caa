#include "decoder/DecRules.h"

#include <cmath>

namespace velkor::dec {

int pageCapacity(int page) {
  switch (page) {
    case 2: return 1;
    case 3: return 62;
    case 4:
    case 5: return 41;
    case 6: return 125;
    default: return 0;
  }
}

int firstTab(int page) {
  switch (page) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 5;
    case 5: return 7;
    case 6: return 9;
    default: return -1;
  }
}

int tabOfRow(int page, int row) {
  if (page == 2) return 1;
  return firstTab(page) + (row <= 20 ? 0 : 1 + (row - 21) / 21);
}

int placeOnTab(int page, int row) {
  if (page == 2) return 0;
  return row <= 20 ? row - 1 : (row - 21) % 21;
}

int shownPage(const CvDescription& e) { return e.page < 2 ? 3 : (e.page > 6 ? 5 : e.page); }

bool stationCanWrite(int cvNumber, int comType) { return !((comType == 1 || comType == 5) && cvNumber > 255); }
bool stationCanRead(int cvNumber, int comType, bool comV36) {
  return comType >= 7 || comType == 4 || comV36 || cvNumber <= 255;
}
bool stationTakesUnreadable(int comType) { return comType == 3 || comType == 6; }

LayoutPlan planLayout(const Description& d, int comType, bool comV36) {
  const Capabilities& c = d.caps;
  LayoutPlan p;
  p.adrCaption = QStringLiteral("Adresse (1-%1):").arg(c.dMaxAddress);
  for (int t : {0, 2, 5, 7, 9}) p.tabVisible[t] = true;
  p.tabVisible[1] = c.dType != 3;
  p.stepsEnabled = c.dSpeedSteps >= 28;
  p.analogEnabled = c.dAnalogMode;
  p.directionEnabled = c.dDirection;
  p.speedTableEnabled = c.dSpeedTable;
  p.consistEnabled = c.dConsAddress;
  p.detectPulseVisible = c.dDetectPulse;
  p.manBitVisible = c.dManBit;
  p.railComVisible = c.dRailCom;
  p.progMainVisible = c.dProgMain && comType != 2 && comType != 9 && comType != 10;
  p.funcMapVisible = c.dFuncMap;
  p.legend2 = QString::number(c.dInternalSteps);

  for (int i = 1; i < kCvEntries; ++i) {
    const CvDescription& e = d.cvDesc[i];
    if (!e.described()) continue;
    if (i >= 2 && i <= 6) {
      p.fixed[i].described = true;
      p.fixed[i].caption = e.name.left(32) + QStringLiteral(" (") + e.values.left(16) + QStringLiteral("):");
      continue;
    }
    const int page = shownPage(e);
    if (p.pageRows[page] >= pageCapacity(page)) continue;
    const int r = ++p.pageRows[page];
    if (page != 2) p.tabVisible[tabOfRow(page, r)] = true;
    RowPlan row;
    row.cv = i;
    row.page = page;
    row.row = r;
    row.caption = e.name.left(32) + QStringLiteral(" (") + e.values.left(24) + QStringLiteral("):");
    row.labelTag = e.bank > 0 ? QStringLiteral("CV%1 (%2)").arg(e.cvNumber).arg(e.bank) : QStringLiteral("CV%1").arg(i);
    row.bitButton = page != 2 && !e.bitText.isEmpty();
    // The station rules go by the number the decoder sees, not by the internal one.
    row.writeEnabled = e.defaultValue != 256 && stationCanWrite(e.cvNumber, comType);
    row.readEnabled = stationCanRead(e.cvNumber, comType, comV36);
    row.locked = !row.readEnabled && !stationTakesUnreadable(comType);
    p.rowOf[i] = int16_t(r);
    p.rows.push_back(row);
  }
  return p;
}

void applyDecoderDefaults(const Description& d, QByteArray& values, QByteArray& states) {
  for (int i = 1; i < kCvEntries - 1 && i < states.size(); ++i) states[i] = 0;  // CV2..CV1024
  const auto table = defaultSpeedTable(d);
  for (int k = 0; k < kSpeedTableMax; ++k)
    if (table[k] >= 0) values[kSpeedTableFirstCv - 1 + k] = char(table[k]);
  for (int i = 1; i < kCvEntries && i <= values.size(); ++i) {
    const CvDescription& e = d.cvDesc[i];
    if (!e.described()) continue;
    values[i - 1] = char(e.defaultValue >= 0 && e.defaultValue <= 255 ? e.defaultValue : 0);
  }
}

CvColour stateColour(uint8_t state) {
  if (state == 0x31) return CvColour::Blue;
  if (state == 0x32) return CvColour::Red;
  return CvColour::WindowText;
}

CvColour colourCv(QByteArray& states, int cv, bool keep) {
  if (cv < 1 || cv > states.size()) return CvColour::WindowText;
  if (keep) return stateColour(uint8_t(states[cv - 1]));
  states[cv - 1] = 0;
  return CvColour::WindowText;
}

CvColour colourAdr(QByteArray& states, std::optional<double> address, bool keep) {
  if (states.size() < 18) return CvColour::WindowText;
  if (!keep) {
    states[0] = states[16] = states[17] = 0;
    return CvColour::WindowText;
  }
  if (address && *address > 127) {
    const uint8_t s17 = uint8_t(states[16]), s18 = uint8_t(states[17]);
    if (s17 == 0x31 && s18 == 0x31) return CvColour::Blue;
    if (s17 == 0x32 || s18 == 0x32) return CvColour::Red;
    return CvColour::WindowText;
  }
  return stateColour(uint8_t(states[0]));
}

FieldCheck checkCvValue(const QString& text, std::optional<double> number, int cv, const QString& allowed,
                        uint8_t present, bool quiet) {
  const uint8_t keep = cv == 19 ? uint8_t(present & 0x80) : 0;
  if (text.isEmpty()) return {FieldCheck::Store, keep};
  if (!number) return {};
  const double v = std::nearbyint(*number);
  const bool inByte = v >= 0 && v <= 255;
  const bool listed = std::fabs(v) < 1e15 && valueInList((long long)v, allowed);
  if (!(listed && inByte)) {
    if (!quiet) return {FieldCheck::Refuse, 0};
    if (!inByte) return {};
  }
  return {FieldCheck::Store, uint8_t(uint8_t(v) | keep)};
}

}  // namespace velkor::dec
