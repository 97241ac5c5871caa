#pragma once
// Message boxes with German buttons. Every message box of the program goes through here, so a
// test can install a responder that answers each box and records its text.
#include <QString>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace msgbox {

// The button sets and icons a message box can show.
enum class Buttons { OK = 0, OKCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5 };
enum class Icon { None = 0, Critical = 16, Question = 32, Exclamation = 48, Information = 64 };
enum class Answer { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct Message {
  QString text;   // lines joined with "\r" as the program writes them
  QString title;
  Buttons buttons = Buttons::OK;
  Icon icon = Icon::None;
};

// Shows the box modally and returns the answer. With a responder installed, the responder answers.
// An empty title shows the program's name.
Answer show(const QString& text, Buttons buttons = Buttons::OK, Icon icon = Icon::None,
            const QString& title = QString(), QWidget* parent = nullptr);

// The answer of the box's default button, its first one (OK, Yes, Abort, Retry).
Answer defaultAnswer(Buttons buttons);
// The text as the box shows it: the program's CR line joins become line breaks.
QString displayText(const QString& text);

// A check every box passes before it is answered or shown: it may take the box over (the box is
// then not shown now) and give the answer itself. The station link installs one, so that no box
// opens while an exchange waits below it.
using Gate = std::function<std::optional<Answer>(const Message&, QWidget* parent)>;
void setGate(Gate gate);

using Responder = std::function<Answer(const Message&)>;
// Installs (or with an empty function removes) the responder.
void setResponder(Responder responder);

// Test helper: answers with a fixed answer (or the default button of each box) and keeps every
// message shown while it lives. Restores the previous responder when destroyed.
class Recorder {
 public:
  Recorder();
  explicit Recorder(Answer fixed);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  // Answers for the next boxes, in order; after they are used up the fixed/default answer applies.
  void queue(Answer a);
  const QList<Message>& messages() const { return messages_; }
  QStringList texts() const;
  void clear() { messages_.clear(); }

 private:
  QList<Message> messages_;
  QList<Answer> queued_;
  std::optional<Answer> fixed_;
  Responder previous_;
};

// Beep: the system bell, counted. With a hook installed the hook runs instead of the bell
// (tests install one so that nothing sounds).
void beep();
int beepCount();
void setBeepHook(std::function<void()> hook);

}  // namespace msgbox
