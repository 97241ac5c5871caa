// Shut-down of the main window: a pending edit is saved or the window stays open; every other
// window closes with it; File > Quit keeps the layout.
#include "test_mainwin_fixture.h"

#include "platform/ini.h"

using velkor::mainData;
using velkor::state;

namespace {

// These tests start the main window on a temporary program folder, put the record form or the
// settings in some state, and then close the window. The fixture supplies the steps they share:
// start with given vehicles, begin an edit as the form would, and read back what reached the
// database file. A refused close must leave the window visible and the edit pending, so several
// tests close twice, first refused and then accepted. Message boxes are answered from a queue,
// which has to be filled before the close that asks.
class ShutDown : public MainWinTest {
 protected:
  // The help file is added because start-up reports a missing one, and that message would show up
  // in the texts the tests compare. An empty list leaves the form on a new record.
  main_win& startWith(const QList<ProgramFolder::Vehicle>& vehicles) {
    folder.addHelp();
    folder.addVehicles(vehicles);
    main_win& w = start(folder);
    EXPECT_TRUE(loaded);
    w.show();
    return w;
  }
  // What the record form does on the first change of a field.
  void beginEdit(QLineEdit* box, const QString& text) {
    data1().Edit();
    box->setText(text);
    mainData().Data1.setDataChanged(true);
  }
  // Reads through a connection of its own, so the result is what was stored and not what the form
  // shows.
  QVariant storedAddress(const QString& sname) {
    auto db = dao::Database::open(folder.dbFile());
    const QVariant v = db->scalar("SELECT DC_ADR FROM LOCO_DAT WHERE ST_SNAME = ?", {sname});
    db->Close();
    return v;
  }
  ProgramFolder folder;
};

struct RefusedCase {
  const char* name;
  const char* field;  // "dc_adr" or "st_sname"
  const char* text;
  const char* message;
  // Expected state().dbValErr: 1 for a refused address, 2 for a missing short name.
  int dbValErr;
};

class RecordCheckRefuses : public ShutDown, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RecordCheckRefuses, WindowStaysOpenWithTheRecordInEdit) {
  const RefusedCase& c = GetParam();
  main_win& w = startWith({{5, "ERST", "A", {}, QVariant()}});
  QLineEdit* box = QString(c.field) == "dc_adr" ? w.dc_adr : w.st_sname;
  beginEdit(box, c.text);

  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(answers.texts(), QStringList{QString::fromUtf8(c.message)});
  EXPECT_EQ(state().dbValErr, c.dbValErr);
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  EXPECT_EQ(box->text(), c.text);

  // Put right, the record is saved and the window closes.
  if (box == w.dc_adr) box->setText("12");
  else box->setText("NEU");
  // The edit survived the refusal, so correcting the box is enough; Edit() isn't called again.
  EXPECT_TRUE(w.close());
  EXPECT_FALSE(w.isVisible());
  // The short name is the lookup key, so a corrected name must be searched as NEU, where the
  // address is still 5; a corrected address is found under ERST as 12.
  EXPECT_EQ(storedAddress(box == w.dc_adr ? "ERST" : "NEU").toInt(), box == w.dc_adr ? 12 : 5);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RecordCheckRefuses,
    ::testing::Values(RefusedCase{"address0", "dc_adr", "0", "Adresse ungültig", 1},
                      RefusedCase{"address10240", "dc_adr", "10240", "Adresse ungültig", 1},
                      RefusedCase{"address40000", "dc_adr", "40000", "Adresse ungültig", 1},
                      RefusedCase{"noShortName", "st_sname", "", "Kurzbezeichnung muß eingegeben werden", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShutDown, DuplicateAddressIsRefusedByTheRecordCheck) {
  main_win& w = startWith({{5, "ERST", "A", {}, QVariant()}, {7, "ZWEI", "B", {}, QVariant()}});
  beginEdit(w.dc_adr, "7");  // the address of the other vehicle

  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(answers.texts(), QStringList{"Datensatz mit dieser Adresse bereits vorhanden!"});
  EXPECT_EQ(state().dbValErr, 1);
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  EXPECT_EQ(w.dc_adr->text(), "7");
}

TEST_F(ShutDown, RecordTheDatabaseRefusesIsNotDroppedWithoutAsking) {
  // The timeout is a static setting that outlives this test, so the old value is kept and put back
  // at the end.
  const int timeout = dao::Database::busyTimeout();
  dao::Database::setBusyTimeout(20);
  main_win& w = startWith({{5, "ERST", "A", {}, QVariant()}, {7, "ZWEI", "B", {}, QVariant()}});
  beginEdit(w.dc_adr, "9");
  // Another program holds the file's write lock: the save fails.
  auto other = dao::Database::open(folder.dbFile());
  // IMMEDIATE takes the write lock at once, without any change being written.
  other->Execute("BEGIN IMMEDIATE");

  answers.queue(msgbox::Answer::No);
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  // Must stop here on failure, since the next checks index the first message.
  ASSERT_EQ(answers.messages().size(), 1);
  EXPECT_TRUE(answers.texts()[0].startsWith("Der Datensatz kann nicht gespeichert werden:\r")) << answers.texts()[0].toStdString();
  EXPECT_TRUE(answers.texts()[0].endsWith("\rÄnderungen verwerfen?"));
  EXPECT_EQ(answers.messages()[0].buttons, msgbox::Buttons::YesNo);
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  EXPECT_EQ(w.dc_adr->text(), "9");

  // The lock is still held, so this close can succeed only by discarding the edit; the stored
  // address therefore stays 5, not 9.
  answers.queue(msgbox::Answer::Yes);
  EXPECT_TRUE(w.close());
  other->Execute("ROLLBACK");
  other->Close();
  dao::Database::setBusyTimeout(timeout);
  EXPECT_EQ(storedAddress("ERST").toInt(), 5);
}

TEST_F(ShutDown, UntouchedNewRecordIsNotStored) {
  main_win& w = startWith({});
  ASSERT_EQ(data1().EditMode(), dao::Recordset::EditAdd);
  EXPECT_TRUE(w.close());
  // No message appears although the short name is empty, which would be refused in an edited
  // record.
  EXPECT_TRUE(answers.texts().isEmpty());
  EXPECT_EQ(ProgramFolder::vehicleCount(folder.dbFile()), 0);
}

TEST_F(ShutDown, EveryOtherWindowClosesFirst) {
  main_win& w = startWith({{5, "ERST", "A", {}, QVariant()}});
  QWidget cab1, cab2;
  int closedBeforeEnd = 0;
  struct Watch : QObject {
    int* n;
    explicit Watch(int* c) : n(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Close) ++*n;
      // Returning false passes the event on, so the watched window really closes while it is
      // counted.
      return false;
    }
  } watch(&closedBeforeEnd);
  for (QWidget* c : {&cab1, &cab2}) {
    c->installEventFilter(&watch);
    c->show();
  }
  EXPECT_TRUE(w.close());
  EXPECT_EQ(closedBeforeEnd, 2);
  EXPECT_FALSE(cab1.isVisible());
  EXPECT_FALSE(cab2.isVisible());
  EXPECT_FALSE(mainData().Data1.hasRecordset());
}

// One way of ending the program: viaQuit picks the menu command over a plain close, and saved
// tells whether a main_win key must then be in the Layout section.
struct LayoutCase {
  const char* name;
  const char* ini;
  bool viaQuit;
  bool saved;
};

class LayoutOnQuit : public ShutDown, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutOnQuit, OnlyQuitWithResizingOnKeepsIt) {
  folder.writeIni(GetParam().ini);
  main_win& w = startWith({{5, "ERST", "A", {}, QVariant()}});
  if (GetParam().viaQuit) w.mnuFileQuit->trigger();
  else w.close();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(ini::hasKey(folder.iniFile(), "Layout", "main_win"), GetParam().saved);
}

// With no Resize entry resizing is on, so the first two cases differ only in how the window is
// closed; the third quits by menu but has Resize=0, so nothing is kept.
INSTANTIATE_TEST_SUITE_P(Ways, LayoutOnQuit,
                         ::testing::Values(LayoutCase{"quit", "[VELKOR]\n", true, true},
                                           LayoutCase{"closeBox", "[VELKOR]\n", false, false},
                                           LayoutCase{"quitWithoutResizing", "[VELKOR]\nResize=0\n", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
