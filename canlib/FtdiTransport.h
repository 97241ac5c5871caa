#pragma once
// Choice of the FTDI USB device (pure, for tests).
#include <string>
#include <vector>

namespace tarvox {

// With exactly one device that one; otherwise the first whose description begins with "KVT";
// -1 when none fits.
int chooseFtdiDevice(const std::vector<std::string>& descriptions);

// Name of the libftdi1 library loaded on first USB open (tests may point it elsewhere).
void setFtdiLibraryName(const std::string& name);

}  // namespace tarvox
