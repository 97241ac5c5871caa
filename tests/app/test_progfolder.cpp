// The program folder the build lays out: every button bitmap, Default.dec in the form the decoder
// window reads, the help pages and Readme.txt.
#include "app/Help.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <gtest/gtest.h>

namespace {

QString progDir() { return qEnvironmentVariable("VELKOR_PROG_DIR"); }

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ProgramFolder, EveryButtonHasANormalAndAPressedBitmap) {
  const QStringList names = QString(VELKOR_BITMAP_NAMES).split(',');
  // The names the windows load: main window, decoder window, cab and switch panel.
  for (const char* needed : {"search", "new", "delete", "table", "fahr", "schalt", "prog", "dcread", "dcprog",
                             "dcprma", "arrupg", "arrupr", "arrdng", "arrdnr", "lmpon", "lmpoff", "lmpred", "lmpdark",
                             "manon", "manoff", "go", "stop"}) {
    EXPECT_TRUE(names.contains(needed)) << needed;
  }
  for (const QString& base : names) {
    const QImage normal(progDir() + "/" + base + "_n.bmp");
    const QImage pressed(progDir() + "/" + base + "_p.bmp");
    ASSERT_FALSE(normal.isNull()) << qPrintable(base);
    ASSERT_FALSE(pressed.isNull()) << qPrintable(base);
    EXPECT_EQ(normal.size(), pressed.size()) << qPrintable(base);
    EXPECT_NE(normal, pressed) << qPrintable(base) << ": pressing must show";
    EXPECT_EQ(readAll(progDir() + "/" + base + "_n.bmp").left(2), "BM");
  }
  // The decoder window's transfer buttons are 36 x 36 pixels.
  EXPECT_EQ(QImage(progDir() + "/dcread_n.bmp").size(), QSize(36, 36));
}

// Field list of a CV_ value: commas inside double quotes belong to the field, the quotes go.
QStringList fields(const QString& value) {
  QStringList out;
  QString cur;
  bool quoted = false;
  for (QChar c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out << cur.trimmed();
      cur.clear();
    } else {
      cur += c;
    }
  }
  out << cur.trimmed();
  return out;
}

// Bits a bit description covers (kind numbers summed); -1 for an element the editor cannot show.
int bitsCovered(const QString& bitText) {
  int bits = 0;
  for (const QString& element : bitText.split('|')) {
    const QStringList f = element.split(',');
    bool ok = false;
    const int kind = f[0].toInt(&ok);
    if (!ok || kind < 0) return -1;
    if (f.size() == 2 && f[1].isEmpty()) return -1;
    bits += kind;
  }
  return bits;
}

TEST(ProgramFolder, DefaultDecIsAWindowsTextFileTheDecoderWindowReads) {
  const QByteArray bytes = readAll(progDir() + "/Default.dec");
  ASSERT_FALSE(bytes.isEmpty());
  for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1)) {
    ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare line feed at byte " << i;
  }
  QStringDecoder cp1252("windows-1252");
  const QString text = cp1252(bytes);
  EXPECT_TRUE(bytes.contains("H\xF6" "chstgeschwindigkeit"));  // umlauts in windows-1252

  const QSet<QString> numberKeys = {"MAXADDRESS", "TYPE", "PROGMODE", "SPEEDSTEPS", "FAMILY", "INTERNALSTEPS",
                                    "FUNCTIONS", "FUNCSHIFT", "FUNCCOUNT"};
  const QSet<QString> flagKeys = {"DIRECTION", "ANALOGMODE", "SPEEDTABLE", "EXTADDRESS", "CONSADDRESS",
                                  "DETECTPULSE", "MANBIT", "RAILCOM", "PROGMAIN", "FUNCMAP"};
  const QSet<int> fixedControls = {1, 7, 8, 17, 18, 19, 29};
  const QRegularExpression valueList("^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$");
  QSet<int> described;
  QStringList lines = text.split("\r\n");
  ASSERT_TRUE(lines.first().startsWith("[Default]"));
  for (const QString& line : lines) {
    EXPECT_FALSE(line.endsWith('-')) << qPrintable(line);  // would join the next line
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed().toUpper();
    const QString value = line.mid(eq + 1).trimmed();
    if (numberKeys.contains(key)) {
      bool ok = false;
      value.toInt(&ok);
      EXPECT_TRUE(ok) << qPrintable(line);
    } else if (flagKeys.contains(key)) {
      EXPECT_TRUE(value == "Ja" || value == "Nein") << qPrintable(line);
    } else {
      ASSERT_TRUE(key.startsWith("CV_")) << "unknown key " << qPrintable(key);
      bool ok = false;
      const int cv = key.mid(3).toInt(&ok);
      ASSERT_TRUE(ok) << qPrintable(key);
      EXPECT_TRUE(cv >= 2 && cv <= 1023 && !fixedControls.contains(cv) && (cv < 67 || cv > 94)) << cv;
      EXPECT_FALSE(described.contains(cv)) << "CV" << cv << " twice";
      described.insert(cv);
      const QStringList f = fields(value);
      ASSERT_GE(f.size(), 4) << qPrintable(line);
      EXPECT_LE(f.size(), 6) << qPrintable(line) << ": a comma outside quotes";
      EXPECT_FALSE(f[0].isEmpty());
      EXPECT_LE(f[0].size(), 32) << qPrintable(f[0]) << ": the window cuts names at 32";
      EXPECT_TRUE(valueList.match(f[1]).hasMatch()) << qPrintable(f[1]);
      const int def = f[2].toInt(&ok);
      EXPECT_TRUE(ok && def >= 0 && def <= 255) << qPrintable(line);
      const int page = f[3].toInt(&ok);
      EXPECT_TRUE(ok && page >= 1 && page <= 6) << qPrintable(line);
      if (f.size() == 6) {
        const int bits = bitsCovered(f[5]);
        EXPECT_TRUE(bits >= 1 && bits <= 8) << qPrintable(f[5]);
      }
    }
  }
  // The fixed boxes of the drive and general pages are all described.
  for (int cv : {2, 3, 4, 5, 6}) EXPECT_TRUE(described.contains(cv)) << cv;
  // The standard function mapping, as the mapping dialog's defaults.
  const int mapping[] = {1, 2, 4, 8, 2, 4, 8, 16, 4, 8, 16, 32, 64, 128};
  for (int i = 0; i < 14; ++i) {
    const QRegularExpression re(QString("\r\nCV_%1=[^,]*,[^,]*,%2,").arg(33 + i).arg(mapping[i]));
    EXPECT_TRUE(re.match(text).hasMatch()) << "CV" << 33 + i;
  }
}

TEST(ProgramFolder, HelpAndReadMe) {
  const QString help = findHelpFile(progDir());
  ASSERT_EQ(help, progDir() + "/HELP/index.html");
  const QString helpDir = progDir() + "/HELP";
  const QRegularExpression link("href=\"([^\"#:]+)\"");
  for (const QString& page : QDir(helpDir).entryList({"*.html"})) {
    const QString html = QString::fromUtf8(readAll(helpDir + "/" + page));
    EXPECT_TRUE(html.contains("<meta charset=\"utf-8\">")) << qPrintable(page);
    for (auto it = link.globalMatch(html); it.hasNext();) {
      const QString target = it.next().captured(1);
      EXPECT_TRUE(QFile::exists(helpDir + "/" + target)) << qPrintable(page) << " -> " << qPrintable(target);
    }
  }
  EXPECT_TRUE(QFile::exists(helpDir + "/stichwort.html"));
  EXPECT_TRUE(QFile::exists(progDir() + "/Readme.txt"));
}

}  // namespace
