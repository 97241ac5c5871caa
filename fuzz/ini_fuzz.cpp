// The settings file reader on any bytes, and its round trip: a value written is read back as it
// was written, and the file's other values read as before. Input: the file's bytes, a zero
// byte, then the value to write (UTF-8).
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype cut = input.indexOf('\0');
  const QByteArray fileBytes = cut < 0 ? input : input.left(cut);
  QString value = cut < 0 ? QStringLiteral("/home/jürgen/x.MDB") : QString::fromUtf8(input.mid(cut + 1));

  const QString file = fuzz::scratch(QStringLiteral("VELKOR.INI"));
  fuzz::writeFile(file, fileBytes);
  const QString section = QStringLiteral("VELKOR");
  const QStringList others = {QStringLiteral("Name"), QStringLiteral("BaseUnit"), QStringLiteral("PicDir")};
  QStringList before;
  for (const QString& k : others) before << ini::getString(file, section, k, QStringLiteral("-"), 63);
  (void)ini::getInt(file, section, QStringLiteral("ComPort"), 1);
  (void)ini::hasKey(file, section, QStringLiteral("Timeout"));

  // A value as the options dialog writes one: one line, no blanks around it, not in quotes.
  value.remove(u'\r');
  value.remove(u'\n');
  value = value.trimmed();
  // A value in matching quotes is read without them (as the profile functions do).
  while (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    value = value.mid(1).trimmed();
  if (!ini::writeString(file, section, QStringLiteral("DBPath"), value)) return 0;
  const QString back = ini::getString(file, section, QStringLiteral("DBPath"), QStringLiteral("-"));
  if (back != value) fuzz::fail("DBPath read back differs", value + QStringLiteral(" -> ") + back);
  for (int i = 0; i < others.size(); ++i) {
    const QString now = ini::getString(file, section, others[i], QStringLiteral("-"), 63);
    if (now != before[i]) fuzz::fail("another value changed", others[i] + u':' + before[i] + QStringLiteral(" -> ") + now);
  }
  return 0;
}
