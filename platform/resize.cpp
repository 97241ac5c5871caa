#include "platform/resize.h"

#include "state/MainState.h"
#include "platform/ini.h"
#include "platform/vb.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace resize {

namespace {

const char* const kAutoResizeProperty = "velkorAutoResizeControls";
const char* const kDesignSizeProperty = "velkorDesignSize";
const char* const kLayoutSection = "Layout";

double axisFactor(int window, int design, int designScreen, int currentScreen) {
  if (window <= 0 || design <= 0 || designScreen <= 0 || currentScreen <= 0) return 1.0;
  return static_cast<double>(window) / design * designScreen / currentScreen;
}

// A window that has never been given a size takes the one its layout asks for, so that scaling
// starts from the size it would be shown with.
void settleSize(QWidget* w) {
  if (!w->testAttribute(Qt::WA_Resized)) w->adjustSize();
}

QString layoutFile(const QString& iniFile) { return iniFile.isEmpty() ? modInclude::iniFile : iniFile; }

}  // namespace

Factors startFactors(QSize window, QSize design, QSize designScreen, QSize currentScreen) {
  return {axisFactor(window.width(), design.width(), designScreen.width(), currentScreen.width()),
          axisFactor(window.height(), design.height(), designScreen.height(), currentScreen.height())};
}

void initMainWindow(QWidget* mainWin, QSize designSize) {
  auto& st = velkor::state();
  settleSize(mainWin);
  const QSize now = mainWin->size();
  st.lastX = vb::PixelsToTwipsX(now.width());
  st.lastY = vb::PixelsToTwipsY(now.height());
  if (st.allowResize == 0) {
    st.resizeFactorX = st.resizeFactorY = 1.0;
    mainWin->setFixedSize(now.expandedTo(mainWin->minimumSizeHint()));
    mainWin->setProperty(kAutoResizeProperty, false);
    return;
  }
  if (!designSize.isValid() || designSize.isEmpty()) designSize = now;
  // Qt's pixels are already independent of the screen: design-time screen = current screen.
  const Factors f = startFactors(now, designSize, QSize(1, 1), QSize(1, 1));
  st.resizeFactorX = f.x;
  st.resizeFactorY = f.y;
}

void mainWindowResized(QSize newSize) {
  if (newSize.width() <= 0 || newSize.height() <= 0) return;
  auto& st = velkor::state();
  const double cx = vb::PixelsToTwipsX(newSize.width());
  const double cy = vb::PixelsToTwipsY(newSize.height());
  if (st.lastX > 0) st.resizeFactorX = st.resizeFactorX * cx / st.lastX;
  st.lastX = cx;
  if (st.lastY > 0) st.resizeFactorY = st.resizeFactorY * cy / st.lastY;
  st.lastY = cy;
}

namespace {
// Pixels of the screen kept for a window's frame (the title bar takes about three times this).
constexpr int kFrameRoom = 16;
}  // namespace

void ResizeWindow(QWidget* form) {
  if (!form) return;
  const auto& st = velkor::state();
  settleSize(form);
  form->setProperty(kDesignSizeProperty, form->size());  // what the window's resize control scales from
  if (st.resizeFactorX != 1.0 || st.resizeFactorY != 1.0) {
    // Single precision: the saved window layouts were computed so, and a size one pixel off
    // would move every control laid out from it.
    const float w = static_cast<float>(form->width()) * static_cast<float>(st.resizeFactorX);
    const float h = static_cast<float>(form->height()) * static_cast<float>(st.resizeFactorY);
    QSize size(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
    // Scaled beyond the screen (a main window stretched to the full height), a dialog would hide
    // its buttons below the screen's edge: it keeps room for its frame on the screen.
    const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      const QSize room = screen->availableGeometry().size() - QSize(kFrameRoom, kFrameRoom * 3);
      size = size.boundedTo(room.expandedTo(form->minimumSizeHint()));
    }
    form->resize(size);
  }
  if (st.allowResize == 0) {
    // Without automatic adaptation the controls stay where the window's design puts them, so the
    // window keeps the size it is shown with rather than stretching them.
    form->setProperty(kAutoResizeProperty, false);
    form->setFixedSize(form->size().expandedTo(form->minimumSizeHint()));
  }
}

bool autoResizeControls(const QWidget* form) {
  const QVariant v = form->property(kAutoResizeProperty);
  return !v.isValid() || v.toBool();
}

Factors totalScale() {
  const auto& st = velkor::state();
  return {st.resizeFactorX, st.resizeFactorY};
}

ActiveResize::ActiveResize(QWidget* form) : QObject(form), form_(form) { form->installEventFilter(this); }

bool ActiveResize::eventFilter(QObject* watched, QEvent* e) {
  if (watched == form_ && e->type() == QEvent::Resize && autoResizeControls(form_)) {
    if (design_.isEmpty()) capture();
    apply();
  }
  return QObject::eventFilter(watched, e);
}

void ActiveResize::capture() {
  QLayout* layout = form_->layout();
  // The size before ResizeWindow scaled the window; a window shown without it has its design size now.
  const QVariant designed = form_->property(kDesignSizeProperty);
  design_ = designed.isValid() ? designed.toSize() : form_->size();
  if (design_.isEmpty()) return;
  designFont_ = form_->font();
  if (layout) {
    // The design places: where the layout puts each control at the design size. From now on the
    // places only scale, so the layout steps back.
    layout->activate();
    layout->setGeometry(QRect(QPoint(0, 0), design_));
    layout->setEnabled(false);
  }
  for (QWidget* w : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w->isWindow()) continue;
    places_.push_back({w, w->geometry()});
    // A limit of the design would stop a control from growing with the window.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void ActiveResize::apply() {
  if (design_.isEmpty()) return;
  const double fx = double(form_->width()) / design_.width();
  const double fy = double(form_->height()) / design_.height();
  for (const Place& p : places_) {
    if (!p.widget) continue;
    const QRect& r = p.rect;
    const int left = int(std::lround(r.x() * fx)), top = int(std::lround(r.y() * fy));
    p.widget->setGeometry(left, top, int(std::lround((r.x() + r.width()) * fx)) - left,
                          int(std::lround((r.y() + r.height()) * fy)) - top);
  }
  QFont f = designFont_;
  if (designFont_.pointSizeF() > 0) f.setPointSizeF(designFont_.pointSizeF() * std::min(fx, fy));
  else f.setPixelSize(std::max(1, int(std::lround(designFont_.pixelSize() * std::min(fx, fy)))));
  form_->setFont(f);
}

QString formatLayout(const Layout& l) {
  return QStringLiteral("%1,%2,%3,%4,%5").arg(l.left).arg(l.top).arg(l.width).arg(l.height).arg(l.maximized ? 1 : 0);
}

bool parseLayout(const QString& text, Layout& out) {
  const QStringList parts = text.split(',');
  if (parts.size() != 5) return false;
  int v[5];
  for (int i = 0; i < 5; ++i) {
    bool ok = false;
    v[i] = parts[i].trimmed().toInt(&ok);
    if (!ok) return false;
  }
  if (v[2] <= 0 || v[3] <= 0 || (v[4] != 0 && v[4] != 1)) return false;
  out = {v[0], v[1], v[2], v[3], v[4] == 1};
  return true;
}

bool saveLayout(const QWidget* w, const QString& name, const QString& iniFile) {
  if (!w || name.isEmpty()) return false;
  Layout l;
  l.maximized = w->isMaximized();
  // A maximized window keeps the place and size it goes back to. The place is that of the
  // window's inside, without the frame: the frame is not known before the window manager has
  // shown the window again, so a frame position would move it by the title bar at every start.
  const QRect normal = l.maximized ? w->normalGeometry() : w->geometry();
  l.left = normal.left();
  l.top = normal.top();
  l.width = normal.width();
  l.height = normal.height();
  if (l.width <= 0 || l.height <= 0) return false;
  return ini::writeString(layoutFile(iniFile), kLayoutSection, name, formatLayout(l));
}

bool restoreLayout(QWidget* w, const QString& name, const QString& iniFile) {
  if (!w || name.isEmpty()) return false;
  Layout l;
  if (!parseLayout(ini::getString(layoutFile(iniFile), kLayoutSection, name, QString()), l)) return false;

  QSize size(l.width, l.height);
  QSize largest;
  bool placeShown = false;
  const QRect inside(QPoint(l.left, l.top), size);
  for (const QScreen* s : QGuiApplication::screens()) {
    const QRect avail = s->availableGeometry();
    largest = largest.expandedTo(avail.size());
    // The title bar's corner (just above the inside) must lie on a screen, or the user could not
    // reach the window.
    if (avail.intersects(QRect(inside.topLeft() - QPoint(0, 30), QSize(std::min(size.width(), 100), 60))))
      placeShown = true;
  }
  if (largest.isValid() && !largest.isEmpty()) size = size.boundedTo(largest);

  if (l.maximized) w->setWindowState(w->windowState() & ~Qt::WindowMaximized);
  if (placeShown) w->setGeometry(QRect(QPoint(l.left, l.top), size));
  else w->resize(size);
  if (l.maximized) w->setWindowState(w->windowState() | Qt::WindowMaximized);
  return true;
}

}  // namespace resize
