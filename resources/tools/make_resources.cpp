// Build tool for the program folder:
//   make_resources bitmaps <folder> <base>...   writes <base>_n.bmp and <base>_p.bmp for each base
//   make_resources text1252 <in> <out>          UTF-8 text with LF → windows-1252 with CR LF
// The program's description files are Windows text files; they are kept in UTF-8 in the sources
// so that they can be edited and reviewed like every other file.
#include "drawings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <cstdio>

namespace {

int fail(const QString& text) {
  std::fprintf(stderr, "make_resources: %s\n", qPrintable(text));
  return 1;
}

int writeBitmaps(const QString& folder, const QStringList& names) {
  if (!QDir().mkpath(folder)) return fail("cannot create " + folder);
  for (const QString& base : names) {
    for (bool pressed : {false, true}) {
      const QImage img = drawings::draw(base, pressed);
      if (img.isNull()) return fail("no picture for " + base);
      const QString path = folder + "/" + base + (pressed ? "_p.bmp" : "_n.bmp");
      // 24-bit BMP: readable by every image viewer and by the program.
      if (!img.convertToFormat(QImage::Format_RGB888).save(path, "BMP")) return fail("cannot write " + path);
    }
  }
  return 0;
}

int convertText(const QString& in, const QString& out) {
  QFile src(in);
  if (!src.open(QIODevice::ReadOnly)) return fail("cannot read " + in);
  const QByteArray utf8 = src.readAll();
  QStringDecoder decode(QStringDecoder::Utf8);
  QString text = decode(utf8);
  if (decode.hasError()) return fail(in + " is not UTF-8");
  text.replace("\r\n", "\n");
  text.replace("\n", "\r\n");
  QStringEncoder encode("windows-1252");
  if (!encode.isValid()) return fail("no windows-1252 encoder");
  const QByteArray bytes = encode(text);
  if (encode.hasError()) return fail(in + " holds characters outside windows-1252");
  QSaveFile dst(out);
  if (!dst.open(QIODevice::WriteOnly) || dst.write(bytes) != bytes.size() || !dst.commit())
    return fail("cannot write " + out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() >= 2 && args[0] == "bitmaps") return writeBitmaps(args[1], args.mid(2));
  if (args.size() == 3 && args[0] == "text1252") return convertText(args[1], args[2]);
  return fail("usage: make_resources bitmaps <folder> <base>... | text1252 <in> <out>");
}
