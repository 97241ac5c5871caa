#include "print/KvtFile.h"

#include <QStringEncoder>
#include <QtEndian>

namespace velkor::kvt {

namespace {

constexpr char kSignature[] = "KVTV51";

// The first `chars` characters, a NUL, then blanks up to `size` bytes.
QByteArray field(const QString& text, int chars, int size) {
  // The first `chars` characters; a character beyond 16 bits takes two code units.
  qsizetype end = 0;
  for (int n = 0; n < chars && end < text.size(); ++n)
    end += (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()) ? 2 : 1;
  QByteArray out = ansi(text.left(end));
  out += '\0';
  if (out.size() < size) out += QByteArray(size - out.size(), ' ');
  return out;
}

void put16(QByteArray& rec, int at, int16_t v) { qToLittleEndian<qint16>(v, rec.data() + at); }

}  // namespace

QByteArray ansi(const QString& text) {
  const QList<uint> points = text.toUcs4();
  // Opening a converter costs more than a record: one per thread, kept.
  static thread_local QStringEncoder enc("windows-1252", QStringConverter::Flag::Stateless);
  QByteArray out = enc(text);
  // The encoder writes 0x1A (SUB) for a character the code page lacks, one byte per character.
  if (out.size() == points.size()) {
    for (qsizetype i = 0; i < out.size(); ++i)
      if (out[i] == '\x1A' && points[i] != 0x1A) out[i] = '?';
    return out;
  }
  out.clear();
  for (uint p : points) {
    QStringEncoder one("windows-1252");
    const QByteArray b = one(QString::fromUcs4(reinterpret_cast<const char32_t*>(&p), 1));
    out += (b.size() == 1 && (b[0] != '\x1A' || p == 0x1A)) ? b : QByteArray("?");
  }
  return out;
}

QByteArray encodeRecord(const Vehicle& v) {
  QByteArray rec = field(v.shortName, 6, 7);
  rec += QByteArray(2, '\0');
  rec += field(v.longName, 40, 41);
  rec += QByteArray(2, '\0');
  put16(rec, 7, v.group);
  put16(rec, 50, v.address);
  return rec;
}

QByteArray headerRecord() {
  Vehicle h;
  h.shortName = QString::fromLatin1(kSignature);
  return encodeRecord(h);
}

bool compatible(const QByteArray& firstRecord) { return firstRecord.startsWith(kSignature); }

int16_t addressOf(const QByteArray& record) { return qFromLittleEndian<qint16>(record.constData() + 50); }

std::optional<QByteArray> RecordReader::next() {
  QByteArray rec(kRecordSize, '\0');
  qsizetype got = 0;
  while (got < kRecordSize) {
    const qint64 n = in_.read(rec.data() + got, kRecordSize - got);
    if (n < 0) throw Error{QStringLiteral("Die Fahrzeugdatei kann nicht gelesen werden.")};
    if (n == 0) break;
    got += n;
  }
  if (got < kRecordSize) {
    rest_ = rec.left(got);
    return std::nullopt;
  }
  return rec;
}

int merge(QIODevice* existing, const std::function<bool(Vehicle&)>& next, QIODevice& out) {
  std::optional<RecordReader> reader;
  std::optional<QByteArray> fileRec;
  if (existing) {
    reader.emplace(*existing);
    const auto first = reader->next();
    if (!first || !compatible(*first)) return -1;
  }
  auto write = [&](const QByteArray& rec) {
    if (out.write(rec) != rec.size()) throw Error{QStringLiteral("Die Fahrzeugdatei kann nicht geschrieben werden.")};
  };
  write(headerRecord());
  if (reader) fileRec = reader->next();

  int count = 0;
  int16_t lastWritten = 0;
  Vehicle v;
  bool haveRow = next(v);
  while (haveRow) {
    if (fileRec && v.address >= addressOf(*fileRec)) {
      // The file's entry comes first; with the same address it wins over the vehicle.
      const int16_t fileAddress = addressOf(*fileRec);
      write(*fileRec);
      if (v.address == fileAddress) haveRow = next(v);
      lastWritten = fileAddress;
      fileRec = reader->next();
      continue;
    }
    if (v.address != lastWritten) {
      write(encodeRecord(v));
      lastWritten = v.address;
      ++count;
    }
    haveRow = next(v);
  }
  while (fileRec) {
    write(*fileRec);
    fileRec = reader->next();
  }
  // What the file holds beyond its last whole record is not ours to judge: it stays, at the end,
  // where it cannot shift a record.
  if (reader && !reader->rest().isEmpty()) write(reader->rest());
  return count;
}

}  // namespace velkor::kvt
