#include "drawings.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <functional>
#include <map>

namespace drawings {

namespace {

const QColor kFace(212, 208, 200);
const QColor kLight(255, 255, 255);
const QColor kShadow(128, 128, 128);
const QColor kDark(64, 64, 64);
const QColor kInk(32, 32, 48);
const QColor kGreen(0, 160, 0);
const QColor kRed(200, 0, 0);
const QColor kBlue(0, 80, 200);

// A button face with a raised (normal) or sunken (pressed) bevel, like a classic push button.
void bevel(QPainter& p, int size, bool pressed) {
  p.fillRect(0, 0, size, size, kFace);
  const QColor topLeft = pressed ? kDark : kLight;
  const QColor bottomRight = pressed ? kLight : kDark;
  p.setPen(topLeft);
  p.drawLine(0, 0, size - 1, 0);
  p.drawLine(0, 0, 0, size - 1);
  p.setPen(bottomRight);
  p.drawLine(0, size - 1, size - 1, size - 1);
  p.drawLine(size - 1, 0, size - 1, size - 1);
  p.setPen(pressed ? kShadow : kFace);
  p.drawLine(1, 1, size - 2, 1);
  p.drawLine(1, 1, 1, size - 2);
  p.setPen(pressed ? kFace : kShadow);
  p.drawLine(1, size - 2, size - 2, size - 2);
  p.drawLine(size - 2, 1, size - 2, size - 2);
}

QPen pen(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A sheet of paper with a folded corner.
void sheet(QPainter& p) {
  QPolygonF page({{9, 5}, {22, 5}, {27, 10}, {27, 31}, {9, 31}});
  p.setPen(pen(kInk, 1.2));
  p.setBrush(Qt::white);
  p.drawPolygon(page);
  p.drawPolyline(QPolygonF({{22, 5}, {22, 10}, {27, 10}}));
  p.setPen(pen(kShadow, 1));
  for (int y = 14; y <= 26; y += 4) p.drawLine(12, y, 24, y);
}

void drawSearch(QPainter& p) {
  p.setPen(pen(kInk, 3));
  p.setBrush(QColor(200, 230, 255));
  p.drawEllipse(QPointF(15, 15), 8, 8);
  p.setPen(pen(QColor(120, 70, 20), 5));
  p.drawLine(QPointF(21, 21), QPointF(29, 29));
}

void drawNew(QPainter& p) {
  sheet(p);
  p.setPen(pen(kGreen, 3.5));
  p.drawLine(QPointF(24, 18), QPointF(24, 30));
  p.drawLine(QPointF(18, 24), QPointF(30, 24));
}

void drawDelete(QPainter& p) {
  sheet(p);
  p.setPen(pen(kRed, 3.5));
  p.drawLine(QPointF(17, 17), QPointF(30, 30));
  p.drawLine(QPointF(30, 17), QPointF(17, 30));
}

void drawTable(QPainter& p) {
  QRectF r(5, 7, 26, 22);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setBrush(kBlue);
  p.drawRect(QRectF(5, 7, 26, 5));
  p.setPen(pen(kInk, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
  for (double y = 12; y < 29; y += 5.5) p.drawLine(QPointF(5, y), QPointF(31, y));
  p.drawLine(QPointF(14, 7), QPointF(14, 29));
  p.drawLine(QPointF(23, 7), QPointF(23, 29));
}

// A small steam locomotive seen from the side.
void loco(QPainter& p, const QPointF& o, double s) {
  auto P = [&](double x, double y) { return QPointF(o.x() + x * s, o.y() + y * s); };
  p.setPen(pen(kInk, 1));
  p.setBrush(QColor(40, 40, 40));
  p.drawRect(QRectF(P(4, 10), P(20, 18)));   // boiler
  p.drawRect(QRectF(P(19, 5), P(28, 18)));   // cab
  p.drawRect(QRectF(P(6, 5), P(9, 10)));     // chimney
  p.setBrush(QColor(180, 30, 30));
  p.drawRect(QRectF(P(2, 18), P(30, 20)));   // frame
  p.setBrush(QColor(200, 200, 200));
  p.drawRect(QRectF(P(21, 7), P(26, 11)));   // cab window
  p.setBrush(QColor(180, 30, 30));
  for (double x : {8.0, 15.0, 24.0}) p.drawEllipse(P(x, 22), 2.6 * s, 2.6 * s);
}

void drawDrive(QPainter& p) {
  loco(p, QPointF(2, 4), 1.0);
  p.setPen(pen(kDark, 1.5));
  p.drawLine(3, 28, 33, 28);
}

void drawSwitch(QPainter& p) {
  // A turnout: the straight track and the branch leaving it.
  p.setPen(pen(QColor(150, 100, 60), 2));
  for (int x = 6; x <= 30; x += 5) p.drawLine(x, 21, x, 29);
  p.setPen(pen(kDark, 2));
  p.drawLine(3, 23, 33, 23);
  p.drawLine(3, 27, 33, 27);
  p.setPen(pen(kRed, 2));
  p.drawLine(QPointF(10, 23), QPointF(31, 7));
  p.drawLine(QPointF(14, 23), QPointF(33, 10));
  // The switch lamp.
  p.setPen(pen(kInk, 1));
  p.setBrush(QColor(255, 220, 0));
  p.drawEllipse(QPointF(9, 10), 4, 4);
}

// A decoder chip with pins on both long sides.
void chip(QPainter& p, const QRectF& r) {
  p.setPen(pen(QColor(160, 160, 160), 1.2));
  for (double x = r.left() + 3; x < r.right() - 1; x += 4) {
    p.drawLine(QPointF(x, r.top() - 3), QPointF(x, r.top()));
    p.drawLine(QPointF(x, r.bottom()), QPointF(x, r.bottom() + 3));
  }
  p.setPen(pen(kInk, 1));
  p.setBrush(QColor(30, 30, 30));
  p.drawRect(r);
  p.setBrush(QColor(120, 120, 120));
  p.drawEllipse(QPointF(r.left() + 3, r.top() + 3), 1.2, 1.2);
}

void drawProg(QPainter& p) {
  chip(p, QRectF(7, 11, 22, 14));
  p.setPen(pen(QColor(255, 200, 0), 1.5));
  p.drawLine(QPointF(12, 18), QPointF(24, 18));
}

// An arrow from `a` to `b`.
void arrow(QPainter& p, QPointF a, QPointF b, const QColor& c) {
  p.setPen(pen(c, 3));
  p.drawLine(a, b);
  QLineF l(b, a);
  QLineF side1 = l;
  side1.setLength(6);
  side1.setAngle(l.angle() + 35);
  QLineF side2 = l;
  side2.setLength(6);
  side2.setAngle(l.angle() - 35);
  p.setBrush(c);
  p.setPen(pen(c, 1));
  p.drawPolygon(QPolygonF({b, side1.p2(), side2.p2()}));
}

void track(QPainter& p, double y, int rails) {
  p.setPen(pen(QColor(150, 100, 60), 1.5));
  for (int x = 5; x <= 31; x += 4) p.drawLine(x, int(y - 2), x, int(y + 2 + (rails - 1) * 3));
  p.setPen(pen(kDark, 1.2));
  for (int i = 0; i < rails; ++i) p.drawLine(QPointF(3, y - 1 + i * 3), QPointF(33, y - 1 + i * 3));
}

void drawDcRead(QPainter& p) {
  chip(p, QRectF(5, 17, 18, 11));
  arrow(p, QPointF(14, 16), QPointF(28, 4), kGreen);
}

void drawDcProg(QPainter& p) {
  chip(p, QRectF(9, 15, 18, 10));
  arrow(p, QPointF(18, 2), QPointF(18, 11), kBlue);
  track(p, 30, 1);
}

void drawDcProgMain(QPainter& p) {
  chip(p, QRectF(9, 14, 18, 10));
  arrow(p, QPointF(18, 1), QPointF(18, 10), kRed);
  track(p, 28, 2);
}

// Direction arrows of the cab: filled triangle, up or down, green (active) or red.
void drawDirection(QPainter& p, bool up, const QColor& c) {
  QPolygonF tri = up ? QPolygonF({{16, 5}, {28, 25}, {4, 25}}) : QPolygonF({{4, 7}, {28, 7}, {16, 27}});
  p.setPen(pen(c.darker(150), 1.5));
  p.setBrush(c);
  p.drawPolygon(tri);
}

// A lamp: a disc in a grey ring.
void drawLamp(QPainter& p, int size, const QColor& c, bool lit) {
  const QPointF centre(size / 2.0, size / 2.0);
  const double r = size / 2.0 - 3;
  p.setPen(pen(kShadow, 1.5));
  p.setBrush(QColor(170, 170, 170));
  p.drawEllipse(centre, r + 1, r + 1);
  if (lit) {
    QRadialGradient g(centre - QPointF(r / 3, r / 3), r * 1.4);
    g.setColorAt(0, Qt::white);
    g.setColorAt(0.4, c);
    g.setColorAt(1, c.darker(130));
    p.setBrush(g);
  } else {
    p.setBrush(c);
  }
  p.setPen(Qt::NoPen);
  p.drawEllipse(centre, r - 0.5, r - 0.5);
}

// The letter M in strokes (no font needed).
void letterM(QPainter& p, const QColor& c) {
  p.setPen(pen(c, 3));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({{8, 25}, {8, 8}, {16, 19}, {24, 8}, {24, 25}}));
}

void drawManual(QPainter& p, bool on) {
  p.setPen(pen(kInk, 1));
  p.setBrush(on ? QColor(255, 150, 0) : QColor(170, 170, 170));
  p.drawRoundedRect(QRectF(3, 3, 26, 26), 4, 4);
  letterM(p, on ? Qt::white : kDark);
}

void drawGo(QPainter& p) {
  p.setPen(pen(kGreen.darker(150), 1.5));
  p.setBrush(kGreen);
  p.drawEllipse(QPointF(18, 18), 13, 13);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF({{14, 10}, {26, 18}, {14, 26}}));
}

void drawStop(QPainter& p) {
  QPolygonF octagon;
  for (int i = 0; i < 8; ++i) {
    QLineF l(QPointF(18, 18), QPointF(32, 18));
    l.setAngle(22.5 + 45 * i);
    octagon << l.p2();
  }
  p.setPen(pen(Qt::white, 1.5));
  p.setBrush(kRed);
  p.drawPolygon(octagon);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(9, 15.5, 18, 5));
}

struct Picture {
  int size;
  bool buttonFace;  // drawn on a bevelled face that sinks when pressed
  std::function<void(QPainter&)> paint;
};

const std::map<QString, Picture>& pictures() {
  static const std::map<QString, Picture> table = {
      // main window
      {"search", {36, true, drawSearch}},
      {"new", {36, true, drawNew}},
      {"delete", {36, true, drawDelete}},
      {"table", {36, true, drawTable}},
      {"fahr", {36, true, drawDrive}},
      {"schalt", {36, true, drawSwitch}},
      {"prog", {36, true, drawProg}},
      // decoder window
      {"dcread", {36, true, drawDcRead}},
      {"dcprog", {36, true, drawDcProg}},
      {"dcprma", {36, true, drawDcProgMain}},
      // cab: direction, active = green
      {"arrupg", {32, true, [](QPainter& p) { drawDirection(p, true, kGreen); }}},
      {"arrupr", {32, true, [](QPainter& p) { drawDirection(p, true, kRed); }}},
      {"arrdng", {32, true, [](QPainter& p) { drawDirection(p, false, kGreen); }}},
      {"arrdnr", {32, true, [](QPainter& p) { drawDirection(p, false, kRed); }}},
      // cab and panel lamps
      {"lmpon", {16, true, [](QPainter& p) { drawLamp(p, 16, QColor(255, 230, 0), true); }}},
      {"lmpoff", {16, true, [](QPainter& p) { drawLamp(p, 16, QColor(40, 40, 40), false); }}},
      {"lmpred", {16, true, [](QPainter& p) { drawLamp(p, 16, QColor(230, 0, 0), true); }}},
      // switch panel: the unlit lamp shown until the station has told the output's state
      {"lmpdark", {16, true, [](QPainter& p) { drawLamp(p, 16, Qt::black, false); }}},
      // cab: manual mode, stop and release
      {"manon", {32, true, [](QPainter& p) { drawManual(p, true); }}},
      {"manoff", {32, true, [](QPainter& p) { drawManual(p, false); }}},
      {"go", {36, true, drawGo}},
      {"stop", {36, true, drawStop}},
  };
  return table;
}

}  // namespace

QStringList knownNames() {
  QStringList names;
  for (const auto& [name, pic] : pictures()) names << name;
  return names;
}

QImage draw(const QString& base, bool pressed) {
  const auto it = pictures().find(base);
  if (it == pictures().end()) return {};
  const Picture& pic = it->second;
  QImage img(pic.size, pic.size, QImage::Format_RGB32);
  img.fill(kFace);
  QPainter p(&img);
  if (pic.buttonFace) bevel(p, pic.size, pressed);
  p.setRenderHint(QPainter::Antialiasing);
  // The pressed picture moves one pixel right and down, as a sunken button does.
  if (pressed) p.translate(1, 1);
  pic.paint(p);
  p.end();
  return img;
}

}  // namespace drawings
