// The decoder types dialog: one manufacturer at a time, description files that follow the rows
// (copied from a template, moved on a rename, deleted after the row), and types that vehicles use
// locked against change.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/dlgDecoders.h"
#include "tests/app/test_housekeeping_fixture.h"

namespace {

using namespace hktest;
using velkor::dlgDcDecoder;

class DcDecoder : public HousekeepingTest {
 protected:
  void SetUp() override {
    HousekeepingTest::SetUp();
    exec("INSERT INTO DECODERS (DC_MANUF, DC_DECODER) VALUES (0, 'Gen'), (145, 'MX64'), (145, 'MX620'), (151, 'LokPilot')");
    write("Default.dec", "general");
    write("Zimo/DEFAULT.dec", "zimo template");
  }
  static void choose(dlgDcDecoder& d, const QString& manuf) { d.DBCombo1->setCurrentText(manuf); }
};

TEST_F(DcDecoder, OpensOnTheFirstManufacturerAndManufacturerZeroIsLocked) {
  dlgDcDecoder d;
  EXPECT_EQ(d.windowTitle(), "Decodertypen");
  EXPECT_EQ(d.DBCombo1->itemText(0), "Default");
  EXPECT_EQ(d.DBCombo1->currentText(), "Default");
  EXPECT_EQ(d.curManuf, 0);
  EXPECT_EQ(names(*d.DBGrid1), QStringList{"Gen"});
  EXPECT_FALSE(d.DBGrid1->editCell(d.DBGrid1->recordCount(), 1, "New"));
  EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Zu diesem Hersteller können keine Decoder angelegt werden!")});
  rec.clear();
  // Refused before an editor opens.
  d.show();
  d.DBGrid1->edit(d.DBGrid1->model()->index(d.DBGrid1->recordCount(), 1));
  EXPECT_EQ(d.DBGrid1->findChild<QLineEdit*>(), nullptr);
  EXPECT_EQ(rec.texts().size(), 1);
  rec.clear();
  EXPECT_FALSE(d.DBGrid1->deleteRow(0));
  EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Dieser Eintrag darf nicht gelöscht werden!")});
  choose(d, "Zimo");
  EXPECT_EQ(d.curManuf, 145);
  EXPECT_EQ(names(*d.DBGrid1), (QStringList{"MX620", "MX64"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM DECODERS"), 4);
}

TEST_F(DcDecoder, NewTypeGetsACopyOfATemplateAndNeverOverwrites) {
  write("Zimo/MX700.dec", "own");
  {
    dlgDcDecoder d;
    choose(d, "Zimo");
    auto* g = d.DBGrid1;
    ASSERT_TRUE(g->editCell(g->recordCount(), 1, "MX645"));
    ASSERT_TRUE(g->commit());
    EXPECT_EQ(read("Zimo/MX645.dec"), "zimo template");
    ASSERT_TRUE(g->editCell(g->recordCount(), 1, "MX700"));
    ASSERT_TRUE(g->commit());
    EXPECT_EQ(read("Zimo/MX700.dec"), "own");
    QFile::remove(path("Zimo/DEFAULT.dec"));
    ASSERT_TRUE(g->editCell(g->recordCount(), 1, "MX699"));
    ASSERT_TRUE(g->commit());
    EXPECT_EQ(read("Zimo/MX699.dec"), "general");
    // A manufacturer whose folder is missing gets it with the first type.
    choose(d, "ESU");
    ASSERT_TRUE(g->editCell(g->recordCount(), 1, "LP5"));
    ASSERT_TRUE(g->commit());
    EXPECT_EQ(read("ESU/LP5.dec"), "general");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM DECODERS WHERE DC_MANUF = 145 AND DC_DECODER IN ('MX645', 'MX700', 'MX699')"), 3);
  EXPECT_TRUE(rec.texts().isEmpty());
}

TEST_F(DcDecoder, NamesAreCheckedPerManufacturer) {
  exec("INSERT INTO DECODERS (DC_MANUF, DC_DECODER) VALUES (145, 'A/B')");  // from an older database
  dlgDcDecoder d;
  choose(d, "Zimo");
  auto* g = d.DBGrid1;
  const QString exists = QStringLiteral("Dieser Decoder exisitiert bereits!");
  EXPECT_FALSE(g->editCell(g->recordCount(), 1, "mx64"));
  EXPECT_EQ(rec.texts(), QStringList{exists});
  rec.clear();
  // Both checks speak: the name is there already and breaks the rule.
  EXPECT_FALSE(g->editCell(g->recordCount(), 1, "a/b"));
  EXPECT_EQ(rec.texts(), (QStringList{exists, QStringLiteral("Die Decoderbezeichnung enthält ungültige Zeichen!")}));
  g->cancelEdit();
  rec.clear();
  EXPECT_FALSE(g->editCell(g->recordCount(), 1, "MX'1"));
  EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Die Decoderbezeichnung enthält ungültige Zeichen!")});
  rec.clear();
  EXPECT_FALSE(g->editCell(g->recordCount(), 1, "ABCDEFGHI"));
  EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Die Länge der Decoderbezeichnung muß zwischen 1 und 8 Zeichen liegen!")});
  rec.clear();
  ASSERT_TRUE(g->editCell(g->recordCount(), 1, "LokPilot"));  // another manufacturer has it: fine
  ASSERT_TRUE(g->commit());
  EXPECT_EQ(count("SELECT COUNT(*) FROM DECODERS WHERE DC_MANUF = 145 AND DC_DECODER = 'LokPilot'"), 1);
  EXPECT_TRUE(rec.texts().isEmpty());
}

TEST_F(DcDecoder, TypesThatVehiclesUseAreLocked) {
  exec("INSERT INTO LOCO_DAT (DC_ADR, ST_SNAME, DC_MANUF, DC_DECODER) VALUES (3, 'E94', 145, 'MX64')");
  dlgDcDecoder d;
  choose(d, "Zimo");
  auto* g = d.DBGrid1;
  EXPECT_FALSE(g->editCell(rowOf(*g, "MX64"), 1, "MX65"));
  EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Diese Decoderbezeichnung kann nicht verändert werden!")});
  g->cancelEdit();
  rec.clear();
  EXPECT_FALSE(g->deleteRow(rowOf(*g, "MX64")));
  EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Es gibt noch Fahrzeuge mit diesem Decoder!")});
  EXPECT_EQ(count("SELECT COUNT(*) FROM DECODERS WHERE DC_MANUF = 145 AND DC_DECODER = 'MX64'"), 1);
}

TEST_F(DcDecoder, RenamingTakesTheDescriptionFileAlong) {
  write("Zimo/mx620.DEC", "mx620 description");
  write("Zimo/MX630.dec", "another");
  {
    dlgDcDecoder d;
    choose(d, "Zimo");
    auto* g = d.DBGrid1;
    ASSERT_TRUE(g->editCell(rowOf(*g, "MX620"), 1, "MX621"));
    ASSERT_TRUE(g->commit());
    EXPECT_EQ(read("Zimo/MX621.dec"), "mx620 description");
    EXPECT_FALSE(exists("Zimo/mx620.DEC"));
    // A file of the new name is in the way: refused, both files stay.
    EXPECT_FALSE(g->editCell(rowOf(*g, "MX621"), 1, "mx630"));
    ASSERT_EQ(rec.texts().size(), 1);
    EXPECT_TRUE(rec.texts()[0].startsWith("Es gibt bereits eine Beschreibungsdatei"));
    g->cancelEdit();
  }
  EXPECT_EQ(read("Zimo/MX630.dec"), "another");
  EXPECT_EQ(read("Zimo/MX621.dec"), "mx620 description");
  EXPECT_EQ(count("SELECT COUNT(*) FROM DECODERS WHERE DC_MANUF = 145 AND DC_DECODER = 'MX621'"), 1);
}

TEST_F(DcDecoder, DeletingAsksAndRemovesTheFileOnlyAfterTheRow) {
  write("Zimo/MX620.dec", "x");
  write("Zimo/MX64.dec", "y");
  dlgDcDecoder d;
  choose(d, "Zimo");
  auto* g = d.DBGrid1;
  rec.queue(msgbox::Answer::No);
  EXPECT_FALSE(g->deleteRow(rowOf(*g, "MX620")));
  EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Decoder und Beschreibungsdatei wirklich löschen?")});
  EXPECT_EQ(rec.messages()[0].buttons, msgbox::Buttons::YesNo);
  EXPECT_TRUE(exists("Zimo/MX620.dec"));
  rec.clear();
  rec.queue(msgbox::Answer::Yes);
  ASSERT_TRUE(g->deleteRow(rowOf(*g, "MX620")));
  EXPECT_FALSE(exists("Zimo/MX620.dec"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM DECODERS WHERE DC_DECODER = 'MX620'"), 0);
  // A row the database refuses to delete keeps its file.
  exec("CREATE TRIGGER keep BEFORE DELETE ON DECODERS BEGIN SELECT RAISE(ABORT, 'refused'); END");
  rec.clear();
  rec.queue(msgbox::Answer::Yes);
  EXPECT_FALSE(g->deleteRow(rowOf(*g, "MX64")));
  EXPECT_TRUE(exists("Zimo/MX64.dec"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM DECODERS WHERE DC_DECODER = 'MX64'"), 1);
  EXPECT_EQ(rec.texts().size(), 2);  // the question and the database's refusal
}

TEST_F(DcDecoder, AFileAnotherRowUsesIsNeitherRemovedNorMoved) {
  // Manufacturer 200 names Zimo's folder and has a type MX620 too: both rows use Zimo/MX620.dec.
  exec("INSERT INTO DCMANUFS (DC_MANUF, DC_MANUF_TEXT) VALUES (200, 'zimo')");
  exec("INSERT INTO DECODERS (DC_MANUF, DC_DECODER) VALUES (200, 'mx620'), (200, 'MX64')");
  write("Zimo/MX620.dec", "shared");
  write("Zimo/MX64.dec", "shared too");
  dlgDcDecoder d;
  choose(d, "Zimo");
  auto* g = d.DBGrid1;
  rec.queue(msgbox::Answer::Yes);
  ASSERT_TRUE(g->deleteRow(rowOf(*g, "MX620")));
  EXPECT_EQ(read("Zimo/MX620.dec"), "shared");
  ASSERT_TRUE(g->editCell(rowOf(*g, "MX64"), 1, "MX65"));
  ASSERT_TRUE(g->commit());
  EXPECT_EQ(read("Zimo/MX64.dec"), "shared too");
  EXPECT_FALSE(exists("Zimo/MX65.dec"));
  EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Decoder und Beschreibungsdatei wirklich löschen?")});
}

TEST_F(DcDecoder, ChangingTheManufacturerStoresTheRowBeingEdited) {
  dlgDcDecoder d;
  choose(d, "Zimo");
  ASSERT_TRUE(d.DBGrid1->editCell(rowOf(*d.DBGrid1, "MX64"), 0, "4"));
  choose(d, "ESU");
  EXPECT_EQ(names(*d.DBGrid1), QStringList{"LokPilot"});
  EXPECT_EQ(scalar("SELECT DC_SEQ FROM DECODERS WHERE DC_DECODER = 'MX64'").toInt(), 4);
}

TEST_F(DcDecoder, MenuCommandDisablesEveryOtherWindowWhileOpen) {
  QWidget mainWindow;
  mainWindow.show();
  QWidget cab;
  cab.show();
  bool sawDisabled = false;
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<dlgDcDecoder*>(w); d && d->isVisible()) {
        timer->stop();
        timer->deleteLater();
        sawDisabled = !mainWindow.isEnabled() && !cab.isEnabled() && d->isEnabled();
        d->cmdCancel->click();
        return;
      }
  });
  timer->start();
  mnuDcTypeValues_Click(&mainWindow);
  EXPECT_TRUE(sawDisabled);
  EXPECT_TRUE(mainWindow.isEnabled());
  EXPECT_TRUE(cab.isEnabled());
}

}  // namespace
