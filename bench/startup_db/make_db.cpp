// Writes a large vehicle database for the benchmarks and times a first open of it.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <random>

#include "bench/BenchCli.h"
#include "records/VehicleDb.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the fraction of a millisecond; the steady clock means a change of the system time cannot
// distort a measurement.
double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes n draws from the caller's generator, so each call also shifts the values that come after
// it.
QByteArray randomBytes(std::mt19937& rng, int n) {
  QByteArray b(n, '\0');
  for (int i = 0; i < n; ++i) b[i] = char(rng() & 0xff);
  return b;
}

// A vehicle photo as a user links one: a 640 x 480 JPEG of some 50 kB (sky, hills, a vehicle and
// grain, so it compresses as a photo does). `variant` changes colours and places.
QByteArray photo(int variant) {
  // Each variant has its own fixed seed, so the same variant gets the same grain in every run.
  std::mt19937 rng(1000 + variant);
  QImage img(640, 480, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient sky(0, 0, 0, 300);
  // These expressions work from left to right: variant 11 gives 11 * 7 = 77, 77 % 60 = 17, so a
  // red of 107. The remainder keeps every colour and position within its range.
  sky.setColorAt(0, QColor(90 + variant * 7 % 60, 140, 220));
  sky.setColorAt(1, QColor(220, 230, 245));
  p.fillRect(img.rect(), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(80 + variant * 13 % 80, 150, 70));
  p.drawEllipse(QPointF(160 + variant * 37 % 200, 420), 360, 160);
  p.setBrush(QColor(60, 60, 60));
  p.drawRect(0, 380, 640, 24);
  p.setBrush(QColor::fromHsv(variant * 47 % 360, 200, 160));
  p.drawRoundedRect(QRectF(90 + variant * 11 % 60, 250, 420, 130), 18, 18);
  p.setBrush(QColor(30, 30, 30));
  for (int x = 130; x < 520; x += 70) p.drawEllipse(QPointF(x + variant % 20, 385), 26, 26);
  // Painting has to be finished before the loop below writes to the pixels directly.
  p.end();
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      // One offset from -12 to 12 serves all three channels, so the grain changes brightness
      // rather than hue. The clamp matters at the ends: a blue of 245 plus 12 is 257, which qRgb
      // would cut to 1.
      const int n = int(rng() % 25) - 12;
      const QRgb c = line[x];
      line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255), std::clamp(qBlue(c) + n, 0, 255));
    }
  }
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG", 85);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which picks its platform plugin when constructed. A
  // value already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchcli::usageLine() = "velkor_bench_make_db OUT.MDB [COUNT] [--full] [--pictures]";
  benchcli::arguments(argc, argv, 1, 4);
  const QString out = QString::fromLocal8Bit(argv[1]);
  if (out.trimmed().isEmpty()) benchcli::usage("OUT.MDB is empty");
  int count = 10239;
  bool full = false, pictures = false, counted = false;
  for (int i = 2; i < argc; ++i) {
    const QByteArray a(argv[i]);
    // The order of the tests matters: a repeated option fails its first test and reaches the
    // "given twice" branch. Whatever does not start with "--" is taken as COUNT.
    if (a == "--full" && !full) full = true;
    else if (a == "--pictures" && !pictures) pictures = true;
    else if (a == "--full" || a == "--pictures") benchcli::usage(std::string(argv[i]) + " given twice");
    else if (a.startsWith("--")) benchcli::usage(std::string("unknown option '") + argv[i] + "'");
    else if (counted) benchcli::usage(std::string("COUNT given twice (") + argv[i] + ")");
    else {
      count = benchcli::number(argv[i], "COUNT", 0);
      counted = true;
    }
  }
  if (count > 10239) benchcli::usage("COUNT must lie between 0 and 10239 (the address range)");
  try {
    // The written time runs from here to the closed database, so it includes drawing the photos.
    const auto t0 = Clock::now();
    QFile::remove(out);
    auto db = dao::Database::create(out);
    velkor::createSchema(*db);
    velkor::fillTemplateRows(*db);
    const QStringList colls = {"Epoche III", "Schweiz", "Museum", "Güterzug", "Nebenbahn"};
    const QStringList types = {"Dampflok", "Diesellok", "E-Lok", "Triebwagen", "Wagen"};
    const QStringList lines = {"DB", "DR", "SBB", "ÖBB", "DRG"};
    const QStringList eras = {"I", "II", "III", "IV", "V", "VI"};
    const QStringList manufs = {"Märklin", "Roco", "Fleischmann", "Piko", "Brawa"};
    const QStringList motors = {"Glockenanker", "5-Pol", "3-Pol"};
    // One transaction spans the lookup tables and all the vehicles, up to CommitTrans below.
    db->BeginTrans();
    // Numbers the values from 1 in list order, so "Dampflok" gets 1 and "Wagen" 5. Table and
    // column names go into the text because a placeholder can only stand for a value.
    auto lookup = [&](const char* table, const char* seq, const char* name, const QStringList& values) {
      int i = 0;
      for (const QString& v : values)
        db->Execute(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)").arg(table, seq, name), {++i, v});
    };
    lookup("FTYPES", "FZ_FTYPE_SEQ", "FZ_FTYPE", types);
    lookup("LINES", "FZ_LINE_SEQ", "FZ_LINE", lines);
    lookup("ERAS", "FZ_ERA_SEQ", "FZ_ERA", eras);
    lookup("MANUFS", "MD_MANUF_SEQ", "MD_MANUF", manufs);
    lookup("MOTORS", "MD_MOTOR_SEQ", "MD_MOTOR", motors);
    // Every eighth vehicle has a photo; twelve different ones.
    QList<QByteArray> photos;
    // Drawn once and reused; without --pictures the list stays empty, which the vehicle loop takes
    // as "no photos".
    if (pictures)
      for (int v = 0; v < 12; ++v) photos << photo(v);
    qint64 pictureBytes = 0;
    int pictureCount = 0;
    // The fixed seed repeats the same data each run. --full draws more bytes per vehicle, so from
    // the second vehicle on the other fields differ from those of a run without it; --pictures
    // does not touch this generator.
    std::mt19937 rng(4711);
    // The 38 values are bound by position: 19 up to MD_USER_1, the picture, three decoder fields
    // and five sets of three. A new column needs its value at the same place in the loop below.
    const QString insert = QStringLiteral(
        "INSERT INTO LOCO_DAT (DC_ADR, DC_COLL, DC_TYPE, ST_SNAME, ST_GROUP, FZ_LNAME, FZ_FTYPE, FZ_CODE, "
        "FZ_OPCODE, FZ_MAXSPEED, FZ_LINE, FZ_ERA, MD_MANUF, MD_CATNO, MD_SCALE, MD_PRICE, MD_MOTOR, MD_INFO, "
        "MD_USER_1, MD_PIC, DC_MANUF, DC_DECODER, DC_DEC_VER, DC_CV, DC_CV_ST, DC_CV_NAME, DC_CV_1, DC_CV_1_ST, DC_CV_NAME_1, "
        "DC_CV_2, DC_CV_2_ST, DC_CV_NAME_2, DC_CV_3, DC_CV_3_ST, DC_CV_NAME_3, DC_CV_4, DC_CV_4_ST, DC_CV_NAME_4) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // A user's note as people write them (at most the field's 40 characters): quotes, semicolons,
    // commas, umlauts and line breaks (LF, CR and CR LF), which an export has to carry through
    // unchanged. Each character a CSV field is quoted for (comma, quote, CR, LF) also stands alone
    // in a note, so that a writer that misses one of them shows.
    const QStringList notes = {QStringLiteral("Zitat \"Rheingold\"; Länge 23,5 cm"),
                               QStringLiteral("zwei Zeilen:\nÖl; \"Tender\" getrennt"),
                               QStringLiteral("Windows-Zeile\r\nmit CR LF, \"\" und ß"),
                               QStringLiteral("Übergabe ohne Zeichen"),
                               QStringLiteral("nur LF:\nÖl und Tender getrennt"),
                               QStringLiteral("nur CR:\rZeile wie auf dem alten Mac"),
                               QStringLiteral("nur Komma: Länge 23,5 cm"),
                               QStringLiteral("nur Anführung: \"Rheingold\"")};
    for (int i = 1; i <= count; ++i) {
      const unsigned r = rng();
      // A tenth of the vehicles on average get NULL and another tenth an empty string, so both
      // cases occur. The rest get a name: r = 27 leaves 7, then 27 % 5 = 2 picks "Museum".
      QVariant coll = (r % 10 == 0) ? QVariant() : (r % 10 == 1) ? QVariant(QString("")) : QVariant(colls[r % colls.size()]);
      QVariantList v = {i, coll, 1 + int(r % 3), QStringLiteral("L%1").arg(i % 100000),
                        int(r % 100), QStringLiteral("Lokomotive Nummer %1").arg(i), types[r % types.size()],
                        QStringLiteral("BR %1").arg(r % 300), QStringLiteral("%1").arg(r % 100000),
                        int(r % 250), lines[(r / 7) % lines.size()], eras[(r / 11) % eras.size()],
                        manufs[(r / 13) % manufs.size()], QStringLiteral("%1").arg(r % 1000000),
                        QStringLiteral("1:87"), double(r % 50000) / 100.0, motors[(r / 17) % motors.size()],
                        QStringLiteral("Bemerkung zu Fahrzeug %1").arg(i), notes[i % notes.size()]};
      // Vehicle 8 gets photo 1, and vehicle 96 is back at photo 0. As there are also eight notes,
      // every vehicle with a photo carries notes[0].
      if (!photos.isEmpty() && i % 8 == 0) {
        v << photos[(i / 8) % photos.size()];
        // Counts each stored copy, not just the twelve different photos.
        pictureBytes += photos[(i / 8) % photos.size()].size();
        ++pictureCount;
      } else {
        // The null holds the place of MD_PIC; without it all later values would move up one
        // column.
        v << QVariant();
      }
      // Streaming a list into a list appends its elements, so this adds three values.
      v << QVariantList{145, QStringLiteral("MX620"),
                        QStringLiteral("Set 1")};
      for (int set = 0; set < 5; ++set) {
        // The first set is always filled, the other four only with --full. Both branches add two
        // values, and the name follows even when they are null.
        if (set == 0 || full) v << randomBytes(rng, 1025) << QByteArray(1025, '1');
        else v << QVariant() << QVariant();
        v << QStringLiteral("Set %1").arg(set + 1);
      }
      db->Execute(insert, v);
    }
    db->CommitTrans();
    // Closed before the second measurement, which then opens the finished file through a new
    // database object.
    db->Close();
    const double written = msSince(t0);

    const auto t1 = Clock::now();
    auto rdb = dao::Database::open(out);
    auto rs = rdb->OpenRecordset(velkor::kData1Source);
    // The trip to the last row and back counts towards the opening time. With COUNT 0 there is no
    // row to move to.
    if (rs->RecordCount() > 0) {
      rs->MoveLast();
      rs->MoveFirst();
    }
    const double opened = msSince(t1);
    benchcli::cfprintf(stdout,
                       "%s: %d vehicles (%s), %d with a photo (%.1f MB of photos), %.1f MB; written in %.0f ms; "
                       "first open in standard order %.1f ms\n",
                       qPrintable(out), rs->RecordCount(), full ? "all five CV sets" : "CV set 1", pictureCount,
                       pictureBytes / 1e6, QFile(out).size() / 1e6, written, opened);
  } catch (const dao::Error& e) {
    std::fprintf(stderr, "velkor_bench_make_db: %s: %s\n", qPrintable(out), e.what());
    return 1;
  }
  return 0;
}
