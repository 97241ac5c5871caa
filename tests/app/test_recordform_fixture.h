#pragma once
// The record form started on a database with chosen vehicles; helpers to type, leave fields and
// read back what the database holds.
#include "test_mainwin_fixture.h"

#include "app/main_win_internal.h"

#include <QApplication>
#include <QBuffer>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QVariantMap>

#include "tests/support/KeyInput.h"

// A picture file of one colour, as a user links one ("PNG", "BMP", ...).
inline QByteArray pictureFile(int w, int h, QColor colour, const char* format = "PNG") {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format);
  return bytes;
}

// The windows of type W that are shown, in the order the application lists its windows.
template <class W>
QList<W*> shownWindows() {
  QList<W*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<W*>(w); t && t->isVisible()) out << t;
  return out;
}

// Texts in failure messages as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class RecordForm : public MainWinTest {
 protected:
  // Vehicles as field -> value maps (DC_TYPE 1 unless given).
  main_win& startWith(const QList<QVariantMap>& vehicles) {
    folder.addHelp();
    auto db = dao::Database::open(folder.dbFile());
    for (QVariantMap v : vehicles) {
      if (!v.contains("DC_TYPE")) v["DC_TYPE"] = 1;
      QStringList marks(v.size(), "?");
      db->Execute("INSERT INTO LOCO_DAT (" + v.keys().join(',') + ") VALUES (" + marks.join(',') + ")", v.values());
    }
    db->Close();
    main_win& w = start(folder);
    EXPECT_TRUE(loaded);
    w.show();
    // Start-up ends once the window has painted and the work it leaves for after its first paint
    // (the lookup lists) has run; the window keeps the keyboard.
    struct Painted : QObject {
      bool seen = false;
      bool eventFilter(QObject*, QEvent* e) override {
        seen = seen || e->type() == QEvent::Paint;
        return false;
      }
    } painted;
    w.installEventFilter(&painted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.seen && w.lookupListsFilled(); }, 10000)) << "the start-up did not end";
    w.removeEventFilter(&painted);
    QApplication::setActiveWindow(&w);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == w.windowHandle(); }, 5000));
    answers.clear();
    return w;
  }
  // n vehicles "V1".."Vn" with addresses 1..n in collection "A".
  main_win& startWithNumbered(int n) {
    QList<QVariantMap> v;
    for (int i = 1; i <= n; ++i) v << QVariantMap{{"DC_ADR", i}, {"ST_SNAME", QString("V%1").arg(i)}, {"DC_COLL", "A"}};
    return startWith(v);
  }
  // The stored row of the vehicle with this short name (empty map when there is none).
  QVariantMap stored(const QString& where, const QVariantList& params = {}) {
    auto db = dao::Database::open(folder.dbFile());
    auto rs = db->OpenRecordset("SELECT * FROM LOCO_DAT WHERE " + where, dao::RecordsetType::Snapshot, params);
    QVariantMap m;
    if (rs->hasCurrent())
      for (const auto& f : rs->Fields()) m[f.name] = rs->value(f.name);
    rs->Close();
    db->Close();
    return m;
  }
  qint64 count() { return ProgramFolder::vehicleCount(folder.dbFile()); }
  // A key typed into a control (through its event filter, as the keyboard would).
  static bool typeKey(QWidget* w, QChar c) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    return QApplication::sendEvent(w, &press) && press.isAccepted();
  }
  // Moves the focus from `from` to `to` as the Tab key does, and runs what it starts.
  static void tabTo(QWidget* to) {
    to->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  // The user at the keyboard: a click into a control, then keys to whatever has the focus.
  static void focusOn(QWidget* w) {
    w->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
  }
  // Brings the tab (and inner tab) that holds `w` to the front, as the user would.
  static void showPageOf(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* tabs = qobject_cast<QTabWidget*>(p))
        for (int i = 0; i < tabs->count(); ++i)
          if (tabs->widget(i)->isAncestorOf(w)) tabs->setCurrentIndex(i);
    QCoreApplication::processEvents();
  }
  static void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { keyinput::press(key, mods); }
  static void typeKeys(const QString& text) { keyinput::typeKeys(text); }
  static void leave(QWidget* w) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &out);
    QCoreApplication::processEvents();
  }
  ProgramFolder folder;
};
