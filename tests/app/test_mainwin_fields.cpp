// Field editing on the record form: the first change starts an edit, key filters, leave checks
// (one at a time, never to and fro), the vehicle type, the lookup combos, and what a save refuses.
#include "test_recordform_fixture.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

using velkor::mainData;
using velkor::state;

namespace {

class Fields : public RecordForm {
 protected:
  main_win& startOne() {
    return startWith({{{"DC_ADR", 5}, {"ST_SNAME", "ERST"}, {"DC_COLL", "Bahn"}, {"FZ_LNAME", "Lok"},
                       {"FZ_FTYPE", "Dampflok"}, {"ST_GROUP", 3}},
                      {{"DC_ADR", 6}, {"ST_SNAME", "ZWEI"}, {"DC_COLL", "Bahn"}, {"FZ_LNAME", "Lok 2"}, {"DC_TYPE", 3}}});
  }
};

// Ctrl+C and Ctrl+V in a field copy and insert the record (the Edit menu's keys): the field's own
// menu offers "Kopieren" and "Einfügen" for its text without showing those keys beside them.
TEST_F(Fields, AFieldsMenuShowsNoKeyThatIsTheRecordsInThisForm) {
  main_win& w = startOne();
  QStringList items;
  QTimer::singleShot(0, &w, [&] {
    QTimer::singleShot(200, &w, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* a : menu->actions())
          if (!a->isSeparator()) items << a->text();
        menu->close();
      }
    });
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), w.st_sname->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w.st_sname, &e);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !items.isEmpty(); }, 5000)) << "no menu came up";
  QStringList keys;
  for (const QString& t : items)
    if (t.contains(u'\t')) keys << QKeySequence::fromString(t.section(u'\t', 1), QKeySequence::NativeText).toString();
  EXPECT_FALSE(keys.contains("Ctrl+C")) << items.join('|').toStdString();
  EXPECT_FALSE(keys.contains("Ctrl+V")) << items.join('|').toStdString();
  EXPECT_TRUE(keys.contains("Ctrl+X")) << items.join('|').toStdString();  // the field's own keys stay
}

TEST_F(Fields, LoadingARecordStartsNoEdit) {
  main_win& w = startOne();
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
  EXPECT_FALSE(state().dbChange);
  mainData().Data1.navigate(dao::ActionMoveNext);
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
  EXPECT_FALSE(mainData().Data1.DataChanged());
  EXPECT_TRUE(w.dc_type_3->isChecked());
  EXPECT_EQ(w.dc_type->text(), "3");
}

TEST_F(Fields, FirstChangeStartsTheEdit) {
  main_win& w = startOne();
  w.fz_lname->setText("Neu");
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  EXPECT_TRUE(state().dbChange);
  mainData().Data1.navigate(dao::ActionMoveNext);
  EXPECT_EQ(stored("DC_ADR = 5")["FZ_LNAME"], "Neu");
}

TEST_F(Fields, AddressShowingZeroSelectsItAndStartsNoEdit) {
  main_win& w = startOne();
  w.dc_adr->setText("0");
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
  EXPECT_EQ(w.dc_adr->selectedText(), "0");
  w.dc_adr->setText("8");
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
}

TEST_F(Fields, TypeOptionsSetTheHiddenTypeBox) {
  main_win& w = startOne();
  w.dc_type_2->click();
  EXPECT_EQ(w.dc_type->text(), "2");
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  mainData().Data1.navigate(dao::ActionMoveNext);
  EXPECT_EQ(stored("DC_ADR = 5")["DC_TYPE"].toInt(), 2);
}

TEST_F(Fields, KeyFilters) {
  main_win& w = startOne();
  struct Case {
    QWidget* box;
    QChar key;
    bool passes;
  } cases[] = {{w.dc_adr, '7', true},     {w.dc_adr, 'a', false},     {w.st_group, '1', true},
               {w.st_group, ',', false},  {w.fz_maxspeed, '9', true}, {w.fz_maxspeed, '-', false},
               {w.md_price, ',', true},   {w.md_price, '.', true},    {w.md_price, 'x', false},
               {w.st_sname, 'x', true},   {w.dc_adr, QChar(8), true}};
  for (const auto& c : cases) {
    auto* e = qobject_cast<QLineEdit*>(c.box);
    e->clear();
    typeKey(e, c.key);
    if (c.key != QChar(8)) {
      EXPECT_EQ(e->text() == QString(c.key), c.passes) << e->objectName().toStdString() << " " << c.key.toLatin1();
    }
  }
  EXPECT_EQ(beeps, 0);  // swallowed without a sound
}

TEST_F(Fields, CollectionTakesSixteenCharactersThenBeeps) {
  main_win& w = startOne();
  QLineEdit* e = w.dc_coll->lineEdit();
  e->clear();
  for (QChar c : QString("ABCDEFGHIJKLMNOPQ")) typeKey(e, c);
  EXPECT_EQ(w.dc_coll->currentText(), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(beeps, 1);
  // Backspace still works.
  QKeyEvent bs(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)));
  QApplication::sendEvent(e, &bs);
  EXPECT_EQ(w.dc_coll->currentText(), "ABCDEFGHIJKLMNO");
}

TEST_F(Fields, CollectionAndRemarksRefuseTheExtraCharacterAsItIsTyped) {
  main_win& w = startOne();
  struct Case {
    QWidget* control;
    int limit;
  };
  for (const Case& c : {Case{w.dc_coll, 16}, Case{w.md_info, 240}}) {
    beeps = 0;
    focusOn(c.control);
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_Backspace);
    QString typed;
    for (int i = 0; i < c.limit; ++i) typed += QChar(u'a' + i % 26);
    typeKeys(typed);
    EXPECT_EQ(velkor::textOf(c.control), typed);
    EXPECT_EQ(beeps, 0);
    // The next character is refused with a beep, a line break too; Backspace still works.
    typeKeys(QStringLiteral("Ä"));
    press(Qt::Key_Return);
    EXPECT_EQ(velkor::textOf(c.control), typed) << c.control->objectName().toStdString();
    EXPECT_EQ(beeps, c.control == w.md_info ? 2 : 1);
    press(Qt::Key_Backspace);
    typeKeys("Z");
    EXPECT_EQ(velkor::textOf(c.control), typed.left(c.limit - 1) + "Z");
    // A typed character replaces the selected text.
    press(Qt::Key_A, Qt::ControlModifier);
    typeKeys("Q");
    EXPECT_EQ(velkor::textOf(c.control), "Q");
  }
}

TEST_F(Fields, DecoderBoxesShowTheButtonFaceAndSayWhatTheyHold) {
  main_win& w = startOne();
  w.resize(w.width() + 10, w.height());
  for (auto [box, name] : {std::pair{w.dc_manuf, "Decoderhersteller"}, std::pair{w.dc_decoder, "Decodertyp"}}) {
    EXPECT_EQ(box->accessibleName(), name);
    EXPECT_EQ(box->toolTip(), name);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
    // Drawn in the button face, not in a field's white.
    const QImage shot = box->grab().toImage();
    EXPECT_EQ(shot.pixelColor(shot.width() - 6, shot.height() / 2), box->palette().color(QPalette::Button)) << name;
    EXPECT_NE(box->palette().color(QPalette::Button), w.st_sname->palette().color(QPalette::Base));
  }
}

TEST_F(Fields, PictureAndRemarksGrowWithTheWindow) {
  main_win& w = startOne();
  w.resize(860, 500);
  QCoreApplication::processEvents();
  const QSize pic = w.picContainer->size(), info = w.md_info->size(), name = w.st_sname->size();
  w.resize(1060, 800);
  QCoreApplication::processEvents();
  EXPECT_GT(w.picContainer->height(), pic.height() + 100);
  EXPECT_GT(w.md_info->height(), info.height() + 40);
  EXPECT_GT(w.md_info->width(), info.width() + 100);
  EXPECT_EQ(w.st_sname->height(), name.height());  // one-line boxes keep their height
}

// A drag of the remarks' selected text whose first move already leaves the box: once its button
// is up (the release went to the drag, elsewhere), no further drag begins there. Qt's box starts
// one on its scroll timer, and on X that drag waits for a release that never comes: the program
// takes no input any more.
TEST_F(Fields, NoDragBeginsInTheRemarksOnceItsButtonIsUp) {
  main_win& w = startWith({{{"DC_ADR", 5}, {"ST_SNAME", "ERST"}, {"MD_INFO", "Hallo Welt"}}});
  QWidget* area = w.md_info->viewport();
  int drags = 0;
  struct Count : QObject {
    int* n;
    Count(QObject* parent, int* count) : QObject(parent), n(count) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::ChildAdded) ++*n;
      return false;
    }
  };
  area->installEventFilter(new Count(area, &drags));
  w.md_info->setFocus();
  w.md_info->selectAll();
  QTextCursor second(w.md_info->document());
  second.setPosition(2);
  const QPoint onText = w.md_info->cursorRect(second).center();  // on the selected text
  QTest::mousePress(area, Qt::LeftButton, {}, onText);
  QTest::mouseMove(area, QPoint(onText.x() + 11, -12));  // above the box at once: the drag begins
  ASSERT_EQ(drags, 1) << "the drag did not begin";
  QTest::mouseRelease(w.st_sname, Qt::LeftButton, {}, QPoint(5, 5));  // where the drag dropped it
  bool later = false;
  QTimer::singleShot(500, &w, [&] { later = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 60000));
  EXPECT_EQ(drags, 1) << "a drag began in the remarks with no button held";
}

struct LeaveCase {
  const char* name;
  const char* box;
  const char* text;
  const char* message;  // "" none
};

class LeaveCheck : public Fields, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveCheck, WarnsAndReturnsTheFocus) {
  const LeaveCase& c = GetParam();
  main_win& w = startOne();
  auto* box = w.findChild<QWidget*>(c.box);
  ASSERT_TRUE(box);
  tabTo(box);
  velkor::setTextOf(box, QString::fromUtf8(c.text));
  tabTo(w.md_user_3);
  const bool warns = QString(c.message).size() > 0;
  EXPECT_EQ(answers.texts(), warns ? QStringList{QString::fromUtf8(c.message)} : QStringList());
  EXPECT_EQ(QApplication::focusWidget() == box, warns);
  // The check only warns: the text stays as typed.
  EXPECT_EQ(velkor::textOf(box), QString::fromUtf8(c.text));
}

const QString k241(241, 'x');
INSTANTIATE_TEST_SUITE_P(
    Table, LeaveCheck,
    ::testing::Values(LeaveCase{"lettersInGroup", "st_group", "ab", "Numerische Eingabe erforderlich!"},
                      LeaveCase{"emptyGroup", "st_group", "", ""},
                      LeaveCase{"price", "md_price", "12,50", ""},
                      LeaveCase{"priceLetters", "md_price", "12 Euro", "Numerische Eingabe erforderlich!"},
                      LeaveCase{"address0", "dc_adr", "0", "Erlaubte Werte liegen zwischen 1 und 10239!"},
                      LeaveCase{"address10240", "dc_adr", "10240", "Erlaubte Werte liegen zwischen 1 und 10239!"},
                      LeaveCase{"address40000", "dc_adr", "40000", "Erlaubte Werte liegen zwischen 1 und 10239!"},
                      LeaveCase{"address10239", "dc_adr", "10239", ""},
                      LeaveCase{"remarkTooLong", "md_info",
                                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                                "Maximale Eingabelänge überschritten!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fields, TwoFaultyFieldsDoNotSendTheFocusToAndFro) {
  main_win& w = startOne();
  w.md_price->setText("x");  // faulty, and complains whenever it is left
  tabTo(w.st_group);
  w.st_group->setText("ab");
  tabTo(w.md_price);
  // The message, and a moment for a second one that would come with a focus sent to and fro.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.texts().isEmpty(); }, 5000));
  QTest::qWait(100);
  EXPECT_EQ(QApplication::focusWidget(), w.st_group);
  EXPECT_EQ(answers.texts(), QStringList{"Numerische Eingabe erforderlich!"});
  // Leaving again gives the message again, once.
  tabTo(w.md_price);
  EXPECT_TRUE(QTest::qWaitFor([&] { return answers.texts().size() >= 2; }, 5000));
  QTest::qWait(100);
  EXPECT_EQ(answers.texts().size(), 2);
  EXPECT_EQ(QApplication::focusWidget(), w.st_group);
}

TEST_F(Fields, EmptiedLongNameKeepsOneBlankExceptInFindMode) {
  main_win& w = startOne();
  tabTo(w.fz_lname);
  w.fz_lname->clear();
  tabTo(w.fz_code);
  EXPECT_EQ(w.fz_lname->text(), " ");
  w.butFind_Click();
  tabTo(w.fz_lname);
  tabTo(w.fz_code);
  EXPECT_EQ(w.fz_lname->text(), "");
}

TEST_F(Fields, SaveRefusesWhatWouldBeStoredWrongly) {
  main_win& w = startOne();
  // Letters pasted into a number field (no leave check on the way: the navigator takes no focus).
  w.st_group->setText("1x");
  mainData().Data1.navigate(dao::ActionMoveNext);
  EXPECT_EQ(answers.texts(), QStringList{"Numerische Eingabe erforderlich!"});
  EXPECT_EQ(state().dbValErr, 3);
  EXPECT_EQ(w.Data1->caption(), "Satz  1 von  2");
  EXPECT_EQ(stored("DC_ADR = 5")["ST_GROUP"].toInt(), 3);
  // A remark longer than its field.
  w.st_group->setText("4");
  w.md_info->setPlainText(QString(241, 'y'));
  answers.clear();
  mainData().Data1.navigate(dao::ActionMoveNext);
  EXPECT_EQ(answers.texts(), QStringList{"Maximale Eingabelänge überschritten!"});
  // Put right, everything is saved as typed, the price with its German decimal comma.
  w.md_info->setPlainText(QString(240, 'y'));
  w.md_price->setText("12,50");
  mainData().Data1.navigate(dao::ActionMoveNext);
  const QVariantMap row = stored("DC_ADR = 5");
  EXPECT_EQ(row["ST_GROUP"].toInt(), 4);
  EXPECT_EQ(row["MD_INFO"].toString().size(), 240);
  EXPECT_DOUBLE_EQ(row["MD_PRICE"].toDouble(), 12.5);
  mainData().Data1.navigate(dao::ActionMovePrevious);
  EXPECT_EQ(w.md_price->text(), "12,5");
}

TEST_F(Fields, ComboSavesWhenTheChoiceIsCommitted) {
  main_win& w = startOne();
  QLineEdit* e = w.fz_ftype->lineEdit();
  e->selectAll();
  for (QChar c : QString("Ellok")) typeKey(e, c);
  EXPECT_EQ(w.fz_ftype->currentText(), "Ellok");
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  EXPECT_EQ(stored("DC_ADR = 5")["FZ_FTYPE"], "Dampflok");  // not on every key
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(e, &enter);
  EXPECT_EQ(stored("DC_ADR = 5")["FZ_FTYPE"], "Ellok");
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
  // Picking an entry of the list commits at once.
  w.fz_ftype->addItem("Diesellok");
  w.fz_ftype->setCurrentIndex(w.fz_ftype->findText("Diesellok"));
  emit w.fz_ftype->activated(w.fz_ftype->currentIndex());
  EXPECT_EQ(stored("DC_ADR = 5")["FZ_FTYPE"], "Diesellok");
}

// The lookup combos are made editable without building their drop-down lists; a list built at
// the first opening must be the one an editable combo has (delegate, scroll bar, completion).
TEST_F(Fields, LookupCombosBehaveAsEditableCombos) {
  main_win& w = startOne();
  QComboBox reference;
  reference.setEditable(true);
  QList<QComboBox*> combos{w.md_scale};
  for (const auto& lookup : velkor::lookupCombos(w)) combos << lookup.first;
  for (QComboBox* c : combos) {
    SCOPED_TRACE(c->objectName().toStdString());
    ASSERT_TRUE(c->isEditable());
    EXPECT_EQ(c->focusPolicy(), reference.focusPolicy());
    EXPECT_FALSE(c->lineEdit()->hasFrame());
    EXPECT_EQ(c->lineEdit()->palette(), reference.lineEdit()->palette());
    ASSERT_NE(c->completer(), nullptr);
    EXPECT_EQ(c->completer()->model(), c->model());
    EXPECT_EQ(c->completer()->completionMode(), reference.completer()->completionMode());
    EXPECT_EQ(c->completer()->caseSensitivity(), reference.completer()->caseSensitivity());
    EXPECT_STREQ(c->view()->itemDelegate()->metaObject()->className(),
                 reference.view()->itemDelegate()->metaObject()->className());
    EXPECT_EQ(c->view()->verticalScrollBarPolicy(), reference.view()->verticalScrollBarPolicy());
    EXPECT_EQ(c->sizeHint().height(), reference.sizeHint().height());
  }
  // As typed: the list completes the text, Alt+Down opens it, Escape closes it.
  if (w.fz_ftype->findText("Diesellok") < 0) w.fz_ftype->addItem("Diesellok");
  focusOn(w.fz_ftype);
  w.fz_ftype->lineEdit()->selectAll();
  typeKeys("di");
  EXPECT_EQ(w.fz_ftype->currentText(), "diesellok");
  EXPECT_EQ(w.fz_ftype->lineEdit()->selectedText(), "esellok");
  press(Qt::Key_Down, Qt::AltModifier);
  EXPECT_TRUE(w.fz_ftype->view()->isVisible());
  press(Qt::Key_Escape);
  EXPECT_FALSE(w.fz_ftype->view()->isVisible());
}

TEST_F(Fields, CollectionTypedIntoARecordIsOfferedInTheList) {
  main_win& w = startOne();
  EXPECT_LT(w.dc_coll->findText("Neue Sammlung"), 0);
  w.dc_coll->setEditText("Neue Sammlung");
  emit w.dc_coll->activated(0);
  ASSERT_EQ(stored("DC_ADR = 5")["DC_COLL"], "Neue Sammlung");
  mainData().Data1.navigate(dao::ActionMoveNext);
  EXPECT_GE(w.dc_coll->findText("Neue Sammlung"), 0);
  // Another program's change shows too.
  auto db = dao::Database::open(folder.dbFile());
  db->Execute("UPDATE LOCO_DAT SET DC_COLL = 'Von außen' WHERE DC_ADR = 5");
  db->Close();
  mainData().Data1.navigate(dao::ActionMovePrevious);
  EXPECT_GE(w.dc_coll->findText("Von außen"), 0);
}

TEST_F(Fields, ComboSaveRefusedByTheRecordCheckKeepsTheEdit) {
  main_win& w = startOne();
  w.st_sname->clear();
  w.fz_ftype->setEditText("Ellok");
  emit w.fz_ftype->activated(0);
  EXPECT_EQ(answers.texts(), QStringList{"Kurzbezeichnung muß eingegeben werden"});
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  EXPECT_EQ(data1().value("FZ_FTYPE"), "Ellok");
}

// A menu opened from a combo's field does not leave the field: the record check does not run
// there (its refusal would close the menu as it opens), and the edit waits until the field is left.
TEST_F(Fields, AMenuOpenedFromAComboLeavesItsEditPending) {
  main_win& w = startOne();
  w.st_sname->clear();
  focusOn(w.fz_ftype->lineEdit());
  w.fz_ftype->lineEdit()->selectAll();
  typeKeys("Ellok");
  press(Qt::Key_P, Qt::AltModifier);
  QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
  EXPECT_TRUE(answers.texts().isEmpty());
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditInProgress);
  press(Qt::Key_Escape);
  QTRY_VERIFY(!QApplication::activePopupWidget());
  EXPECT_EQ(w.fz_ftype->currentText(), "Ellok");
  press(Qt::Key_Return);
  EXPECT_EQ(answers.texts(), QStringList{"Kurzbezeichnung muß eingegeben werden"});
}

TEST_F(Fields, ComboInNewRecordModeOnlyFillsTheNewRecord) {
  main_win& w = startOne();
  w.butNew_Click();
  w.fz_ftype->setEditText("Ellok");
  emit w.fz_ftype->activated(0);
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(data1().EditMode(), dao::Recordset::EditAdd);
  w.dc_adr->setText("9");
  w.st_sname->setText("NEU");
  w.butOK_Click();
  EXPECT_EQ(stored("DC_ADR = 9")["FZ_FTYPE"], "Ellok");
}

}  // namespace
