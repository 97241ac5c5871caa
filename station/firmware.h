#pragma once
// The MX1 firmware download (station types 1 and 5): the window layer's LoadFirmwareFile
// (comm/FirmwareFile.h) reads an Intel HEX file into the firmware image and starts job 5 of the
// progress dialog, which runs SendFirm: the base unit is asked for its boot loader over Comm1, then the
// image goes out line by line on a port of its own on the same COM number.
#include <QByteArray>
#include <QString>

namespace velkor {

namespace firmware {
// The image to send (byte of address a at index a) and its size in blocks of 16 for the progress.
QByteArray& romImage();
extern int romBlocks;
}  // namespace firmware

// Job 5 (JobFirmware): the download of romImage.
void SendFirm();

}  // namespace velkor
