#include "cab/OpeningNotice.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "platform/msgbox.h"
#include "station/Exchange.h"

namespace velkor::cab {

namespace {

// Per text, the windows whose message waits for or is in the box of that text. Never destroyed:
// a step dropped at the program's end still forgets its entry.
std::map<QString, std::vector<QPointer<QWidget>>>& waiting() {
  static auto* m = new std::map<QString, std::vector<QPointer<QWidget>>>;
  return *m;
}

// Lives as long as the box's step: once it is answered (or dropped), the next message shows anew.
struct Entry {
  explicit Entry(QString t) : text(std::move(t)) {}
  ~Entry() { waiting().erase(text); }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  QString text;
};

}  // namespace

void tellOpening(QWidget* window, const QString& text) {
  auto& windows = waiting()[text];
  windows.emplace_back(window);
  if (windows.size() > 1) return;  // merged into the box that waits or shows
  auto entry = std::make_shared<Entry>(text);
  exchange::whenFree(nullptr, [entry] {
    // Over the newest of its windows: a window manager raises the box's window with it, and
    // the window opened last stays in front.
    QWidget* parent = nullptr;
    for (const QPointer<QWidget>& w : waiting()[entry->text])
      if (w && w->isVisible()) parent = w;
    // Every window it was for has closed meanwhile: nobody is left to tell.
    if (parent) msgbox::show(entry->text, msgbox::Buttons::OK, msgbox::Icon::Exclamation, QString(), parent);
  });
}

}  // namespace velkor::cab
