// The update from the template: what is added, what the user's changes keep, manufacturer 255,
// the rules for names, and the one transaction that an error leaves untouched.
#include "records/DbUpdate.h"
#include "tests/app/test_housekeeping_fixture.h"

namespace {

using namespace hktest;

class DbUpdate : public HousekeepingTest {
 protected:
  void SetUp() override {
    HousekeepingTest::SetUp();
    // The template of a later program version.
    tpl = path("EMPTY.MDB");
    auto t = dao::Database::open(tpl);
    t->Execute("INSERT INTO DCMANUFS (DC_MANUF, DC_MANUF_TEXT) VALUES (255, 'Privat'), (200, 'a/b'), (201, 'Lang-Name9')");
    t->Execute("INSERT INTO DECODERS (DC_MANUF, DC_DECODER) VALUES (145, 'MX620'), (151, 'LP5'), (77, 'X'), (145, '..'), (255, 'P1')");
    t->Close();
    // The user's database: ESU missing, Zimo renamed, a decoder type renamed, an own 255.
    exec("DELETE FROM DCMANUFS WHERE DC_MANUF = 151");
    exec("UPDATE DCMANUFS SET DC_MANUF_TEXT = 'ZimoU' WHERE DC_MANUF = 145");
    exec("INSERT INTO DECODERS (DC_MANUF, DC_DECODER) VALUES (145, 'MX62')");
    exec("INSERT INTO DCMANUFS (DC_MANUF_SEQ, DC_MANUF, DC_MANUF_TEXT) VALUES (3, 255, 'Alt')");
  }
  velkor::DbUpdateResult run() {
    auto db = dao::Database::open(dbPath);
    const auto r = velkor::updateFromTemplate(*db, velkor::readTemplateLists(tpl));
    db->Close();
    return r;
  }
  QString tpl;
};

TEST_F(DbUpdate, AddsWhatIsMissingOnceAndKeepsTheUsersNames) {
  const auto first = run();
  EXPECT_EQ(first.manufsAdded, 1);
  EXPECT_EQ(first.newManufs, QStringList{"ESU"});
  EXPECT_EQ(first.decodersAdded, 3);  // MX620, LP5, P1
  EXPECT_EQ(first.renamedFrom, "Alt");
  EXPECT_EQ(first.renamedTo, "Privat");
  EXPECT_EQ(first.skipped.size(), 4);  // two manufacturers, '..', and X without its manufacturer
  EXPECT_EQ(scalar("SELECT DC_MANUF_TEXT FROM DCMANUFS WHERE DC_MANUF = 145").toString(), "ZimoU");
  EXPECT_EQ(scalar("SELECT DC_MANUF_TEXT FROM DCMANUFS WHERE DC_MANUF = 255").toString(), "Privat");
  EXPECT_EQ(count("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF = 255 AND DC_MANUF_SEQ IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF = 151 AND DC_MANUF_SEQ IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM DECODERS WHERE DC_MANUF = 145 AND DC_DECODER IN ('MX62', 'MX620')"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM DECODERS WHERE DC_DECODER IN ('X', '..')"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF IN (200, 201)"), 0);

  const int manufs = count("SELECT COUNT(*) FROM DCMANUFS");
  const int decoders = count("SELECT COUNT(*) FROM DECODERS");
  const auto second = run();
  EXPECT_EQ(second.manufsAdded, 0);
  EXPECT_EQ(second.decodersAdded, 0);
  EXPECT_TRUE(second.renamedFrom.isEmpty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM DCMANUFS"), manufs);
  EXPECT_EQ(count("SELECT COUNT(*) FROM DECODERS"), decoders);
}

TEST_F(DbUpdate, ManufacturerTwoFiftyFiveStaysWhenTheTemplateHasNone) {
  {
    auto t = dao::Database::open(tpl);
    t->Execute("DELETE FROM DCMANUFS WHERE DC_MANUF = 255");
    t->Execute("DELETE FROM DECODERS WHERE DC_MANUF = 255");
    t->Close();
  }
  exec("INSERT INTO DECODERS (DC_MANUF, DC_DECODER) VALUES (255, 'Eigen')");
  exec("INSERT INTO LOCO_DAT (DC_ADR, ST_SNAME, DC_MANUF, DC_DECODER) VALUES (3, 'E94', 255, 'Eigen')");
  run();
  EXPECT_EQ(scalar("SELECT DC_MANUF_TEXT FROM DCMANUFS WHERE DC_MANUF = 255").toString(), "Alt");
  EXPECT_EQ(scalar("SELECT DC_MANUF_SEQ FROM DCMANUFS WHERE DC_MANUF = 255").toInt(), 3);
  // Nothing points at a manufacturer that is gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM DECODERS d WHERE NOT EXISTS (SELECT 1 FROM DCMANUFS m WHERE m.DC_MANUF = d.DC_MANUF)"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM LOCO_DAT v WHERE NOT EXISTS (SELECT 1 FROM DCMANUFS m WHERE m.DC_MANUF = v.DC_MANUF)"), 0);
}

TEST_F(DbUpdate, AnErrorLeavesTheDatabaseAsItWas) {
  exec("CREATE TRIGGER refuse BEFORE INSERT ON DECODERS BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(run(), dao::Error);
  EXPECT_EQ(count("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF = 151"), 0);
  EXPECT_EQ(scalar("SELECT DC_MANUF_TEXT FROM DCMANUFS WHERE DC_MANUF = 255").toString(), "Alt");
}

TEST_F(DbUpdate, MenuCommandAsksReportsAndKeepsTheFolders) {
  write("Alt/own.dec", "x");
  rec.queue(msgbox::Answer::Cancel);
  mnuUpdDB_Click(nullptr);
  EXPECT_EQ(rec.texts(), QStringList{"Neue Decoderhersteller und -typen einspielen?"});
  EXPECT_EQ(rec.messages()[0].buttons, msgbox::Buttons::OKCancel);
  EXPECT_EQ(count("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF = 151"), 0);

  rec.clear();
  mnuUpdDB_Click(nullptr);
  ASSERT_EQ(rec.texts().size(), 2);
  EXPECT_TRUE(rec.texts()[1].startsWith("Datenbankerweiterung erfolgreich abgeschlossen!"));
  EXPECT_TRUE(rec.texts()[1].contains(QStringLiteral("Nicht übernommen")));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF = 151"), 1);
  EXPECT_TRUE(exists("ESU"));
  EXPECT_TRUE(exists("Privat/own.dec"));  // 255 took its folder along
  EXPECT_FALSE(exists("Alt"));

  exec("DELETE FROM DCMANUFS WHERE DC_MANUF = 151");
  exec("CREATE TRIGGER refuse BEFORE INSERT ON DECODERS BEGIN SELECT RAISE(ABORT, 'refused'); END");
  exec("DELETE FROM DECODERS WHERE DC_DECODER = 'LP5'");
  rec.clear();
  mnuUpdDB_Click(nullptr);
  ASSERT_EQ(rec.texts().size(), 2);
  EXPECT_TRUE(rec.texts()[1].startsWith("Fehler beim Aktualisieren der Datenbank:"));
  EXPECT_TRUE(rec.texts()[1].endsWith(QStringLiteral("Die Datenbank wurde nicht verändert.")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM DCMANUFS WHERE DC_MANUF = 151"), 0);

  // A missing template is a failure, not a success.
  QFile::remove(tpl);
  rec.clear();
  mnuUpdDB_Click(nullptr);
  ASSERT_EQ(rec.texts().size(), 2);
  EXPECT_TRUE(rec.texts()[1].startsWith("Fehler beim Aktualisieren der Datenbank:"));
}

}  // namespace
