#include "canlib/ComPorts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace tarvox {

namespace fs = std::filesystem;

namespace {

// Sort key: group (ttyS, ttyUSB, ttyACM, others), number, name.
std::tuple<int, long, std::string> portOrder(const std::string& name) {
  static const char* prefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
  for (int g = 0; g < 3; ++g) {
    const std::string p = prefixes[g];
    if (name.size() > p.size() && name.compare(0, p.size(), p) == 0 &&
        name.find_first_not_of("0123456789", p.size()) == std::string::npos &&
        name.size() - p.size() < 9)
      return {g, std::stol(name.substr(p.size())), name};
  }
  return {3, 0, name};
}

bool isUnusedLegacyUart(const fs::path& entry) {
  std::ifstream in(entry / "type");
  std::string type;
  return in && (in >> type) && type == "0";
}

}  // namespace

std::vector<std::string> systemSerialDevices(const std::string& sysTtyDir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(sysTtyDir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    std::error_code e2;
    if (!fs::exists(fs::symlink_status(entry / "device", e2))) continue;
    const std::string name = entry.filename().string();
    if (name.rfind("ttyS", 0) == 0 && isUnusedLegacyUart(entry)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return portOrder(a) < portOrder(b); });
  return names;
}

std::string comPortDevicePath(int n, const std::string& iniPath, const std::string& sysTtyDir) {
  if (n <= 0) return {};
  if (auto pinned = iniValue(iniPath, "Ports", "COM" + std::to_string(n)); pinned && !pinned->empty()) return *pinned;
  const std::vector<std::string> devices = systemSerialDevices(sysTtyDir);
  if (static_cast<size_t>(n) > devices.size()) return {};
  return "/dev/" + devices[static_cast<size_t>(n) - 1];
}

}  // namespace tarvox
