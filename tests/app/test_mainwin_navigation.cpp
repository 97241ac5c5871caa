// Moving through the record form: every field of each record is shown, whatever the record
// before it showed (full, Null or empty fields), forward and back.
#include "test_recordform_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

using velkor::mainData;
using velkor::state;

namespace {

// BMP, so that two pictures of one size are of one length too.
QByteArray bmp(int w, int h, QColor colour) { return pictureFile(w, h, colour, "BMP"); }

QByteArray cvBytes(char fill, int size = 1025) { return QByteArray(size, fill); }


// One vehicle: what is stored, and what the form must show (object name -> text).
struct Vehicle {
  QVariantMap stored;
  QMap<QString, QString> shown;
  bool picture = false;
  int type = 0;  // the option button checked, 0 none
};

// Four vehicles in collection "A", in this order: full, Null, empty texts, full again with some
// texts equal to the first and some different.
QList<Vehicle> fleet() {
  Vehicle full{{{"DC_ADR", 1},           {"DC_COLL", "A"},          {"ST_SNAME", "VOLL"},      {"ST_GROUP", 4},
                {"DC_TYPE", 2},          {"FZ_LNAME", "Lange Lok"}, {"FZ_FTYPE", "Ellok"},     {"FZ_CODE", "E94"},
                {"FZ_OPCODE", "194 158"}, {"FZ_MAXSPEED", 90},      {"FZ_LINE", "DB"},         {"FZ_ERA", "III"},
                {"MD_MANUF", "Märklin"}, {"MD_CATNO", "3022"},      {"MD_SCALE", "1:87"},      {"MD_PRICE", 149.5},
                {"MD_MOTOR", "Glocke"},  {"MD_INFO", "Zeile 1\nZeile 2"}, {"MD_USER_1", "u1"}, {"MD_USER_2", "u2"},
                {"MD_USER_3", "u3"},     {"MD_PIC", bmp(40, 20, Qt::red)}, {"DC_MANUF", 145},  {"DC_DECODER", "MX620"},
                {"DC_DEC_VER", "Set 2"}, {"DC_CV", cvBytes(3)},     {"DC_CV_ST", cvBytes(0x31)}, {"DC_CV_4", cvBytes(7, 256)},
                {"DC_CV_NAME", "Set 1"}, {"DC_CV_NAME_1", "Set 2"}},
               {{"dc_adr", "1"},         {"dc_coll", "A"},          {"st_sname", "VOLL"},      {"st_group", "4"},
                {"dc_type", "2"},        {"fz_lname", "Lange Lok"}, {"fz_ftype", "Ellok"},     {"fz_code", "E94"},
                {"fz_opcode", "194 158"}, {"fz_maxspeed", "90"},    {"fz_line", "DB"},         {"fz_era", "III"},
                {"md_manuf", "Märklin"}, {"md_catno", "3022"},      {"md_scale", "1:87"},      {"md_price", "149,5"},
                {"md_motor", "Glocke"},  {"md_info", "Zeile 1\nZeile 2"}, {"md_user_1", "u1"}, {"md_user_2", "u2"},
                {"md_user_3", "u3"},     {"dc_manuf", "Zimo"},      {"dc_decoder", "MX620"},   {"dc_recno", "1"}},
               true,
               2};
  Vehicle nulls{{{"DC_ADR", 2}, {"DC_COLL", "A"}, {"DC_TYPE", QVariant()}}, {{"dc_adr", "2"}, {"dc_recno", "2"}}};
  Vehicle empty{{{"DC_ADR", 3}, {"DC_COLL", "A"}, {"DC_TYPE", 3}},
                {{"dc_adr", "3"}, {"dc_coll", "A"}, {"dc_type", "3"}, {"dc_recno", "3"}},
                false,
                3};
  for (const char* f : {"ST_SNAME", "FZ_LNAME", "FZ_FTYPE", "FZ_CODE", "FZ_OPCODE", "FZ_LINE", "FZ_ERA", "MD_MANUF",
                        "MD_CATNO", "MD_SCALE", "MD_MOTOR", "MD_INFO", "MD_USER_1", "MD_USER_2", "MD_USER_3",
                        "DC_DECODER", "DC_DEC_VER", "DC_CV_NAME"})
    empty.stored[f] = QString("");
  empty.stored["DC_CV"] = QByteArray("");
  Vehicle again = full;
  again.stored["DC_ADR"] = 4;
  again.stored["ST_SNAME"] = "WIEDER";
  again.stored["FZ_LNAME"] = "Andere Lok";
  again.stored["MD_PRICE"] = 12;
  again.stored["MD_PIC"] = bmp(40, 20, Qt::blue);  // as large as the first: only its pixels differ
  again.stored["DC_MANUF"] = 99;
  again.stored["DC_TYPE"] = 1;
  again.stored["DC_CV"] = cvBytes(9);
  again.shown["dc_adr"] = "4";
  again.shown["st_sname"] = "WIEDER";
  again.shown["fz_lname"] = "Andere Lok";
  again.shown["md_price"] = "12";
  again.shown["dc_manuf"] = "Lenz";
  again.shown["dc_type"] = "1";
  again.shown["dc_recno"] = "4";
  again.type = 1;
  nulls.shown["dc_coll"] = "A";
  return {full, nulls, empty, again};
}

QByteArray padded(const QVariant& v) {
  QByteArray b = v.isValid() ? v.toByteArray() : QByteArray();
  if (b.size() < 1025) b.append(QByteArray(1025 - b.size(), 0));
  return b;
}

class Navigation : public RecordForm {
 protected:
  void expectShows(main_win& w, const Vehicle& v, const QString& step) {
    SCOPED_TRACE(step.toStdString());
    const QStringList boxes = {"dc_adr",    "dc_coll",   "st_sname",  "st_group",  "dc_type",   "fz_lname",
                               "fz_ftype",  "fz_code",   "fz_opcode", "fz_maxspeed", "fz_line", "fz_era",
                               "md_manuf",  "md_catno",  "md_scale",  "md_price",  "md_motor",  "md_info",
                               "md_user_1", "md_user_2", "md_user_3", "dc_manuf",  "dc_decoder", "dc_recno"};
    for (const QString& name : boxes) {
      auto* box = w.findChild<QWidget*>(name);
      ASSERT_TRUE(box) << name.toStdString();
      EXPECT_EQ(velkor::textOf(box), v.shown.value(name)) << name.toStdString();
      // A long text shows from its start, as after loading a record into a fresh box.
      auto* e = qobject_cast<QLineEdit*>(box);
      if (e && name != "dc_manuf") {
        EXPECT_EQ(e->cursorPosition(), 0) << name.toStdString();
      }
    }
    EXPECT_EQ(w.md_info->textCursor().position(), 0);
    EXPECT_EQ(w.dc_type_1->isChecked(), v.type == 1);
    EXPECT_EQ(w.dc_type_2->isChecked(), v.type == 2);
    EXPECT_EQ(w.dc_type_3->isChecked(), v.type == 3);
    EXPECT_EQ(w.pictureData(), v.stored.value("MD_PIC").toByteArray());
    EXPECT_EQ(w.md_pic->isHidden(), !v.picture);
    if (v.picture) {
      // The picture fills its place at the size shown, in the picture's proportions.
      const QImage stored = QImage::fromData(v.stored.value("MD_PIC").toByteArray());
      const QSize shown = w.md_pic->pixmap().deviceIndependentSize().toSize();
      EXPECT_EQ(shown, w.md_pic->size());
      EXPECT_NEAR(double(shown.width()) / shown.height(), double(stored.width()) / stored.height(), 0.1);
      EXPECT_EQ(w.md_pic->pixmap().toImage().pixelColor(shown.width() / 2, shown.height() / 2),
                stored.pixelColor(stored.width() / 2, stored.height() / 2));
    }
    auto& s = state();
    const char* cv[] = {"DC_CV", "DC_CV_1", "DC_CV_2", "DC_CV_3", "DC_CV_4"};
    const char* st[] = {"DC_CV_ST", "DC_CV_1_ST", "DC_CV_2_ST", "DC_CV_3_ST", "DC_CV_4_ST"};
    const char* names[] = {"DC_CV_NAME", "DC_CV_NAME_1", "DC_CV_NAME_2", "DC_CV_NAME_3", "DC_CV_NAME_4"};
    for (int set = 0; set < 5; ++set) {
      EXPECT_EQ(s.cvValues(set), padded(v.stored.value(cv[set]))) << set;
      EXPECT_EQ(s.cvStates(set), padded(v.stored.value(st[set]))) << set;
      EXPECT_EQ(s.cvSetName(set), v.stored.value(names[set]).toString()) << set;
    }
    EXPECT_EQ(s.dcManuf, v.stored.value("DC_MANUF").toInt());
    EXPECT_EQ(s.dcDecoder, v.stored.value("DC_DECODER").toString());
    EXPECT_EQ(s.dcDecVer, v.stored.value("DC_DEC_VER").toString());
    EXPECT_EQ(data1().EditMode(), dao::Recordset::EditNone);
  }
};

TEST_F(Navigation, EveryFieldOfEachRecordForwardAndBack) {
  const QList<Vehicle> vehicles = fleet();
  QList<QVariantMap> rows;
  for (const Vehicle& v : vehicles) rows << v.stored;
  main_win& w = startWith(rows);
  expectShows(w, vehicles[0], "first");
  struct Step {
    dao::DataAction action;
    int expected;
  };
  const Step steps[] = {{dao::ActionMoveNext, 1}, {dao::ActionMoveNext, 2},     {dao::ActionMoveNext, 3},
                        {dao::ActionMovePrevious, 2}, {dao::ActionMovePrevious, 1}, {dao::ActionMovePrevious, 0},
                        {dao::ActionMoveLast, 3}, {dao::ActionMoveFirst, 0},    {dao::ActionMoveLast, 3}};
  int n = 0;
  for (const Step& s : steps) {
    mainData().Data1.navigate(s.action);
    QCoreApplication::processEvents();
    expectShows(w, vehicles[s.expected], QString("step %1 to vehicle %2").arg(++n).arg(s.expected + 1));
  }
  EXPECT_TRUE(answers.texts().isEmpty());
}

TEST_F(Navigation, BoxesTypedInShowTheNextRecordFromTheStart) {
  // The same texts in two records: boxes that showed them already, but were typed in, still
  // show the next record's text as a freshly loaded box does (from its start, nothing to undo).
  const QList<Vehicle> vehicles = fleet();
  Vehicle second = vehicles[3];
  second.shown["dc_recno"] = "2";
  main_win& w = startWith({vehicles[0].stored, second.stored});
  focusOn(w.fz_code);
  press(Qt::Key_End);
  typeKeys("X");
  press(Qt::Key_Backspace);  // back to the stored text, the cursor at its end
  w.md_catno->setCursorPosition(2);
  focusOn(w.md_user_1);
  press(Qt::Key_End);
  typeKeys("a");
  mainData().Data1.navigate(dao::ActionMoveNext);
  QCoreApplication::processEvents();
  expectShows(w, second, "after typing");
  EXPECT_FALSE(w.fz_code->isUndoAvailable());
  EXPECT_EQ(stored("DC_ADR = 1")["MD_USER_1"].toString(), "u1a");
  mainData().Data1.navigate(dao::ActionMovePrevious);
  Vehicle saved = vehicles[0];
  saved.stored["MD_USER_1"] = "u1a";
  saved.shown["md_user_1"] = "u1a";
  expectShows(w, saved, "back");
}

// Holds a navigator button down until it lets go by itself (or 5 s pass).
bool holdUntilReleased(QToolButton* b) {
  const QPoint centre = b->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, centre, b->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(b, &press);
  QElapsedTimer t;
  t.start();
  while (b->isDown() && t.elapsed() < 5000) {
    QEventLoop wait;
    QTimer::singleShot(10, &wait, &QEventLoop::quit);
    wait.exec();
  }
  const bool released = !b->isDown();
  QMouseEvent release(QEvent::MouseButtonRelease, centre, b->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(b, &release);
  return released;
}

TEST_F(Navigation, HeldNextRunsThroughAndStopsAtTheEndOrARefusedSave) {
  main_win& w = startWithNumbered(6);
  ASSERT_TRUE(holdUntilReleased(w.Data1->btnNext()));
  EXPECT_EQ(w.Data1->caption(), recordCaption(5, 6));
  EXPECT_EQ(w.st_sname->text(), "V6");
  EXPECT_TRUE(answers.texts().isEmpty());
  // A record the check refuses to save: one message, and the button lets go.
  mainData().Data1.navigate(dao::ActionMoveFirst);
  w.st_sname->setText("");
  answers.clear();
  ASSERT_TRUE(holdUntilReleased(w.Data1->btnNext()));
  EXPECT_EQ(answers.texts().size(), 1);
  EXPECT_EQ(w.Data1->caption(), recordCaption(0, 6));
}

}  // namespace
