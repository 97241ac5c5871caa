#include "station/firmware_proto.h"

#include <QList>
#include <algorithm>
#include <cstring>

namespace velkor::firmware {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

QString lineError(int line, const QString& reason) {
  return QString("Die Firmware-Datei ist fehlerhaft:\rZeile %1: %2").arg(line).arg(reason);
}

}  // namespace

bool readIntelHex(const QByteArray& file, HexImage& out, QString& error) {
  HexImage result;
  uint32_t base = 0;  // from the last extended address record
  int lineNo = 0;
  bool ended = false;
  for (const QByteArray& raw : file.split('\n')) {
    ++lineNo;
    const QByteArray line = raw.trimmed();
    if (line.isEmpty()) continue;
    if (line[0] != ':') {
      error = lineError(lineNo, "kein Datensatz (\":\" fehlt)");
      return false;
    }
    const qsizetype digits = line.size() - 1;
    if (digits < 10 || digits % 2 != 0) {
      error = lineError(lineNo, "Satzlänge stimmt nicht");
      return false;
    }
    QList<uint8_t> bytes;
    bytes.reserve(digits / 2);
    for (qsizetype i = 1; i < line.size(); i += 2) {
      const int hi = hexDigit(line[i]), lo = hexDigit(line[i + 1]);
      if (hi < 0 || lo < 0) {
        error = lineError(lineNo, "ungültiges Zeichen");
        return false;
      }
      bytes.append(static_cast<uint8_t>(hi * 16 + lo));
    }
    const int count = bytes[0];
    if (bytes.size() != count + 5) {
      error = lineError(lineNo, "Satzlänge stimmt nicht");
      return false;
    }
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    if (sum != 0) {
      error = lineError(lineNo, "Prüfsumme falsch");
      return false;
    }
    const uint32_t offset = uint32_t(bytes[1]) << 8 | bytes[2];
    const int type = bytes[3];
    switch (type) {
      case 0x00:
        for (int i = 0; i < count; ++i) {
          const uint32_t address = base + offset + static_cast<uint32_t>(i);
          if (address >= static_cast<uint32_t>(kImageSize)) {
            error = lineError(lineNo, "Daten oberhalb der Adresse FFFF");
            return false;
          }
          result.image[address] = static_cast<char>(bytes[4 + i]);
        }
        result.dataBytes += count;
        break;
      case 0x01:
        if (count != 0) {
          error = lineError(lineNo, "Endesatz fehlerhaft");
          return false;
        }
        ended = true;
        break;
      case 0x02:
      case 0x04:
        if (count != 2) {
          error = lineError(lineNo, "Adresssatz fehlerhaft");
          return false;
        }
        base = (uint32_t(bytes[4]) << 8 | bytes[5]) << (type == 0x02 ? 4 : 16);
        break;
      case 0x03:
      case 0x05:
        break;  // start addresses mean nothing to the boot loader
      default:
        error = lineError(lineNo, "unbekannter Satztyp " + QString::number(type, 16).rightJustified(2, '0').toUpper());
        return false;
    }
    if (ended) break;
  }
  if (!ended) {
    error = "Die Firmware-Datei ist unvollständig:\rder Endesatz fehlt!";
    return false;
  }
  out = std::move(result);
  return true;
}

int romBlocksFor(int dataBytes) {
  int q = dataBytes / kLineBytes;
  const int r = dataBytes % kLineBytes;
  if (r > kLineBytes / 2 || (r == kLineBytes / 2 && q % 2 == 1)) ++q;
  return std::max(q, 1);
}

bool lineIsBlank(const QByteArray& image, int address) {
  static const QByteArray blank(kLineBytes, char(0xFF));
  return std::memcmp(image.constData() + address, blank.constData(), kLineBytes) == 0;
}

QByteArray firmwareLine(const QByteArray& image, int address) {
  QByteArray line(21, 0);
  const bool upper = address >= 0x8000;
  line[0] = '!';
  line[1] = upper ? 1 : 0;
  line[2] = static_cast<char>((address >> 8) - (upper ? 0x80 : 0));
  line[3] = static_cast<char>(address & 0xFF);
  for (int i = 0; i < kLineBytes; ++i) line[4 + i] = image[address + i];
  uint8_t sum = 0;
  for (int i = 1; i < 20; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(line[i]));
  line[20] = static_cast<char>(sum);
  return line;
}

}  // namespace velkor::firmware
