#include "app/frmHelp.h"

#include "comm/InputGate.h"
#include "platform/msgbox.h"
#include "platform/shell.h"
#include "widgets/TextDrag.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

QPointer<frmHelp>& openWindow() {
  static QPointer<frmHelp> w;
  return w;
}

bool readable(const QString& file) {
  const QFileInfo fi(file);
  return fi.isFile() && fi.isReadable();
}

// The page view. The pages' navigation bar spaces its links by a style sheet rule that this view
// does not apply to links: it puts a separator between links that follow each other directly.
class HelpPage : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;

  QVariant loadResource(int type, const QUrl& name) override {
    const QVariant page = QTextBrowser::loadResource(type, name);
    if (type != QTextDocument::HtmlResource || page.typeId() != QMetaType::QByteArray) return page;
    QString html = QString::fromUtf8(page.toByteArray());
    html.replace(QLatin1String("</a><a"), QLatin1String("</a> | <a"));
    return html;
  }
};

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setAutoDefault(false);
  return b;
}

}  // namespace

frmHelp::frmHelp(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("frmHelp");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Hilfe");
  butBack = makeButton(this, "butBack", "Zurück");
  butForward = makeButton(this, "butForward", "Vor");
  butContents = makeButton(this, "butContents", "Inhalt");
  butKeywords = makeButton(this, "butKeywords", "Stichwörter");
  labFind = new QLabel("&Suchen:", this);
  labFind->setObjectName("labFind");
  txtFind = new QLineEdit(this);
  txtFind->setObjectName("txtFind");
  labFind->setBuddy(txtFind);
  txtPage = new HelpPage(this);
  txtPage->setObjectName("txtPage");
  endScrollingWithTheDrag(txtPage);
  txtPage->setAccessibleName("Hilfeseite");
  // Every link goes through txtPage_AnchorClicked: a page that is missing is said so, and
  // addresses outside the help go to the desktop.
  txtPage->setOpenLinks(false);

  auto* bar = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{butBack, butForward, butContents, butKeywords}) bar->addWidget(w);
  bar->addStretch();
  bar->addWidget(labFind);
  bar->addWidget(txtFind);
  auto* top = new QVBoxLayout(this);
  top->addLayout(bar);
  top->addWidget(txtPage, 1);

  butBack->setEnabled(false);
  butForward->setEnabled(false);
  connect(butBack, &QPushButton::clicked, txtPage, &QTextBrowser::backward);
  connect(butForward, &QPushButton::clicked, txtPage, &QTextBrowser::forward);
  connect(txtPage, &QTextBrowser::backwardAvailable, butBack, &QWidget::setEnabled);
  connect(txtPage, &QTextBrowser::forwardAvailable, butForward, &QWidget::setEnabled);
  connect(butContents, &QPushButton::clicked, this, &frmHelp::butContents_Click);
  connect(butKeywords, &QPushButton::clicked, this, &frmHelp::butKeywords_Click);
  connect(txtFind, &QLineEdit::returnPressed, this, &frmHelp::txtFind_Return);
  connect(txtPage, &QTextBrowser::anchorClicked, this, &frmHelp::txtPage_AnchorClicked);
  connect(txtPage, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = txtPage->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Hilfe") : title);
  });
  // The keyword page tells the reader to search a page with Ctrl+F.
  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, [this] {
    txtFind->setFocus(Qt::ShortcutFocusReason);
    txtFind->selectAll();
  });

  const QFontMetrics fm(font());
  resize(fm.averageCharWidth() * 100, fm.height() * 36);
}

frmHelp* frmHelp::current() { return openWindow(); }

frmHelp* frmHelp::showPage(const QString& page) {
  if (!readable(page)) return nullptr;
  frmHelp* w = openWindow();
  if (!w) {
    w = new frmHelp;
    openWindow() = w;
    // In the middle of the screen the main window is on, and no larger than it: placed beside
    // the main window, a window this tall would reach below the screen's edge.
    const QWidget* main = QApplication::activeWindow();
    const QScreen* screen = main ? main->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      const QRect room = screen->availableGeometry();
      w->resize(w->size().boundedTo(room.size() * 9 / 10));
      w->move(room.center() - w->rect().center());
    }
  }
  w->open(page);
  w->show();
  // In its place among the user's actions: keys given after F1 go to it.
  velkor::exchange::bringToFront(w);
  w->txtPage->setFocus();
  return w;
}

void frmHelp::setEntryPages(const QString& contents, const QString& keywords) {
  contents_ = contents;
  keywords_ = keywords;
}

bool frmHelp::open(const QString& page) {
  if (!readable(page)) return false;
  txtPage->setSource(QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath()));
  return true;
}

void frmHelp::butContents_Click() {
  if (!contents_.isEmpty() && !open(contents_))
    msgbox::show("Die Hilfe-Datei " + contents_ + " kann nicht angezeigt werden!", msgbox::Buttons::OK,
                 msgbox::Icon::Exclamation, QString(), this);
}

void frmHelp::butKeywords_Click() {
  if (!keywords_.isEmpty() && !open(keywords_))
    msgbox::show("Die Hilfe-Datei " + keywords_ + " kann nicht angezeigt werden!", msgbox::Buttons::OK,
                 msgbox::Icon::Exclamation, QString(), this);
}

void frmHelp::txtFind_Return() {
  const QString text = txtFind->text();
  if (text.isEmpty()) return;
  if (txtPage->find(text)) return;
  // Not found below the last find: from the top of the page again.
  QTextCursor top = txtPage->textCursor();
  top.movePosition(QTextCursor::Start);
  txtPage->setTextCursor(top);
  if (!txtPage->find(text)) msgbox::beep();
}

void frmHelp::txtPage_AnchorClicked(const QUrl& link) {
  const QUrl target = txtPage->source().resolved(link);
  if (target.isLocalFile()) {
    const QString file = target.toLocalFile();
    if (!readable(file)) {
      msgbox::show("Die Hilfe-Datei " + file + " kann nicht angezeigt werden!", msgbox::Buttons::OK,
                   msgbox::Icon::Exclamation, QString(), this);
      return;
    }
    txtPage->setSource(target);  // with its fragment, if any: the page scrolls there
    return;
  }
  if (!shell::openUrl(target))
    msgbox::show("Die Webseite " + target.toString() + " kann nicht angezeigt werden!", msgbox::Buttons::OK,
                 msgbox::Icon::Exclamation, QString(), this);
}
