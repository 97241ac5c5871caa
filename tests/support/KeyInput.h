#pragma once
// The user at the keyboard in a GUI test: keys go to whatever has the focus, as they would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace keyinput {

inline void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* w = QApplication::focusWidget();
  ASSERT_NE(w, nullptr);
  QTest::keyClick(w, Qt::Key(key), mods);
}

// Each character as one key (letters and digits with their key code, others with their text).
inline void typeKeys(const QString& text) {
  for (const QChar c : text) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    const int key = c.isLetterOrNumber() && c.unicode() < 128 ? c.toUpper().unicode() : int(Qt::Key_unknown);
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key(key), QString(c), Qt::NoModifier);
  }
}

}  // namespace keyinput
