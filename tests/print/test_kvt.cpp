// The sibling program's vehicle file: the record bytes, the merge, and the export command with
// its dialog, question and messages.
#include "print_fixture.h"

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QTimer>

#include "records/QueryFilter.h"
#include "platform/msgbox.h"
#include "print/FileDialog.h"
#include "print/KvtExport.h"
#include "print/KvtFile.h"
#include "state/MainState.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PlainUserAccess.h"

using namespace velkor;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

kvt::Vehicle vehicle(int adr, const QString& sname = QString(), const QString& lname = QString(), int group = 0) {
  return {sname.isNull() ? QString("V%1").arg(adr) : sname, int16_t(group), lname, int16_t(adr)};
}

// A file's vehicle records as "address:short name".
QStringList entries(const QByteArray& file) {
  QStringList out;
  for (qsizetype at = kvt::kRecordSize; at + kvt::kRecordSize <= file.size(); at += kvt::kRecordSize) {
    const QByteArray rec = file.mid(at, kvt::kRecordSize);
    out << QString::number(kvt::addressOf(rec)) + ":" + QString::fromLatin1(rec.left(rec.indexOf('\0')));
  }
  return out;
}

TEST(KvtFile, RecordBytes) {
  EXPECT_EQ(kvt::encodeRecord(vehicle(3, "BR01", "Dampflok", 5)),
            hex("42523031002020" "0500" "44616D70666C6F6B00") + QByteArray(32, ' ') + hex("0300"));
  EXPECT_EQ(kvt::headerRecord(), QByteArray("KVTV51\0", 7) + hex("0000") + QByteArray(1, '\0') + QByteArray(40, ' ') + hex("0000"));
  struct Case {
    kvt::Vehicle v;
    QByteArray shortField, longField;
  };
  const QString forty(40, 'L');
  const Case cases[] = {
      {vehicle(1, "ABCDEFGH"), QByteArray("ABCDEF\0", 7), QByteArray(1, '\0') + QByteArray(40, ' ')},
      {vehicle(1, "ABC", forty), QByteArray("ABC\0   ", 7), forty.toLatin1() + QByteArray(1, '\0')},
      {vehicle(1, "ABC", forty + "XYZ"), QByteArray("ABC\0   ", 7), forty.toLatin1() + QByteArray(1, '\0')},
      {vehicle(1, QString::fromUtf8("Öl€"), QString::fromUtf8("Ω-Bahn 😀")), hex("D66C80002020") + " ",
       QByteArray("?-Bahn ?") + QByteArray(1, '\0') + QByteArray(32, ' ')},
  };
  for (const Case& c : cases) {
    const QByteArray rec = kvt::encodeRecord(c.v);
    ASSERT_EQ(rec.size(), kvt::kRecordSize);
    EXPECT_EQ(rec.left(7), c.shortField) << c.v.shortName.toStdString();
    EXPECT_EQ(rec.mid(9, 41), c.longField) << c.v.longName.toStdString();
  }
  EXPECT_EQ(kvt::encodeRecord(vehicle(10239, "x", "", -1)).mid(7, 2), hex("FFFF"));
  EXPECT_EQ(kvt::encodeRecord(vehicle(10239)).right(2), hex("FF27"));
}

TEST(KvtFile, Merge) {
  // A file of our kind with these addresses (short names "F<address>", so its own records show).
  auto file = [](QList<int> adrs, bool standardHeader = true) {
    QByteArray out = kvt::headerRecord();
    if (!standardHeader) out.replace(9, 5, "Kopf!");
    for (int a : adrs) out += kvt::encodeRecord(vehicle(a, QString("F%1").arg(a)));
    return out;
  };
  struct Case {
    const char* name;
    std::optional<QByteArray> existing;
    QList<int> rows;
    QStringList expected;
    int count;
    QByteArray rest = {};  // what ends the new file after its records
  };
  const Case cases[] = {
      {"new file", std::nullopt, {3, 5, 9}, {"3:V3", "5:V5", "9:V9"}, 3},
      {"file entries win", file({3, 10}), {5, 10, 12}, {"3:F3", "5:V5", "10:F10", "12:V12"}, 2},
      {"the last file entry is not written twice", file({3, 10}), {5, 10}, {"3:F3", "5:V5", "10:F10"}, 1},
      {"a header alone and no vehicles", file({}), {}, {}, 0},
      {"vehicles with one address in a row", std::nullopt, {4, 4, 6}, {"4:V4", "6:V6"}, 2},
      {"file entries with one address", file({5, 5}), {}, {"5:F5", "5:F5"}, 0},
      {"a vehicle like the last copied entry", file({5}), {5, 5, 7}, {"5:F5", "7:V7"}, 1},
      {"no vehicles: the file's own records", file({3, 10}, false), {}, {"3:F3", "10:F10"}, 0},
      {"a rest shorter than a record stays at the end", file({3}) + QByteArray(20, 'x'), {8}, {"3:F3", "8:V8"}, 1,
       QByteArray(20, 'x')},
      {"a rest behind the header alone", file({}) + QByteArray("\x01\x02", 2), {}, {}, 0, QByteArray("\x01\x02", 2)},
  };
  for (const Case& c : cases) {
    QByteArray existing = c.existing.value_or(QByteArray());
    QBuffer in(&existing);
    in.open(QIODevice::ReadOnly);
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    int i = 0;
    const int count = kvt::merge(c.existing ? &in : nullptr, [&](kvt::Vehicle& v) {
      if (i >= c.rows.size()) return false;
      v = vehicle(c.rows[i++]);
      return true;
    }, out);
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_TRUE(written.startsWith(kvt::headerRecord())) << c.name;
    EXPECT_EQ(written.size() % kvt::kRecordSize, c.rest.size()) << c.name;
    EXPECT_EQ(written.right(written.size() % kvt::kRecordSize), c.rest) << c.name;
    EXPECT_EQ(entries(written), c.expected) << c.name;
  }
  for (const QByteArray& bad : {QByteArray(), QByteArray("KVTV5"), QByteArray(52, 'x'), "kvtv51" + QByteArray(46, ' ')}) {
    QByteArray b = bad;
    QBuffer in(&b);
    in.open(QIODevice::ReadOnly);
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    EXPECT_EQ(kvt::merge(&in, [](kvt::Vehicle&) { return false; }, out), -1);
    EXPECT_TRUE(written.isEmpty());
  }
}

class KvtExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetState();
    setActiveFilter({});
    state().dbFilename = folder.dbFile();
    modInclude::progDir = folder.path;
    folder.add({{{"DC_ADR", 5}, {"ST_SNAME", "V5"}, {"FZ_LNAME", "Fünf"}, {"ST_GROUP", 2}},
                {{"DC_ADR", 3}, {"ST_SNAME", QString::fromUtf8("Öl3")}, {"DC_COLL", "B"}},
                {{"DC_ADR", 9}, {"ST_SNAME", "V9"}, {"DC_COLL", "A"}}});
    report::setFileDialog([this](QWidget*, const report::FileRequest& r) {
      requests << r;
      return answers.isEmpty() ? QString() : answers.takeFirst();
    });
  }
  void TearDown() override {
    report::setFileDialog({});
    setActiveFilter({});
  }
  QString file(const QString& name) const { return folder.path + "/" + name; }
  // The folder's entries but the database's, by name.
  QStringList files() const {
    QStringList out = QDir(folder.path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    out.removeAll("DB");
    out.sort();
    return out;
  }

  VehicleFolder folder;
  msgbox::Recorder boxes;
  QStringList answers;
  QList<report::FileRequest> requests;
};

TEST_F(KvtExportTest, NewFileThenASecondExportMerges) {
  answers << file("KVT_LOCO.DAT");
  boxes.queue(msgbox::Answer::Yes);
  mnuExpKVT_Click(nullptr);
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].title, QString::fromUtf8("KVT Fahrzeugdatei wählen"));
  EXPECT_EQ(requests[0].fileName, "KVT_LOCO.DAT");
  EXPECT_EQ(requests[0].startDir, folder.path);
  EXPECT_TRUE(requests[0].filter.contains("*.DAT") && requests[0].filter.contains("*.dat"));
  EXPECT_FALSE(requests[0].save);
  ASSERT_EQ(boxes.messages().size(), 2);
  EXPECT_EQ(boxes.messages()[0].text, "KVT Fahrzeugdatei " + file("KVT_LOCO.DAT") +
                                          QString::fromUtf8(" nicht gefunden\roder Zugriff nicht möglich! Datei neu anlegen?"));
  EXPECT_EQ(boxes.messages()[0].buttons, msgbox::Buttons::YesNoCancel);
  EXPECT_EQ(boxes.messages()[0].icon, msgbox::Icon::None);
  EXPECT_EQ(boxes.messages()[1].text, QString::fromUtf8("Export beendet, 3 Fahrzeuge übernommen."));
  const QByteArray first = VehicleFolder::read(file("KVT_LOCO.DAT"));
  EXPECT_EQ(entries(first), (QStringList{QString::fromLatin1("3:\xD6l3"), "5:V5", "9:V9"}));
  EXPECT_EQ(first.mid(52 * 2, 52), kvt::encodeRecord({"V5", 2, QString::fromUtf8("Fünf"), 5}));

  // The second export finds the file and merges: its entries win, a new vehicle joins.
  folder.add({{{"DC_ADR", 7}, {"ST_SNAME", "V7"}}});
  folder.execute("UPDATE LOCO_DAT SET ST_SNAME = 'NEU' WHERE DC_ADR = 5");
  answers << file("KVT_LOCO.DAT");
  boxes.clear();
  mnuExpKVT_Click(nullptr);
  EXPECT_EQ(boxes.texts(), QStringList{QString::fromUtf8("Export beendet, 1 Fahrzeuge übernommen.")});
  EXPECT_EQ(entries(VehicleFolder::read(file("KVT_LOCO.DAT"))),
            (QStringList{QString::fromLatin1("3:\xD6l3"), "5:V5", "7:V7", "9:V9"}));
  EXPECT_EQ(files(), QStringList{"KVT_LOCO.DAT"});
}

TEST_F(KvtExportTest, NamesQuestionsAndCancel) {
  // Cancel in the dialog: nothing, not even a message.
  mnuExpKVT_Click(nullptr);
  EXPECT_TRUE(boxes.messages().isEmpty());
  // No shows the dialog again with the name chosen before; Cancel then ends silently.
  ASSERT_FALSE(folder.path.contains('.'));
  answers << file("LOKS") << file("LOKS2");
  boxes.queue(msgbox::Answer::No);
  boxes.queue(msgbox::Answer::Cancel);
  requests.clear();
  mnuExpKVT_Click(nullptr);
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[1].fileName, file("LOKS.DAT"));
  EXPECT_EQ(boxes.messages().size(), 2);
  EXPECT_TRUE(boxes.messages()[0].text.contains(file("LOKS.DAT") + " nicht gefunden"));
  EXPECT_FALSE(QFile::exists(file("LOKS.DAT")));
  EXPECT_FALSE(QFile::exists(file("LOKS2.DAT")));
  // A name without a dot gets ".DAT"; a dot in a folder name counts, and nothing is appended.
  QDir().mkpath(file("a.b"));
  for (const QString& chosen : {file("LOKS"), file("a.b/LOKS")}) {
    answers << chosen;
    boxes.queue(msgbox::Answer::Yes);
    mnuExpKVT_Click(nullptr);
  }
  EXPECT_EQ(entries(VehicleFolder::read(file("LOKS.DAT"))).size(), 3);
  EXPECT_EQ(entries(VehicleFolder::read(file("a.b/LOKS"))).size(), 3);
  // A name ending in TMP is written through another temporary name.
  VehicleFolder::write(file("KVT.TMP"), kvt::headerRecord() + kvt::encodeRecord({"ALT", 0, "", 4}));
  answers << file("KVT.TMP");
  boxes.clear();
  mnuExpKVT_Click(nullptr);
  EXPECT_EQ(boxes.texts(), QStringList{QString::fromUtf8("Export beendet, 3 Fahrzeuge übernommen.")});
  EXPECT_EQ(entries(VehicleFolder::read(file("KVT.TMP"))), (QStringList{QString::fromLatin1("3:\xD6l3"), "4:ALT", "5:V5", "9:V9"}));
  EXPECT_EQ(files(), (QStringList{"KVT.TMP", "LOKS.DAT", "a.b"}));
}

TEST_F(KvtExportTest, FailuresLeaveTheFileAsItWas) {
  const QByteArray foreign = QByteArray("NOTKVT") + QByteArray(100, 'x');
  VehicleFolder::write(file("KVT_LOCO.DAT"), foreign);
  answers << file("KVT_LOCO.DAT");
  mnuExpKVT_Click(nullptr);
  EXPECT_EQ(boxes.texts(), QStringList{QString::fromUtf8("KVT_LOCO.DAT nicht kompatibel, Übernahme abgebrochen.")});
  EXPECT_EQ(VehicleFolder::read(file("KVT_LOCO.DAT")), foreign);
  EXPECT_EQ(files(), QStringList{"KVT_LOCO.DAT"});

  const QByteArray ours = kvt::headerRecord() + kvt::encodeRecord({"ALT", 0, "", 4});
  VehicleFolder::write(file("KVT_LOCO.DAT"), ours);

  // The database cannot be read: a failure too.
  state().dbFilename = file("DB/FEHLT.MDB");
  answers << file("KVT_LOCO.DAT");
  boxes.clear();
  mnuExpKVT_Click(nullptr);
  ASSERT_EQ(boxes.texts().size(), 1);
  EXPECT_TRUE(boxes.texts()[0].startsWith("Export nach KVT fehlgeschlagen: Fehler beim Lesen der Datenbank"));
  EXPECT_EQ(VehicleFolder::read(file("KVT_LOCO.DAT")), ours);
  EXPECT_EQ(files(), QStringList{"KVT_LOCO.DAT"});
}

// Real files on real disks: the file's own bytes, other files of the folder, write protection,
// links, and a disk that runs out of room.
TEST_F(KvtExportTest, TheFileOnDisk) {
  const QString kvtFile = file("KVT_LOCO.DAT");
  const QString failed = QString::fromUtf8("Export nach KVT fehlgeschlagen: %1\rDie Datei %2 bleibt unverändert.");
  const QString done = QString::fromUtf8("Export beendet, 3 Fahrzeuge übernommen.");
  const QByteArray ours = kvt::headerRecord() + kvt::encodeRecord({"ALT", 0, "", 4});
  // The permissions as the file keeps them (those "for the user" follow from who runs the test).
  auto permissions = [](const QString& f) {
    return QFile::permissions(f) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
  };
  auto run = [&](const QString& chosen) {
    answers << chosen;
    boxes.clear();
    mnuExpKVT_Click(nullptr);
    return boxes.texts();
  };

  // A cut-off record at the end stays, byte for byte, behind the records.
  const QByteArray cut = kvt::encodeRecord({"HALB", 0, "", 7}).left(30);
  VehicleFolder::write(kvtFile, kvt::headerRecord() + kvt::encodeRecord({"ALT", 0, "", 4}) +
                                    kvt::encodeRecord({"ALT", 0, "", 6}) + cut);
  EXPECT_EQ(run(kvtFile), QStringList{done});
  QByteArray now = VehicleFolder::read(kvtFile);
  EXPECT_EQ(now.size(), 6 * kvt::kRecordSize + 30);
  EXPECT_EQ(now.right(30), cut);
  EXPECT_EQ(entries(now), (QStringList{QString::fromLatin1("3:\xD6l3"), "4:ALT", "5:V5", "6:ALT", "9:V9"}));

  // Files with the names a temporary file might take are left alone.
  QFile::remove(kvtFile);
  VehicleFolder::write(file("KVT_LOCO.TMP"), "fremd 1");
  VehicleFolder::write(file("TMP"), "fremd 2");
  VehicleFolder::write(file("k.d"), ours);
  EXPECT_EQ(run(file("k.d")), QStringList{done});
  EXPECT_EQ(entries(VehicleFolder::read(file("k.d"))).size(), 4);
  boxes.queue(msgbox::Answer::Yes);
  EXPECT_EQ(run(kvtFile).last(), done);
  EXPECT_EQ(VehicleFolder::read(file("KVT_LOCO.TMP")), "fremd 1");
  EXPECT_EQ(VehicleFolder::read(file("TMP")), "fremd 2");
  EXPECT_EQ(files(), (QStringList{"KVT_LOCO.DAT", "KVT_LOCO.TMP", "TMP", "k.d"}));
  for (const char* f : {"KVT_LOCO.TMP", "TMP", "k.d"}) QFile::remove(file(f));

  // A write-protected file is refused and stays as it was.
  VehicleFolder::write(kvtFile, ours);
  const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
  QFile::setPermissions(kvtFile, readOnly);
  EXPECT_EQ(run(kvtFile), QStringList{failed.arg(QString::fromUtf8("Die Datei %1 ist schreibgeschützt.").arg(kvtFile), kvtFile)});
  EXPECT_EQ(VehicleFolder::read(kvtFile), ours);
  EXPECT_EQ(permissions(kvtFile), readOnly);
  EXPECT_EQ(files(), QStringList{"KVT_LOCO.DAT"});
  QFile::remove(kvtFile);

  // Through a symbolic link the link's target gets the new content, and the link stays a link.
  QDir().mkpath(file("ziel"));
  VehicleFolder::write(file("ziel/LOKS.DAT"), ours);
  const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
  QFile::setPermissions(file("ziel/LOKS.DAT"), own);
  ASSERT_TRUE(QFile::link(file("ziel/LOKS.DAT"), kvtFile));
  EXPECT_EQ(run(kvtFile), QStringList{done});
  EXPECT_TRUE(QFileInfo(kvtFile).isSymLink());
  EXPECT_EQ(entries(VehicleFolder::read(file("ziel/LOKS.DAT"))).size(), 4);
  EXPECT_EQ(permissions(file("ziel/LOKS.DAT")), own);
  EXPECT_EQ(QDir(file("ziel")).entryList(QDir::Files | QDir::Hidden), QStringList{"LOKS.DAT"});
  QFile::remove(kvtFile);

  // The disk runs out of room (a file-size limit stands in for it): a message, the old file
  // unchanged, a new one not made, and nothing half-written left behind.
  VehicleFolder::write(kvtFile, ours);
  {
    FileSizeLimit limit(3 * kvt::kRecordSize);
    EXPECT_EQ(run(kvtFile), QStringList{failed.arg(QString("Die Datei %1 kann nicht geschrieben werden.").arg(kvtFile), kvtFile)});
    EXPECT_EQ(VehicleFolder::read(kvtFile), ours);
    EXPECT_EQ(files(), (QStringList{"KVT_LOCO.DAT", "ziel"}));
    QFile::remove(kvtFile);
    boxes.queue(msgbox::Answer::Yes);
    answers << kvtFile;
    boxes.clear();
    mnuExpKVT_Click(nullptr);
    EXPECT_EQ(boxes.texts().last(),
              QString::fromUtf8("Export nach KVT fehlgeschlagen: Die Datei %1 kann nicht geschrieben werden.\rDie Datei %1 "
                                "wurde nicht angelegt.").arg(kvtFile));
  }
  EXPECT_EQ(files(), QStringList{"ziel"});
}

// In a write-protected folder no new file can be made beside the chosen one: the export is
// refused, and the message tells an existing file from one that was to be made.
TEST_F(KvtExportTest, WriteProtectedFolder) {
  const QString dir = file("schutz");
  QDir().mkpath(dir);
  const QByteArray ours = kvt::headerRecord() + kvt::encodeRecord({"ALT", 0, "", 4});
  VehicleFolder::write(dir + "/KVT_LOCO.DAT", ours);
  const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
  QFile::setPermissions(dir, readOnly);
  const QString failed = QString::fromUtf8("Export nach KVT fehlgeschlagen: %1\r%2");
  {
    PlainUserAccess plain;
    answers << dir + "/KVT_LOCO.DAT";
    mnuExpKVT_Click(nullptr);
    answers << dir + "/NEU.DAT";
    boxes.queue(msgbox::Answer::Yes);  // "Datei neu anlegen?"
    mnuExpKVT_Click(nullptr);
  }
  QFile::setPermissions(dir, readOnly | QFile::WriteOwner);
  ASSERT_EQ(boxes.texts().size(), 3);
  EXPECT_EQ(boxes.texts()[0], failed.arg("Die Datei " + dir + "/KVT_LOCO.DAT kann nicht geschrieben werden.",
                                         QString::fromUtf8("Die Datei %1/KVT_LOCO.DAT bleibt unverändert.").arg(dir)));
  EXPECT_EQ(boxes.texts()[2], failed.arg("Die Datei " + dir + "/NEU.DAT kann nicht angelegt werden.",
                                         "Die Datei " + dir + "/NEU.DAT wurde nicht angelegt."));
  EXPECT_EQ(VehicleFolder::read(dir + "/KVT_LOCO.DAT"), ours);
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"KVT_LOCO.DAT"});
}

// The file dialog itself: after "Nein" it offers the name chosen before, also in a folder that is
// not there, so that accepting it chooses the same file again.
TEST_F(KvtExportTest, TheDialogOffersTheNameChosenBefore) {
  report::setFileDialog({});
  for (const QString& chosen : {file("LOKS.DAT"), file("fehlt/noch/NEU.DAT")}) {
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dlg);
      static_cast<QDialog*>(dlg)->accept();  // what the dialog's Open button does
    });
    report::FileRequest r;
    r.title = "KVT Fahrzeugdatei wählen";
    r.fileName = chosen;
    r.startDir = folder.path + "/DB";
    r.filter = "Alle Dateien (*)";
    EXPECT_EQ(report::askFileName(nullptr, r), chosen);
  }
}

TEST_F(KvtExportTest, TheActiveFilterNarrowsTheVehicles) {
  QueryFilter f;
  f.addTyped("DC_COLL", "A", true);
  setActiveFilter(f);
  VehicleFolder::write(file("KVT_LOCO.DAT"), kvt::headerRecord() + kvt::encodeRecord({"ALT", 0, "", 4}));
  answers << file("KVT_LOCO.DAT");
  mnuExpKVT_Click(nullptr);
  EXPECT_EQ(boxes.texts(), QStringList{QString::fromUtf8("Export beendet, 1 Fahrzeuge übernommen.")});
  EXPECT_EQ(entries(VehicleFolder::read(file("KVT_LOCO.DAT"))), (QStringList{"4:ALT", "9:V9"}));
}

}  // namespace
