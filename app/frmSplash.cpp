#include "app/frmSplash.h"

#include "state/MainState.h"
#include "platform/vb.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <future>

namespace {
QPointer<frmEntry> g_splash;
constexpr int kSplashMs = 5000;
std::future<QImage> g_pictureAhead;  // the picture drawn ahead, until taken
}  // namespace

frmEntry::frmEntry(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setupUi(this);
  setAttribute(Qt::WA_DeleteOnClose);
  // It greets; it does not take the keyboard from the main window.
  setAttribute(Qt::WA_ShowWithoutActivating);
  Image1->setPixmap(splashPicture());
  timEntry = new QTimer(this);
  timEntry->setObjectName("timEntry");
  timEntry->setInterval(kSplashMs);
  connect(timEntry, &QTimer::timeout, this, &frmEntry::timEntry_Timer);
  Form_Load();
}

void frmEntry::Form_Load() { timEntry->start(); }

void frmEntry::Form_Click() {
  timEntry->stop();
  close();
}

void frmEntry::Form_Unload() { timEntry->stop(); }

// A click on the title, the three lines or the picture reaches the window itself: the labels take
// no clicks of their own.
void frmEntry::mousePressEvent(QMouseEvent* e) {
  e->accept();
  Form_Click();
}

void frmEntry::closeEvent(QCloseEvent* e) {
  Form_Unload();
  e->accept();
}

void frmEntry::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  raise();
}

void frmEntry::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  const int inset = vb::TwipsToPixelsX(10);
  p.drawRect(0, 0, width() - inset, height() - vb::TwipsToPixelsY(10));
}

QPoint centredOn(const QRect& frame, const QSize& size) {
  return {frame.left() + frame.width() / 2 - size.width() / 2, frame.top() + frame.height() / 2 - size.height() / 2};
}

frmEntry* showSplash(QWidget* mainWin) {
  if (!g_splash) g_splash = new frmEntry(mainWin);
  g_splash->lblTitle->setText(velkor::state().mainCaption);
  g_splash->adjustSize();
  if (mainWin) g_splash->move(centredOn(mainWin->frameGeometry(), g_splash->size()));
  g_splash->show();
  return g_splash;
}

frmEntry* currentSplash() { return g_splash; }

void centreSplash(QWidget* mainWin) {
  if (!g_splash || !g_splash->isVisible() || !mainWin) return;
  g_splash->move(centredOn(mainWin->frameGeometry(), g_splash->size()));
  g_splash->raise();
}

namespace {
// Shapes only: an image can be drawn on any thread.
QImage drawSplashPicture() {
  QImage pix(200, 130, QImage::Format_RGB32);
  pix.fill(QColor(214, 232, 248));
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  // landscape
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(120, 170, 90));
  QPainterPath hills;
  hills.moveTo(0, 95);
  hills.cubicTo(40, 70, 80, 85, 120, 78);
  hills.cubicTo(150, 72, 180, 80, 200, 74);
  hills.lineTo(200, 130);
  hills.lineTo(0, 130);
  p.drawPath(hills);
  // track: sleepers and two rails
  p.setBrush(QColor(130, 90, 50));
  for (int x = 4; x < 200; x += 12) p.drawRect(x, 110, 6, 8);
  p.setPen(QPen(QColor(70, 70, 70), 2));
  p.drawLine(0, 111, 200, 111);
  p.drawLine(0, 116, 200, 116);
  // locomotive
  p.setPen(QPen(QColor(20, 20, 20), 1));
  p.setBrush(QColor(35, 35, 40));
  p.drawRoundedRect(QRectF(38, 62, 86, 30), 6, 6);   // boiler
  p.drawRect(QRectF(118, 44, 34, 48));                // cab
  p.drawRect(QRectF(50, 44, 12, 18));                 // chimney
  p.drawRect(QRectF(112, 40, 46, 6));                 // cab roof
  p.setBrush(QColor(250, 230, 150));
  p.drawRect(QRectF(126, 52, 18, 14));                // cab window
  p.setBrush(QColor(170, 30, 30));
  p.drawRect(QRectF(30, 92, 128, 6));                 // frame
  p.drawEllipse(QPointF(60, 102), 9, 9);
  p.drawEllipse(QPointF(84, 102), 9, 9);
  p.drawEllipse(QPointF(108, 102), 9, 9);
  p.drawEllipse(QPointF(140, 104), 6, 6);
  p.setPen(QPen(QColor(200, 200, 200), 3));
  p.drawLine(QPointF(60, 102), QPointF(108, 102));    // coupling rod
  // steam
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 200));
  p.drawEllipse(QPointF(58, 34), 9, 7);
  p.drawEllipse(QPointF(72, 24), 12, 9);
  p.drawEllipse(QPointF(92, 16), 15, 10);
  p.end();
  return pix;
}
}  // namespace

void drawSplashPictureAhead() {
  if (!g_pictureAhead.valid()) g_pictureAhead = std::async(std::launch::async, drawSplashPicture);
}

QPixmap splashPicture() {
  return QPixmap::fromImage(g_pictureAhead.valid() ? g_pictureAhead.get() : drawSplashPicture());
}
