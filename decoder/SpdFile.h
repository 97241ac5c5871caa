#pragma once
// Speed-table files (*.spd): one line of the 28 table entries CV67..CV94 as decimal numbers
// separated by commas, no line break at the end. Reading takes the first line only, keeps the
// digits of each comma-separated field and skips fields without digits.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkor::dec::spd {

// The file's bytes for the 28 entries (entry 1 first).
QByteArray format(const std::array<uint8_t, 28>& entries);

// The entries a file gives, in order from entry 1: at most `maxEntries`, each cut down to
// `top`. nullopt when the file cannot be loaded: it is empty, or a field that would fill an entry
// holds a number above 32767. A first line without digits gives no entry.
std::optional<std::vector<uint8_t>> parse(const QByteArray& bytes, int top, int maxEntries);

// The name a chosen file is saved under: ".spd" appended when the file name (the part after the
// last folder separator) has no dot.
QString withExtension(const QString& path);

}  // namespace velkor::dec::spd
