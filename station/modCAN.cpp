#include "station/modCAN.h"

namespace velkor {

namespace modCAN {
int16_t canType = 0;
uint16_t canBitrate = kCanBitrate125k;
int16_t canDataLen = 8;
QString canVersion;
bool isWinXP = true;
}  // namespace modCAN

namespace {
bool bound = false;  // a driver library is bound and its link open
}

void InitCanModule() {
  modCAN::canType = 6;
  modCAN::canBitrate = kCanBitrate125k;
  modCAN::canDataLen = 8;
  modCAN::canVersion.clear();
  modCAN::isWinXP = true;  // every supported system is "XP or later": TARVOX_X is the library
}

uint32_t CanOpen(int16_t adapterType, int16_t /*port*/, int16_t /*third*/, uint16_t bitrate) {
  if (adapterType < 1 || adapterType > 8) return kCanNoAdapter;
  int16_t t = adapterType == 7 ? 8 : adapterType;
  if (modCAN::isWinXP && (t == 6 || t == 8)) t = static_cast<int16_t>(t + 1);
  modCAN::canType = t;
  modCAN::canBitrate = bitrate;
  // The binding of libTARVOX_X.so is not part of this build yet.
  bound = false;
  throw CanLibraryUnavailable("CAN-Treiberbibliothek nicht verfügbar");
}

// Without a bound library every call reports "no adapter".
uint32_t CanWrite(CanMsg& /*msg*/) { return kCanNoAdapter; }

uint32_t CanRead(CanMsg& /*msg*/) { return kCanNoAdapter; }

uint32_t CanClose() {
  if (!bound) return kCanNoAdapter;
  bound = false;
  return 0;
}

}  // namespace velkor
