#pragma once
// COMn -> device path. The program's serial layer follows the same rule:
//  1. When the settings file has a section [Ports] with a key COMn (names match
//     case-insensitively), its value is the device path. For this library the settings file is
//     KVT.INI beside the host program; tests pin COM numbers to pseudo-terminals this way.
//  2. Otherwise COMn is the n-th (1-based) of the system's serial devices: the entries of
//     /sys/class/tty that have a `device` link, where a ttyS* entry counts only when its `type`
//     file does not read "0" (the kernel lists unused legacy UARTs with type 0); ordered ttyS*
//     by number, then ttyUSB* by number, then ttyACM* by number, then all others by name; the
//     path is /dev/<name>.
#include <string>
#include <vector>

#include "canlib/KvtIni.h"

namespace tarvox {

// The system's serial devices in COM order (names such as "ttyUSB0").
std::vector<std::string> systemSerialDevices(const std::string& sysTtyDir = "/sys/class/tty");

// The device path of COMn; empty when there is none.
std::string comPortDevicePath(int n, const std::string& iniPath, const std::string& sysTtyDir = "/sys/class/tty");

}  // namespace tarvox
