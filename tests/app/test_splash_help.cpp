/*
 * Tests the splash window, the about box, the help window and the hand-over of the readme and web
 * page to the desktop, against real Qt widgets. The tests share process-wide state:
 * velkor::state(), the current splash and help windows, and the shell opener, so the fixtures
 * reset or restore what they touch. Windows delete themselves through deferred deletion, which is
 * why tests close a window, flush the DeferredDelete events and only then expect its pointer to be
 * null. Message boxes are caught by msgbox::Recorder, and desktop requests end up in a list
 * instead of starting a program.
 */
#include "app/Help.h"
#include "state/MainState.h"
#include "app/frmAbout.h"
#include "app/frmHelp.h"
#include "app/frmSplash.h"
#include "platform/msgbox.h"
#include "platform/pump.h"
#include "platform/shell.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Closing only schedules the deletion. Deferred deletes normally wait for an event loop, and no
// loop runs between tests, so they are sent here by hand; otherwise the next test could still find
// the old splash.
void closeSplash() {
  if (frmEntry* s = currentSplash()) s->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// TearDown runs before main_ is destroyed, so the splash goes while its main window still exists.
// It also does nothing harmful when a test has already closed the splash.
class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velkor::resetState();
    main_.setGeometry(200, 150, 600, 400);
    main_.show();
  }
  void TearDown() override { closeSplash(); }
  QWidget main_;
};

TEST_F(SplashTest, ShownCentredWithTheTitle) {
  velkor::state().mainCaption = "V.E.l.Kor. V3.50";
  frmEntry* s = showSplash(&main_);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->isVisible());
  EXPECT_EQ(s->lblTitle->text(), "V.E.l.Kor. V3.50");
  EXPECT_EQ(s->Label1->text(), "Programmieren,");
  EXPECT_EQ(s->Label2->text(), "Fahren");
  EXPECT_EQ(s->Label3->text(), "und Schalten");
  EXPECT_FALSE(s->Image1->pixmap().isNull());
  EXPECT_EQ(s->timEntry->interval(), 5000);
  EXPECT_TRUE(s->timEntry->isActive());
  const QRect f = main_.frameGeometry();
  // Each half is an integer division of its own, so the order of operations matters for odd sizes.
  // With a frame at left 200 and 600 wide, a splash 301 wide lands at 200 + 300 - 150 = 350.
  EXPECT_EQ(s->pos(), QPoint(f.left() + f.width() / 2 - s->width() / 2, f.top() + f.height() / 2 - s->height() / 2));
  EXPECT_EQ(showSplash(&main_), s);  // one splash at a time
}

TEST_F(SplashTest, ClosesItselfWhenItsTimerRunsOut) {
  QPointer<frmEntry> s = showSplash(&main_);
  // Changing the interval of a running QTimer restarts it with the new value, so the wait below
  // takes milliseconds.
  s->timEntry->setInterval(20);  // stands in for the five seconds
  // The null test has to come first: the splash may already be deleted when the condition is
  // checked, and the QPointer then reads as null.
  ASSERT_TRUE(pump::waitFor([&] { return !s || !s->isVisible(); }, 5000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(s.isNull());
  EXPECT_EQ(currentSplash(), nullptr);
}

TEST_F(SplashTest, AClickOnTheTitleClosesIt) {
  QPointer<frmEntry> s = showSplash(&main_);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), s->lblTitle->mapToGlobal(QPointF(2, 2)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers the press synchronously, so the splash is already hidden and its timer
  // stopped on return, while the object itself lives until the deferred delete is flushed.
  QApplication::sendEvent(s->lblTitle, &press);
  EXPECT_FALSE(s->isVisible());
  EXPECT_FALSE(s->timEntry->isActive());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(s.isNull());
}

TEST_F(SplashTest, FollowsTheMovedMainWindow) {
  centreSplash(&main_);  // no splash: none is made
  EXPECT_EQ(currentSplash(), nullptr);

  frmEntry* s = showSplash(&main_);
  main_.move(20, 30);
  centreSplash(&main_);
  EXPECT_EQ(s->pos(), centredOn(main_.frameGeometry(), s->size()));
}

TEST_F(SplashTest, DrawsItsFrame) {
  frmEntry* s = showSplash(&main_);
  const QImage img = s->grab().toImage();
  const QColor ink = s->palette().color(QPalette::WindowText);
  EXPECT_EQ(img.pixelColor(0, 0), ink);
  EXPECT_EQ(img.pixelColor(img.width() / 2, 0), ink);
  EXPECT_EQ(img.pixelColor(0, img.height() / 2), ink);
}

// The picture drawn ahead on a thread of its own is the one drawn when it is asked for; it is
// taken once, the next asking draws it again.
TEST_F(SplashTest, PictureDrawnAheadIsTheSame) {
  const QImage drawn = splashPicture().toImage();
  // Two null images would compare equal, so the reference must be a real picture before the
  // comparisons mean anything.
  ASSERT_FALSE(drawn.isNull());
  drawSplashPictureAhead();
  EXPECT_EQ(splashPicture().toImage(), drawn);
  EXPECT_EQ(splashPicture().toImage(), drawn);
}

TEST(About, ShowsTheCaptionAndIsScaled) {
  velkor::resetState();
  velkor::state().mainCaption = "V.E.l.Kor. V3.50";
  velkor::state().resizeFactorX = 1.5;
  QSize natural;
  {
    // The probe is never shown and gives the unscaled size even though the factor is already set:
    // the constructor alone does not scale.
    frmAbout probe;
    natural = probe.size();
  }
  QString title, caption, web;
  QSize shown;
  // ShowAbout blocks in its modal loop, so the checks are queued beforehand and run inside that
  // loop. The values are copied out because the box is out of reach once ShowAbout returns, and
  // the click on OK is what lets it return.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
    ASSERT_TRUE(box);
    title = box->labTitle->text();
    web = box->labWeb->text();
    caption = box->windowTitle();
    shown = box->size();
    box->butOK->click();
  });
  ShowAbout(nullptr);
  EXPECT_EQ(title, "V.E.l.Kor. V3.50");
  EXPECT_EQ(caption, "Info");
  EXPECT_EQ(web, "Webseite: " + webPageAddress());  // the address the web command opens
  // Only the horizontal factor was set, so the height stays natural. A box 301 wide becomes
  // qRound(451.5) = 452.
  EXPECT_EQ(shown.width(), qRound(natural.width() * 1.5));
  EXPECT_EQ(shown.height(), natural.height());
  velkor::resetState();
}

class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velkor::resetState();
    // The opener captures this, so TearDown must put the previous one back before the fixture
    // dies. Reading answer_ at call time lets a test switch the desktop's reply halfway through.
    previous_ = shell::setOpener([this](const QUrl& u) {
      opened_.append(u);
      return answer_;
    });
  }
  void TearDown() override {
    shell::setOpener(previous_);
    velkor::resetState();
  }
  // Creates the missing folders and a one-byte file below the temporary folder, and returns its
  // path. EXPECT is used because ASSERT cannot appear in a function that returns a value.
  QString put(const QString& rel) {
    const QString path = dir_.filePath(rel);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    return path;
  }
  QTemporaryDir dir_;
  QList<QUrl> opened_;
  bool answer_ = true;
  shell::Opener previous_;
};

TEST_F(HelpTest, HelpFileLookup) {
  const QString prog = dir_.path();
  EXPECT_EQ(findHelpFile(prog), "");
  EXPECT_EQ(findHelpFile(QString()), "");
  QDir().mkpath(prog + "/HELP/index.html");  // a folder is no help file
  EXPECT_EQ(findHelpFile(prog), "");
  // The folder must go first, since put() creates a file at the same path.
  QDir().rmdir(prog + "/HELP/index.html");
  const QString sub = put("HELP/index.html");
  EXPECT_EQ(findHelpFile(prog), sub);  // only in the subfolder: found there
  const QString top = put("VELKOR.html");
  EXPECT_EQ(findHelpFile(prog), top);  // the program folder comes first
}

TEST_F(HelpTest, StartUpWithoutHelpSaysSoOnce) {
  msgbox::Recorder rec;
  EXPECT_FALSE(initHelpFile(dir_.path()));
  EXPECT_EQ(velkor::state().helpFile, "");
  ASSERT_EQ(rec.messages().size(), 1);
  EXPECT_EQ(rec.messages()[0].text, "Hilfe-Datei nicht gefunden!");
  EXPECT_EQ(rec.messages()[0].buttons, msgbox::Buttons::OK);
  EXPECT_EQ(rec.messages()[0].icon, msgbox::Icon::None);

  const QString index = put("HELP/index.html");
  rec.clear();
  EXPECT_TRUE(initHelpFile(dir_.path()));
  EXPECT_EQ(velkor::state().helpFile, index);
  EXPECT_TRUE(rec.messages().isEmpty());
}

TEST_F(HelpTest, ContentsAndSearchOpenThePagesInTheHelpWindow) {
  const QString index = put("HELP/index.html");
  // Gives an empty string when no help window is visible, so a hidden window fails the path
  // comparisons.
  auto shown = [] {
    frmHelp* w = frmHelp::current();
    return w && w->isVisible() ? w->txtPage->source().toLocalFile() : QString();
  };
  EXPECT_TRUE(HelpContents(index));
  EXPECT_EQ(shown(), index);
  EXPECT_TRUE(HelpSearch(index));  // no keyword page: the contents page
  EXPECT_EQ(shown(), index);
  QPointer<frmHelp> first = frmHelp::current();
  const QString keywords = put("HELP/stichwort.html");
  EXPECT_TRUE(HelpSearch(index));
  EXPECT_EQ(shown(), keywords);
  EXPECT_EQ(frmHelp::current(), first);  // one help window, brought forward
  EXPECT_TRUE(opened_.isEmpty());        // nothing goes to the desktop

  EXPECT_FALSE(HelpContents(QString()));
  EXPECT_FALSE(HelpSearch(QString()));

  // A page gone since the start is said so.
  msgbox::Recorder rec;
  QFile::remove(index);
  EXPECT_FALSE(HelpContents(index));
  EXPECT_EQ(rec.texts(), QStringList{"Die Hilfe-Datei " + index + " kann nicht angezeigt werden!"});
  first->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(frmHelp::current(), nullptr);
}

// The help pages the program folder ships, in the help window: it opens on the contents, a link
// clicked there opens its page, and the window's own entry points and history work.
TEST_F(HelpTest, TheShippedPagesWithTheirLinks) {
  msgbox::Recorder rec;
  // VELKOR_SOURCE_DIR must name the source tree; if it is unset the path starts at /resources/help
  // and the first ASSERT stops the test.
  const QString help = qEnvironmentVariable("VELKOR_SOURCE_DIR") + "/resources/help";
  const QString index = help + "/index.html";
  ASSERT_TRUE(HelpContents(index)) << rec.texts().join('|').toStdString();
  frmHelp* w = frmHelp::current();
  ASSERT_TRUE(w);
  // The click position and the keyboard focus used below depend on a window that is really laid
  // out and on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_EQ(w->txtPage->source(), QUrl::fromLocalFile(index));
  EXPECT_EQ(w->windowTitle(), "V.E.l.Kor. – Hilfe");
  EXPECT_TRUE(w->txtPage->toPlainText().contains("Erste Schritte"));

  // A click on the link "Das Hauptfenster".
  QTextCursor link = w->txtPage->document()->find("Das Hauptfenster");
  ASSERT_FALSE(link.isNull());
  // Two characters into the match puts the point well inside the link text. setPosition also drops
  // the selection, and cursorRect answers in viewport coordinates, hence the click goes to the
  // viewport.
  link.setPosition(link.selectionStart() + 2);
  const QPoint at = w->txtPage->cursorRect(link).center();
  QTest::mouseClick(w->txtPage->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(w->txtPage->source(), QUrl::fromLocalFile(help + "/hauptfenster.html"));
  EXPECT_TRUE(w->butBack->isEnabled());
  EXPECT_TRUE(w->txtPage->toPlainText().startsWith("Inhalt | Hauptfenster | Datenbank"));  // the page's links apart

  w->butKeywords->click();
  EXPECT_EQ(w->txtPage->source(), QUrl::fromLocalFile(help + "/stichwort.html"));
  // The history at this point is index, hauptfenster, stichwort, so one step back gives
  // hauptfenster.
  w->butBack->click();
  EXPECT_EQ(w->txtPage->source(), QUrl::fromLocalFile(help + "/hauptfenster.html"));
  w->butContents->click();
  EXPECT_EQ(w->txtPage->source(), QUrl::fromLocalFile(index));

  // Ctrl+F, as the keyword page says, searches the page.
  QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
  ASSERT_EQ(QApplication::focusWidget(), w->txtFind);
  QTest::keyClicks(w->txtFind, "Programmordner");
  QTest::keyClick(w->txtFind, Qt::Key_Return);
  EXPECT_EQ(w->txtPage->textCursor().selectedText(), "Programmordner");

  // A link whose page is missing is said so, and the page stays.
  ASSERT_TRUE(rec.texts().isEmpty());
  // The relative address is resolved against the help folder, as the full path in the message
  // shows.
  w->txtPage_AnchorClicked(QUrl("fehlt.html"));
  EXPECT_EQ(rec.texts(), QStringList{"Die Hilfe-Datei " + help + "/fehlt.html kann nicht angezeigt werden!"});
  EXPECT_EQ(w->txtPage->source(), QUrl::fromLocalFile(index));
  w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(HelpTest, ReadMeThroughTheDesktop) {
  msgbox::Recorder rec;
  const QString prog = dir_.path() + "/Mein Programm; $(x)";  // odd characters stay in the path
  EXPECT_FALSE(ShowReadMe(prog));
  ASSERT_EQ(rec.messages().size(), 1);
  EXPECT_EQ(rec.messages()[0].text, "Datei " + prog + "/Readme.txt nicht gefunden!");
  EXPECT_TRUE(opened_.isEmpty());

  const QString readme = put("Mein Programm; $(x)/Readme.txt");
  rec.clear();
  EXPECT_TRUE(ShowReadMe(prog));
  ASSERT_EQ(opened_.size(), 1);
  // Comparing the local path rather than the URL text undoes any percent-encoding of the blank and
  // the other odd characters.
  EXPECT_EQ(opened_[0].toLocalFile(), readme);
  EXPECT_TRUE(rec.messages().isEmpty());

  answer_ = false;  // no program to show it
  EXPECT_FALSE(ShowReadMe(prog));
  // The recorder was cleared and the successful call added nothing, so this one message belongs to
  // the refused opening. Its wording differs from the one for a file that does not exist.
  ASSERT_EQ(rec.messages().size(), 1);
  EXPECT_EQ(rec.messages()[0].text, "Datei " + readme + " kann nicht angezeigt werden!");
}

TEST_F(HelpTest, WebPageThroughTheDesktop) {
  msgbox::Recorder rec;
  EXPECT_TRUE(ShowWebPage());
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0], QUrl(webPageAddress()));
  EXPECT_TRUE(opened_[0].scheme() == "https" || opened_[0].scheme() == "http");
  EXPECT_TRUE(rec.messages().isEmpty());

  // The same address is asked for again, but the opener now reports failure, which must turn into
  // a false result and one message.
  answer_ = false;
  EXPECT_FALSE(ShowWebPage());
  ASSERT_EQ(rec.messages().size(), 1);
  EXPECT_TRUE(rec.messages()[0].text.startsWith("Die Webseite "));
}

}  // namespace
