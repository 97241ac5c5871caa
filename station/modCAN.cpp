#include "station/modCAN.h"

#include "state/MainState.h"
#include "station/LinkSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstring>
#include <type_traits>
#include <dlfcn.h>

namespace velkor {

namespace modCAN {
int16_t canType = 0;
uint16_t canBitrate = kCanBitrate125k;
int16_t canDataLen = 8;
QString canVersion;
}  // namespace modCAN

namespace {

constexpr int16_t kTarvoxMx10 = 9;  // libTARVOX_X.so in MX10 mode
constexpr char kLibraryFile[] = "libTARVOX_X.so";

// What CAN_Init was (or would be) called with.
struct InitArgs {
  uint32_t p1 = 0, mode = 0, p3 = 0;
  bool operator==(const InitArgs&) const = default;
};

const modCAN::Library* g_installed = nullptr;  // a test's library
modCAN::Library g_bound;                       // libTARVOX_X.so, once bound
bool g_loaded = false;
bool g_open = false;
InitArgs g_openArgs;

const modCAN::Library& library() {
  if (g_installed) return *g_installed;
  if (g_loaded) return g_bound;
  // The program folder's copy only: a library of the same name elsewhere is never taken.
  const QString path = QFileInfo(modInclude::progDir + "/" + kLibraryFile).absoluteFilePath();
  void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw CanLibraryUnavailable(std::string("cannot load ") + kLibraryFile + ": " + ::dlerror());
  modCAN::Library l;
  auto bind = [handle](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
    if (!fn) {
      ::dlclose(handle);
      throw CanLibraryUnavailable(std::string(kLibraryFile) + " lacks " + name);
    }
  };
  bind(l.close, "CAN_Close");
  bind(l.init, "CAN_Init");
  bind(l.read, "CAN_Read");
  bind(l.versionInfo, "CAN_VersionInfo");
  bind(l.write, "CAN_Write");
  g_bound = l;
  g_loaded = true;
  return g_bound;
}

}  // namespace

namespace modCAN {
void setLibrary(const Library* lib) {
  g_installed = lib;
  g_loaded = false;  // bound again, from the program folder of then, at the next use
  canType = 0;
  g_open = false;
  g_openArgs = {};
  canVersion.clear();
}

bool linkOpen() { return g_open; }
}  // namespace modCAN

void InitCanModule() {
  modCAN::canBitrate = kCanBitrate125k;
  modCAN::canDataLen = 8;
  modCAN::canVersion.clear();
}

bool parseComIP(const QString& text, std::array<uint8_t, 4>& out) {
  const QStringList parts = text.split('.');
  if (parts.size() != 4) return false;
  std::array<uint8_t, 4> octets{};
  for (int i = 0; i < 4; ++i) {
    const QString& p = parts[i];
    if (p.isEmpty() || p.size() > 3) return false;
    int v = 0;
    for (QChar c : p) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c.unicode() - '0');
    }
    if (v > 255) return false;
    octets[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
  }
  out = octets;
  return true;
}

uint32_t CanOpen(int16_t adapterType, int16_t port, int16_t third, uint16_t bitrate) {
  // Types 7 and 8 are the MX10 protocol; this system has no library for any other adapter.
  if (adapterType != kCanAdapterMx10 && adapterType != 8) return kCanNoAdapter;
  InitArgs args;
  if (port < 0 || port > 15) return kCanNoAdapter;  // the mode byte has four bits for the port
  if (port > 0) {
    args = {bitrate, 0xD0u + static_cast<uint32_t>(port), static_cast<uint16_t>(third)};
  } else {
    // Ethernet: the address must be exactly four octets, or the library would reach another host.
    std::array<uint8_t, 4> ip{};
    if (!parseComIP(linkSettings().comIP, ip)) return kCanNoAdapter;
    args = {uint32_t(ip[0]) << 8 | ip[1], 0xD0u, uint32_t(ip[2]) << 8 | ip[3]};
  }
  if (g_open) return args == g_openArgs ? 0 : kCanLinkBusy;

  modCAN::canType = kTarvoxMx10;
  modCAN::canBitrate = bitrate;
  const modCAN::Library& lib = library();
  const uint32_t status = lib.init(args.p1, args.mode, args.p3);
  if (status != 0) return status;
  g_open = true;
  g_openArgs = args;
  char text[256] = {};
  const uint32_t version = lib.versionInfo(text);
  modCAN::canVersion = QString::fromLatin1(text, static_cast<qsizetype>(::strnlen(text, sizeof text)));
  if (version != 0 && version != CAN_BUSY_REPLY) {
    CanClose();
    return version;
  }
  return 0;
}

uint32_t CanWrite(CanMsg& msg) {
  if (modCAN::canType != kTarvoxMx10) return kCanNoAdapter;
  return library().write(&msg);
}

uint32_t CanRead(CanMsg& msg) {
  if (modCAN::canType != kTarvoxMx10) return kCanNoAdapter;
  return library().read(&msg);
}

uint32_t CanClose() {
  if (modCAN::canType != kTarvoxMx10) return kCanNoAdapter;
  const uint32_t status = library().close();
  g_open = false;
  g_openArgs = {};
  return status;
}

}  // namespace velkor
