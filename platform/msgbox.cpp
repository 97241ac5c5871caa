#include "platform/msgbox.h"

#include "platform/caption.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <utility>
#include <vector>

namespace msgbox {
namespace {

Responder& responder() {
  static Responder r;
  return r;
}

Gate& gate() {
  static Gate g;
  return g;
}

struct ButtonSpec {
  Answer answer;
  const char* text;
  QMessageBox::ButtonRole role;
};

// German captions as on a German Windows: Abort reads "Abbrechen" like Cancel.
std::vector<ButtonSpec> buttonsOf(Buttons b) {
  using R = QMessageBox::ButtonRole;
  switch (b) {
    case Buttons::OK: return {{Answer::OK, "OK", R::AcceptRole}};
    case Buttons::OKCancel: return {{Answer::OK, "OK", R::AcceptRole}, {Answer::Cancel, "Abbrechen", R::RejectRole}};
    case Buttons::AbortRetryIgnore:
      return {{Answer::Abort, "Abbrechen", R::RejectRole},
              {Answer::Retry, "Wiederholen", R::AcceptRole},
              {Answer::Ignore, "Ignorieren", R::ActionRole}};
    case Buttons::YesNoCancel:
      return {{Answer::Yes, "Ja", R::YesRole}, {Answer::No, "Nein", R::NoRole}, {Answer::Cancel, "Abbrechen", R::RejectRole}};
    case Buttons::YesNo: return {{Answer::Yes, "Ja", R::YesRole}, {Answer::No, "Nein", R::NoRole}};
    case Buttons::RetryCancel:
      return {{Answer::Retry, "Wiederholen", R::AcceptRole}, {Answer::Cancel, "Abbrechen", R::RejectRole}};
  }
  return {{Answer::OK, "OK", R::AcceptRole}};
}

// The answer when the box is closed without a button: Cancel where there is one, else No,
// else the only button.
Answer escapeAnswer(Buttons b) {
  switch (b) {
    case Buttons::OK: return Answer::OK;
    case Buttons::YesNo: return Answer::No;
    case Buttons::AbortRetryIgnore: return Answer::Abort;
    default: return Answer::Cancel;
  }
}

QMessageBox::Icon qtIcon(Icon i) {
  switch (i) {
    case Icon::Critical: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    case Icon::None: break;
  }
  return QMessageBox::NoIcon;
}

int& beeps() {
  static int n = 0;
  return n;
}

std::function<void()>& beepHook() {
  static std::function<void()> h;
  return h;
}

}  // namespace

Answer defaultAnswer(Buttons buttons) { return buttonsOf(buttons).front().answer; }

QString displayText(const QString& text) {
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(u'\r', u'\n');
  return t;
}

Answer show(const QString& text, Buttons buttons, Icon icon, const QString& title, QWidget* parent) {
  Message m{text, title.isEmpty() ? QStringLiteral("VELKORV3") : title, buttons, icon};
  if (gate())
    if (const std::optional<Answer> taken = gate()(m, parent)) return *taken;
  if (responder()) return responder()(m);

  // Without a widget application there is nobody to ask: the default button answers.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    qWarning("msgbox: no application for \"%s\"", qPrintable(text));
    return defaultAnswer(buttons);
  }

  QMessageBox box(qtIcon(icon), m.title, displayText(text), QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  std::vector<std::pair<QAbstractButton*, Answer>> map;
  for (const ButtonSpec& spec : buttonsOf(buttons)) {
    QPushButton* b = box.addButton(QString::fromUtf8(spec.text), spec.role);
    map.emplace_back(b, spec.answer);
    if (map.size() == 1) box.setDefaultButton(b);
  }
  for (const auto& [b, a] : map)
    if (a == escapeAnswer(buttons)) box.setEscapeButton(b);
  // A box with a short text would be narrower than its caption needs under a window manager
  // ("V… 3"): its button row, which spans the box, keeps it wide enough.
  if (auto* row = box.findChild<QDialogButtonBox*>()) {
    const QMargins around = box.contentsMargins() + box.layout()->contentsMargins();
    row->setMinimumWidth(caption::titleBarWidth(m.title) - around.left() - around.right());
  }
  // A box that follows something the station did, not a click, comes up long after the user's
  // last input: a window manager that keeps such windows from taking the focus would stack it
  // below the active window, where the modal box would hold the program unseen.
  box.show();
  box.raise();
  box.activateWindow();
  box.exec();
  for (const auto& [b, a] : map)
    if (box.clickedButton() == b) return a;
  return escapeAnswer(buttons);
}

void setResponder(Responder r) { responder() = std::move(r); }

void setGate(Gate g) { gate() = std::move(g); }

Recorder::Recorder() : previous_(responder()) {
  setResponder([this](const Message& m) {
    messages_.append(m);
    if (!queued_.isEmpty()) return queued_.takeFirst();
    return fixed_ ? *fixed_ : defaultAnswer(m.buttons);
  });
}

Recorder::Recorder(Answer fixed) : Recorder() { fixed_ = fixed; }

Recorder::~Recorder() { setResponder(std::move(previous_)); }

void Recorder::queue(Answer a) { queued_.append(a); }

QStringList Recorder::texts() const {
  QStringList out;
  for (const Message& m : messages_) out << m.text;
  return out;
}

void beep() {
  ++beeps();
  if (beepHook()) {
    beepHook()();
    return;
  }
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

int beepCount() { return beeps(); }

void setBeepHook(std::function<void()> hook) { beepHook() = std::move(hook); }

}  // namespace msgbox
