// KVT.INI reading and the COMn -> device path rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "canlib/ComPorts.h"
#include "canlib/KvtIni.h"

using namespace tarvox;
namespace fs = std::filesystem;

namespace {

// Checks the settings-file lookup and the mapping from COM numbers to device paths, mostly against
// files laid out in a throwaway directory under /tmp. TempDir owns that directory for the length
// of one test, and addTty builds the device tree inside it. The INI path and the tty root are
// handed to the functions under test as arguments, so the machine's real serial ports play no
// part. Only the host program test looks at the running process itself.
class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char templ[] = "/tmp/canlib-ports-XXXXXX";
    path_ = ::mkdtemp(templ);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  void write(const std::string& rel, const std::string& content) const {
    fs::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel) << content;
  }

 private:
  fs::path path_;
};

// A fake /sys/class/tty: name -> has a device link, type file ("" = none).
void addTty(const TempDir& d, const std::string& name, bool device, const std::string& type = "") {
  fs::create_directories(d.path() / "tty" / name);
  // The link points back at the temporary directory merely so that its target exists. remove_all
  // deletes links without following them, so this loop does no harm at cleanup.
  if (device) fs::create_directory_symlink(d.path(), d.path() / "tty" / name / "device");
  if (!type.empty()) d.write("tty/" + name + "/type", type + "\n");
}

}  // namespace

TEST(KvtIni, CaseInsensitiveKeysAndSections) {
  TempDir d;
  // The same key stands first in another section with another value, so a reader that ignores
  // sections would return 1.1.1.1.
  d.write("KVT.INI",
          "; comment\n[Other]\nCANIPMask=1.1.1.1\n[kvt]\n  canipmask = 255.255.0.0  \nEmpty=\nQuoted=\"a b\"\n");
  const std::string ini = (d.path() / "KVT.INI").string();
  EXPECT_EQ(iniValue(ini, "KVT", "CANIPMask").value_or("?"), "255.255.0.0");
  // The "?" fallback tells a key that is present with no value from one that is absent.
  EXPECT_EQ(iniValue(ini, "KVT", "Empty").value_or("?"), "");
  EXPECT_EQ(iniValue(ini, "KVT", "Quoted").value_or("?"), "a b");
  EXPECT_FALSE(iniValue(ini, "KVT", "Missing").has_value());
  EXPECT_FALSE(iniValue(ini, "Nope", "CANIPMask").has_value());
  EXPECT_FALSE(iniValue((d.path() / "none.ini").string(), "KVT", "CANIPMask").has_value());
}

TEST(KvtIni, ProfileStringDefaultAndLimit) {
  TempDir d;
  d.write("KVT.INI", "[KVT]\nCANIPMask=255.255.255.255.255.255\n");
  const std::string ini = (d.path() / "KVT.INI").string();
  // The stored value has 23 characters and is cut to the limit of 15, which leaves exactly four
  // groups.
  EXPECT_EQ(profileString(ini, "KVT", "CANIPMask", "255.255.255.0", 15), "255.255.255.255");
  EXPECT_EQ(profileString(ini, "KVT", "Other", "255.255.255.0", 15), "255.255.255.0");
  EXPECT_EQ(profileString("/nonexistent/KVT.INI", "KVT", "CANIPMask", "255.255.255.0", 15), "255.255.255.0");
}

TEST(KvtIni, BesideTheHostProgram) {
  char exe[4096];
  // readlink writes no terminator, so one byte is kept free for the zero added below.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  const std::string dir = fs::path(exe).parent_path().string() + "/";
  EXPECT_EQ(hostProgramDir(), dir);
  EXPECT_EQ(kvtIniPath(), dir + "KVT.INI");
}

TEST(ComPorts, SystemOrder) {
  TempDir d;
  addTty(d, "ttyS10", true, "4");
  addTty(d, "ttyS2", true, "4");
  addTty(d, "ttyS1", true, "0");  // unused legacy UART
  addTty(d, "ttyS3", true);       // no type file: counts
  addTty(d, "ttyUSB1", true);
  addTty(d, "ttyUSB0", true);
  addTty(d, "ttyACM0", true);
  addTty(d, "ttyAMA0", true);
  addTty(d, "rfcomm0", true);
  addTty(d, "tty5", false);  // virtual console: no device link
  addTty(d, "ptmx", false);
  // Numbers sort by value, so ttyS2 comes before ttyS10 although it was added later.
  const std::vector<std::string> expected{"ttyS2", "ttyS3", "ttyS10", "ttyUSB0", "ttyUSB1",
                                          "ttyACM0", "rfcomm0", "ttyAMA0"};
  EXPECT_EQ(systemSerialDevices((d.path() / "tty").string()), expected);
}

TEST(ComPorts, PinnedFirstThenSystemOrder) {
  TempDir d;
  addTty(d, "ttyS0", true, "4");
  addTty(d, "ttyUSB0", true);
  d.write("KVT.INI", "[KVT]\nCANIPMask=255.255.255.0\n[ports]\ncom3=/dev/pts/7\nCOM12=/dev/ttyACM9\n");
  const std::string ini = (d.path() / "KVT.INI").string();
  const std::string sys = (d.path() / "tty").string();
  struct Case {
    int n;
    const char* path;
  } cases[] = {
      {1, "/dev/ttyS0"}, {2, "/dev/ttyUSB0"}, {3, "/dev/pts/7"}, {12, "/dev/ttyACM9"}, {4, ""}, {0, ""},
  };
  // COM1 and COM2 follow the system order, COM3 and COM12 come from the [ports] section, and COM4
  // has neither a pin nor a device left, so its path is empty.
  for (const auto& c : cases) EXPECT_EQ(comPortDevicePath(c.n, ini, sys), c.path) << c.n;
  // Without a settings file only the system order counts.
  EXPECT_EQ(comPortDevicePath(1, (d.path() / "missing.ini").string(), sys), "/dev/ttyS0");
}
