// The program as VELKORV3 runs it, in the program folder given as the argument, with a scripted
// user: once the first record shows, a letter is typed at the end of its short name and the next
// record is asked for, which saves the record. Each message box is answered with its default
// button, its text printed as a line "box: <text>"; then the program ends normally.
#include "app/ProgramMain.h"
#include "app/main_win.h"
#include "platform/msgbox.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
    return 2;
  }
  velkor::ProgramStart start;
  start.programFolder = QString::fromLocal8Bit(argv[1]);
  start.onFirstRecordShown = [](main_win& w) {
    msgbox::setResponder([](const msgbox::Message& m) {
      std::printf("box: %s\n", qPrintable(QString(m.text).replace(u'\r', u' ')));
      std::fflush(stdout);
      return msgbox::defaultAnswer(m.buttons);
    });
    w.st_sname->setFocus();
    QTest::keyClick(w.st_sname, Qt::Key_End);
    QTest::keyClicks(w.st_sname, "X");
    w.Data1->btnNext()->click();
    std::printf("record: %s\n", qPrintable(w.st_sname->text()));
    std::fflush(stdout);
    QCoreApplication::exit(0);
  };
  return velkor::runVelkor(argc, argv, std::move(start));
}
