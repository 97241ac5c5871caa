#pragma once
// Reading the settings file VELKOR.INI (section VELKOR) into the shared state. Start-up reads the
// keys in three steps because other work happens between them: Resize before the window scaling,
// DBPath before the CAN module, and the rest after it. A missing key gives its file default; a value
// outside its accepted range keeps what the state already holds (the built-in value).
// No widgets here, so every rule can be tested on a plain file.
#include <QString>
#include <array>
#include <optional>

namespace velkor {

struct MainState;

// Section of every key.
inline constexpr const char* kIniSection = "VELKOR";

// Texts of the command-station types (BaseUnit), index 0 = type 1 (MX1) .. index 11 = type 12.
inline constexpr std::array<const char*, 12> kStationTypeTexts = {
    "MX1", "LI100", "LI100V3", "IBX", "MX1V25", "LIUSB", "TAMSMC", "MX1BIN", "MX1ULF", "LIDP", "MX10", "MX10IP"};

// Station type for a BaseUnit text, compared in upper case; nullopt when it names none.
std::optional<int> stationTypeFromText(const QString& text);
// BaseUnit text of a station type 1..12; empty for any other number.
QString stationTypeText(int type);

// The settings file of a program folder, and the database a start-up there opens when DBPath
// names none.
QString settingsFileIn(const QString& programFolder);
QString defaultDatabaseIn(const QString& programFolder);
// The database a start-up in `programFolder` opens (DBPath, else the default).
QString startupDatabase(const QString& programFolder);

// Resize -> allowResize.
void readResizeSetting(MainState& s, const QString& iniFile);
// DBPath -> dbFilename. The path is taken whole, however long (it is never cut).
void readDbPathSetting(MainState& s, const QString& iniFile);
// BaseUnit (with IPAddr), LenzV36, ComPort, Timeout, Delay, Baudrate, AddressCheck,
// ManufacturerCheck, ContinueOnError, Zimo12Functions, ListReport, CSVReport; then the run's
// checks adrChk/manufChk are copied from the defaults. Report paths are put under `progDir`.
void readStationSettings(MainState& s, const QString& iniFile, const QString& progDir);

// All three in start-up order (for callers that have nothing to do in between).
void readAllSettings(MainState& s, const QString& iniFile, const QString& progDir);

}  // namespace velkor
