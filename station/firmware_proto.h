#pragma once
// MX1 firmware files and boot-loader lines, without any port: the Intel HEX reader that fills
// the 64 KB firmware image and the 21-byte lines the boot loader takes.
#include <QByteArray>
#include <QString>

namespace velkor::firmware {

constexpr int kImageSize = 0x10000;
constexpr int kLineBytes = 16;

struct HexImage {
  QByteArray image = QByteArray(kImageSize, char(0xFF));  // byte of address a at index a
  int dataBytes = 0;                                       // data bytes the file gave
};

// Reads an Intel HEX file whole: data (00), end of file (01), extended segment (02) and linear
// (04) addresses; start addresses (03, 05) are ignored. Every line is checked (syntax, length,
// check sum, no data above 0xFFFF) and an end record is required, so a file is either taken
// whole or not at all. False with a German text naming the line when the file is refused.
bool readIntelHex(const QByteArray& file, HexImage& out, QString& error);

// The image's blocks of 16 for the progress: data bytes / 16, rounded half to even, at least 1.
int romBlocksFor(int dataBytes);

// True when the 16 bytes at `address` are all 0xFF (such a line is not sent).
bool lineIsBlank(const QByteArray& image, int address);
// The 21-byte line for `address` (a multiple of 16): "!", the bank (1 from 0x8000), the address
// (minus 0x8000 in bank 1) high and low, 16 image bytes, the sum of bytes 1..19 modulo 256.
QByteArray firmwareLine(const QByteArray& image, int address);

}  // namespace velkor::firmware
