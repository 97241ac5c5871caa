#include "decoder/dlgBit.h"

#include "decoder/DialogScale.h"
#include "widgets/DialogButtons.h"
#include "platform/msgbox.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <climits>

namespace bits = velkor::dec::bits;
using velkor::dec::placeTwips;

dlgBit::dlgBit(QWidget* parent) : QDialog(parent) {
  setObjectName("dlgBit");
  setWindowTitle("Detaileingabe CV");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  std::tie(butOK, butCancel) = velkor::okCancelButtons(this, "butOK", "butCancel");
  connect(butOK, &QPushButton::clicked, this, [this] { butOK_Click(); });
  connect(butCancel, &QPushButton::clicked, this, [this] { butCancel_Click(); });
}

namespace {

// A caption that is wider than the room its control gives it is cut with an ellipsis and shown
// whole as the control's tool tip (and given whole to screen readers).
template <class Setter>
void fitCaption(QWidget* w, const QString& caption, int room, Setter set) {
  const QFontMetrics fm(w->font());
  if (fm.horizontalAdvance(caption) <= room) {
    set(caption);
    return;
  }
  set(fm.elidedText(caption, Qt::ElideRight, std::max(room, 0)));
  w->setToolTip(caption);
  w->setAccessibleName(caption);
}

// The room a control leaves its caption, in pixels.
int captionRoom(QWidget* w) {
  QStyle* st = w->style();
  if (qobject_cast<QRadioButton*>(w))
    return w->width() - st->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) -
           st->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w) - 2;
  if (qobject_cast<QGroupBox*>(w)) return w->width() - 2 * QFontMetrics(w->font()).averageCharWidth() - 8;
  return w->width();
}

// The height a dialog may take on the screen it comes up on, its frame and title bar left aside.
int screenRoom(const QWidget* dialog, const velkor::dec::DialogScale& s) {
  const QWidget* anchor = dialog->parentWidget() ? dialog->parentWidget() : dialog;
  const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
  if (!screen) return INT_MAX;
  return screen->availableGeometry().height() -
         velkor::dec::sizeTwips(velkor::dec::kFrameWidth, velkor::dec::kFrameHeight, s).height();
}

}  // namespace

void dlgBit::Form_Load() {
  const velkor::dec::DialogScale s = velkor::dec::dialogScale();
  elements_ = bits::parse(param);
  const bits::Layout l = bits::layout(elements_, vl);
  // The groups and fields lie on a page that scrolls when the dialog would not fit the screen;
  // OK and "Abbruch" stay below it.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("bitScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  page_ = new QWidget;
  page_->setObjectName(QStringLiteral("bitPage"));
  scroll_->setWidget(page_);  // in the dialog before its controls come, for their tab order
  QGroupBox* frame = nullptr;
  QWidget* lastEntry = nullptr;
  for (const bits::Placed& p : l.items) {
    QWidget* w = nullptr;
    switch (p.what) {
      case bits::Placed::Frame:
        frame = new QGroupBox(page_);
        frame->setObjectName(QStringLiteral("bitFrm(%1)").arg(bitFrm.size()));
        bitFrm.push_back(frame);
        w = frame;
        break;
      case bits::Placed::Option: {
        auto* o = new QRadioButton(frame);
        o->setObjectName(QStringLiteral("bitOpt(%1)").arg(bitOpt.size()));
        o->setChecked(p.checked);
        bitOpt.push_back(o);
        w = o;
        break;
      }
      case bits::Placed::Label: {
        auto* lab = new QLabel(page_);
        lab->setObjectName(QStringLiteral("bitLab(%1)").arg(bitLab.size()));
        bitLab.push_back(lab);
        w = lab;
        break;
      }
      case bits::Placed::Text: {
        auto* t = new QLineEdit(p.text, page_);
        t->setObjectName(QStringLiteral("bitTxt(%1)").arg(bitTxt.size()));
        bitLab.back()->setBuddy(t);
        bitTxt.push_back(t);
        w = t;
        break;
      }
    }
    placeTwips(w, p.box.left, p.box.top, p.box.width, p.box.height, s);
    if (auto* g = qobject_cast<QGroupBox*>(w))
      fitCaption(g, p.text, captionRoom(g), [g](const QString& t) { g->setTitle(t); });
    else if (auto* o = qobject_cast<QRadioButton*>(w))
      fitCaption(o, p.text, captionRoom(o), [o](const QString& t) { o->setText(t); });
    else if (auto* lab = qobject_cast<QLabel*>(w))
      fitCaption(lab, p.text, captionRoom(lab), [lab](const QString& t) { lab->setText(t); });
    w->show();
    // Tab order: the entries in the order they were made.
    if (p.what == bits::Placed::Option || p.what == bits::Placed::Text) {
      if (lastEntry) setTabOrder(lastEntry, w);
      lastEntry = w;
    }
  }
  if (lastEntry) {
    setTabOrder(lastEntry, butOK);
    setTabOrder(butOK, butCancel);
  }
  using velkor::dec::kFrameHeight, velkor::dec::kFrameWidth, velkor::dec::sizeTwips;
  const QSize whole = sizeTwips(l.width - kFrameWidth, l.height - kFrameHeight, s);
  const QSize pageSize = sizeTwips(l.width - kFrameWidth, l.ok.top, s);
  page_->setFixedSize(pageSize);
  // What the dialog would be too tall by is taken off the page's visible height.
  const int over = std::max(0, whole.height() - screenRoom(this, s));
  const int shown = std::max(pageSize.height() - over, std::min(pageSize.height(), 60));
  const bool scrolls = shown < pageSize.height();
  const int bar = scrolls ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
  scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  scroll_->setGeometry(0, 0, pageSize.width() + bar, shown);
  scroll_->show();
  const int lift = pageSize.height() - shown;
  placeTwips(butOK, l.ok.left, l.ok.top, l.ok.width, l.ok.height, s);
  placeTwips(butCancel, l.cancel.left, l.cancel.top, l.cancel.width, l.cancel.height, s);
  for (QPushButton* b : {butOK, butCancel}) b->move(b->x() + bar / 2, b->y() - lift);
  setFixedSize(whole.width() + bar, whole.height() - lift);
}

bool dlgBit::exitBitDlg(bool finish) {
  std::vector<int> choices;
  QStringList texts;
  size_t option = 1;
  for (const bits::Element& e : elements_) {
    if (!e.shows || !e.group) continue;
    int chosen = -1;
    for (int k = 0; k < int(e.settings.size()) && option < bitOpt.size(); ++k, ++option)
      if (bitOpt[option]->isChecked()) chosen = k;
    choices.push_back(chosen);
  }
  for (size_t t = 1; t < bitTxt.size(); ++t) texts << bitTxt[t]->text();
  const bits::Joined j = bits::join(elements_, vl, choices, texts);
  if (!finish && !j.ok) {
    if (j.refusedField >= 0 && size_t(j.refusedField + 1) < bitTxt.size()) {
      QLineEdit* box = bitTxt[j.refusedField + 1];
      box->setFocus();
      box->setSelection(0, int(box->text().size()));
    }
    msgbox::beep();
    return false;
  }
  if (j.ok) vl = j.value;
  if (finish) {
    for (QWidget* w : bitOpt) delete w;
    for (QWidget* w : bitFrm) delete w;
    for (QWidget* w : bitLab) delete w;
    for (QWidget* w : bitTxt) delete w;
    bitOpt.assign(1, nullptr);
    bitFrm.assign(1, nullptr);
    bitLab.assign(1, nullptr);
    bitTxt.assign(1, nullptr);
  }
  return j.ok;
}

void dlgBit::butOK_Click() {
  if (!exitBitDlg(false)) return;
  exitBitDlg(true);
  retval_ = vl;
  accept();
}

void dlgBit::butCancel_Click() {
  exitBitDlg(true);
  retval_ = -1;
  QDialog::reject();
}

void dlgBit::reject() { butCancel_Click(); }
