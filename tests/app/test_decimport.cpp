// The import of decoder description files: reading the two lines it needs, and the command that
// copies the file into its manufacturer's folder and adds the decoder type.
#include <QListWidget>
#include <QPushButton>

#include "app/DecImport.h"
#include "decoder/DecFile.h"
#include "app/dlgManufsSel.h"
#include "tests/app/test_housekeeping_fixture.h"

namespace {

using namespace hktest;

TEST(DecFile, ReadsTheNameLineAndTheManufacturerKey) {
  struct Case {
    QByteArray content;
    QString name;
    qint64 manufacturer;
  };
  const Case cases[] = {
      {"[MX620 ]\r\nMANUFACTURER=145\r\nCV1=3\r\n", "MX620", 145},
      {"; comment\n  manufacturer = 145\n[MX620]\n", "MX620", 145},
      {"[X]\nMANUFACTURER = 145 \n", "X", 0},  // the digits must end the line
      {"[X]\nMANUFACTURER=\n", "X", 0},
      {"[X]\nMANUFACTURER=97\nMANUFACTURER=151\n", "X", 151},  // a later line replaces
      {"[A ]\n[ B]\n", "A B", 0},  // appended, then trimmed
      {"[NoEnd\n", "NoEnd", 0},
      {"[Lokpilot \xe4]\r\n", QStringLiteral("Lokpilot ä"), 0},  // windows-1252
      {"\tMANUFACTURER 62\r\n", "", 62},
      {"CV8=145\n", "", 0},
  };
  for (const auto& c : cases) {
    const auto info = velkor::parseDecFile(c.content);
    EXPECT_EQ(info.descriptionName, c.name) << c.content.toStdString();
    EXPECT_EQ(info.manufacturer, c.manufacturer) << c.content.toStdString();
  }
  EXPECT_GT(velkor::parseDecFile("MANUFACTURER=99999999999999999999\n").manufacturer, 32767);
}

TEST(DecFile, FileAndTypeNames) {
  EXPECT_EQ(velkor::decFileName("/home/u/MX620.dec"), "MX620.dec");
  EXPECT_EQ(velkor::decFileName("C:\\Dec\\MX620.dec"), "MX620.dec");
  EXPECT_EQ(velkor::decFileName("A:MX620.dec"), "MX620.dec");
  EXPECT_EQ(velkor::decTypeName("MX620.dec"), "MX620");
  EXPECT_EQ(velkor::decTypeName("a.b.dec"), "a.b");
  EXPECT_EQ(velkor::decTypeName("NoDot"), "");
}

TEST(DecFile, ManufacturerChoiceEntries) {
  EXPECT_EQ(velkor::manufSelNumber("(145)\tZimo"), 145);
  EXPECT_EQ(velkor::manufSelNumber("(7)\t9er 2000"), 7);  // digits of the name do not count
  EXPECT_EQ(velkor::manufSelNumber(""), 0);
}

class DecImport : public HousekeepingTest {
 protected:
  void SetUp() override {
    HousekeepingTest::SetUp();
    mkdir("Zimo");
    mkdir("ESU");
    previous_ = velkor::setDecFileChooser([this](QWidget*, const velkor::DecFileRequest& r) {
      request = r;
      ++asked;
      return answers.isEmpty() ? QString() : answers.takeFirst();
    });
  }
  void TearDown() override {
    velkor::setDecFileChooser(previous_);
    HousekeepingTest::TearDown();
  }
  int decoders(int manuf, const QString& name) {
    return count("SELECT COUNT(*) FROM DECODERS WHERE DC_MANUF = ? AND DC_DECODER = ?", {manuf, name});
  }
  QStringList answers;
  velkor::DecFileRequest request;
  int asked = 0;
  velkor::DecFileChooser previous_;
};

TEST_F(DecImport, CopiesIntoTheManufacturerFolderAndAddsTheTypeOnce) {
  write("in/MX620.dec", "[MX620 ]\r\n  manufacturer = 145\r\n");
  answers << path("in/MX620.dec");
  mnuImpDec_Click(nullptr);
  EXPECT_EQ(request.title, "Decoderbeschreibungsdatei importieren");
  EXPECT_EQ(request.startDir, dir.path());
  ASSERT_EQ(rec.texts(), QStringList{"Decodertyp MX620 (Hersteller Zimo) anlegen?"});
  EXPECT_EQ(rec.messages()[0].buttons, msgbox::Buttons::OKCancel);
  EXPECT_EQ(read("Zimo/MX620.dec"), "[MX620 ]\r\n  manufacturer = 145\r\n");
  EXPECT_EQ(decoders(145, "MX620"), 1);

  // The same file again: asked to overwrite, replaced, no second row.
  write("in/MX620.dec", "[MX620]\nMANUFACTURER=145\nCV1=3\n");
  rec.clear();
  answers << path("in/MX620.dec");
  mnuImpDec_Click(nullptr);
  EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Decodertyp MX620 (Hersteller Zimo) existiert bereits.\rÜberschreiben?")});
  EXPECT_EQ(read("Zimo/MX620.dec"), "[MX620]\nMANUFACTURER=145\nCV1=3\n");
  EXPECT_EQ(decoders(145, "MX620"), 1);
  EXPECT_FALSE(QDir(path("Zimo")).entryList(QDir::Files | QDir::Hidden).join(",").contains("import"));

  // Answering Cancel changes nothing.
  write("in/MX64.dec", "[MX64]\nMANUFACTURER=145\n");
  rec.clear();
  rec.queue(msgbox::Answer::Cancel);
  answers << path("in/MX64.dec");
  mnuImpDec_Click(nullptr);
  EXPECT_FALSE(exists("Zimo/MX64.dec"));
  EXPECT_EQ(decoders(145, "MX64"), 0);
}

TEST_F(DecImport, FileInItsFolderIsOnlyEntered) {
  write("zimo_dup/x", "");  // an unrelated folder
  write("Zimo/MX645.dec", "[MX645]\nMANUFACTURER=145\n");
  answers << path("Zimo/MX645.dec");
  mnuImpDec_Click(nullptr);
  EXPECT_EQ(rec.texts(), QStringList{"Decodertyp MX645 (Hersteller Zimo) in Datenbank anlegen?"});
  EXPECT_EQ(read("Zimo/MX645.dec"), "[MX645]\nMANUFACTURER=145\n");
  EXPECT_EQ(decoders(145, "MX645"), 1);
}

TEST_F(DecImport, MissingFilesAndFilesWithoutAName) {
  write("in/MX620.dec", "[MX620]\nMANUFACTURER=145\n");
  answers << path("in/nope") << path("in/mx620");  // no dot: ".DEC" appended, found in any case
  mnuImpDec_Click(nullptr);
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(rec.texts().size(), 2);
  EXPECT_EQ(rec.texts()[0], QStringLiteral("Decoderdatei ") + path("in/nope") + ".DEC nicht gefunden\roder Zugriff nicht möglich!");
  EXPECT_EQ(rec.texts()[1], "Decodertyp MX620 (Hersteller Zimo) anlegen?");
  EXPECT_EQ(decoders(145, "MX620"), 1);

  write("in/Empty.dec", "MANUFACTURER=145\n");
  rec.clear();
  answers << path("in/Empty.dec");
  mnuImpDec_Click(nullptr);
  EXPECT_EQ(rec.texts(), QStringList{"Decoderbezeichnung in Decoderdatei nicht gefunden!"});
  EXPECT_FALSE(exists("Zimo/Empty.dec"));

  // A type name the name rule refuses is not imported.
  write("in/MX620LONG.dec", "[MX620L]\nMANUFACTURER=145\n");
  rec.clear();
  answers << path("in/MX620LONG.dec");
  mnuImpDec_Click(nullptr);
  EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Die Länge der Decoderbezeichnung muß zwischen 1 und 8 Zeichen liegen!")});
  EXPECT_FALSE(exists("Zimo/MX620LONG.dec"));
}

// A description larger than any real one is refused with its reason before it is read or copied;
// one at the limit is imported. (A sparse file stands for a huge one.)
TEST_F(DecImport, AFileLargerThanAnyDescriptionIsRefused) {
  for (const qint64 size : {qint64(200) * 1024 * 1024, velkor::dec::kMaxDescriptionBytes + 1, velkor::dec::kMaxDescriptionBytes}) {
    SCOPED_TRACE(size);
    write("in/MX999.dec", "[MX999]\nMANUFACTURER=145\n");
    ASSERT_TRUE(QFile::resize(path("in/MX999.dec"), size));
    rec.clear();
    answers << path("in/MX999.dec");
    mnuImpDec_Click(nullptr);
    if (size > velkor::dec::kMaxDescriptionBytes) {
      EXPECT_EQ(rec.texts(), QStringList{"Decoderdatei " + QDir::toNativeSeparators(path("in/MX999.dec")) +
                                         " ist zu groß (mehr als 4 MB) und wird nicht gelesen!"});
      EXPECT_FALSE(exists("Zimo/MX999.dec"));
      EXPECT_EQ(decoders(145, "MX999"), 0);
    } else {
      EXPECT_EQ(rec.texts(), QStringList{"Decodertyp MX999 (Hersteller Zimo) anlegen?"});
      EXPECT_EQ(QFileInfo(path("Zimo/MX999.dec")).size(), size);
      EXPECT_EQ(decoders(145, "MX999"), 1);
    }
  }
}

TEST_F(DecImport, UnknownManufacturerIsChosenByTheUser) {
  write("in/LP5.dec", "[LokPilot 5]\nMANUFACTURER = 151 \n");  // blank after the number: 0
  answers << path("in/LP5.dec");
  QStringList entries;
  onModal([&](QWidget* w) {
    auto* sel = qobject_cast<velkor::dlgManufSel*>(w);
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->windowTitle(), "Decoder-Hersteller");
    for (int i = 0; i < sel->lstManSel->count(); ++i) entries << sel->lstManSel->item(i)->text();
    sel->cmdOK->click();  // nothing selected: only a beep
    EXPECT_TRUE(sel->isVisible());
    for (int i = 0; i < sel->lstManSel->count(); ++i)
      if (sel->lstManSel->item(i)->text().startsWith("(151)")) sel->lstManSel->setCurrentRow(i);
    sel->cmdOK->click();
  });
  mnuImpDec_Click(nullptr);
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(entries.contains("(151)\tESU"));
  EXPECT_TRUE(entries.contains("(11)\tNCE"));
  EXPECT_FALSE(entries.join(",").contains("(0)"));
  ASSERT_EQ(rec.texts().size(), 2);
  EXPECT_EQ(rec.texts()[0], QStringLiteral("Decoderhersteller 0 nicht gefunden.\rBitte passenden Hersteller wählen."));
  EXPECT_EQ(rec.texts()[1], "Decodertyp LP5 (Hersteller ESU) anlegen?");
  EXPECT_TRUE(exists("ESU/LP5.dec"));
  EXPECT_EQ(decoders(151, "LP5"), 1);

  // Leaving the choice without one ends the command.
  write("in/LP6.dec", "[LokPilot 6]\nMANUFACTURER=250\n");
  rec.clear();
  answers << path("in/LP6.dec");
  onModal([](QWidget* w) { qobject_cast<velkor::dlgManufSel*>(w)->cmdCancel->click(); });
  mnuImpDec_Click(nullptr);
  EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Decoderhersteller 250 nicht gefunden.\rBitte passenden Hersteller wählen.")});
  EXPECT_EQ(count("SELECT COUNT(*) FROM DECODERS WHERE DC_DECODER = 'LP6'"), 0);
}

TEST_F(DecImport, FailedRowIsReportedAndTheCopyRemoved) {
  exec("CREATE TRIGGER refuse BEFORE INSERT ON DECODERS BEGIN SELECT RAISE(ABORT, 'refused'); END");
  write("in/MX620.dec", "[MX620]\nMANUFACTURER=145\n");
  answers << path("in/MX620.dec");
  mnuImpDec_Click(nullptr);
  ASSERT_EQ(rec.texts().size(), 2);
  EXPECT_TRUE(rec.texts()[1].startsWith("Fehler beim Anlegen des Decodertyps!"));
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(QDir(path("Zimo")).entryList(QDir::Files | QDir::Hidden).isEmpty());

  // The manufacturer's folder cannot be made (a file of its name is in the way).
  exec("DROP TRIGGER refuse");
  write("Lenz", "not a folder");
  write("in/X1.dec", "[X1]\nMANUFACTURER=99\n");
  rec.clear();
  answers << path("in/X1.dec");
  mnuImpDec_Click(nullptr);
  EXPECT_EQ(rec.texts().value(1), QStringLiteral("Fehler beim Anlegen des Decodertyps!"));
  EXPECT_EQ(decoders(99, "X1"), 0);
}

TEST_F(DecImport, MissingFolderOfATableManufacturerIsMade) {
  write("in/LZV.dec", "[LZV100]\r\nMANUFACTURER=99\r\n");
  answers << path("in/LZV.dec");
  mnuImpDec_Click(nullptr);
  EXPECT_EQ(rec.texts(), QStringList{"Decodertyp LZV (Hersteller Lenz) anlegen?"});
  EXPECT_TRUE(exists("Lenz/LZV.dec"));
  EXPECT_EQ(decoders(99, "LZV"), 1);
}

}  // namespace
