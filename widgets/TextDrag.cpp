#include "widgets/TextDrag.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPointer>

namespace {

class DragEnd : public QObject {
 public:
  explicit DragEnd(QAbstractScrollArea* box) : QObject(box), box_(box), area_(box->viewport()) {
    box->installEventFilter(this);
    area_->installEventFilter(this);
  }

  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == area_) {
      // The drag object is made as the area's child when the drag begins (a plain QObject still,
      // as the event comes); nothing else is made there while the button is held.
      if (e->type() == QEvent::MouseButtonPress) dragged_ = false;
      if (e->type() == QEvent::ChildAdded) dragged_ = true;
      return false;
    }
    return o == box_ && e->type() == QEvent::Timer && dragged_;
  }

 private:
  QAbstractScrollArea* box_;
  QPointer<QWidget> area_;
  bool dragged_ = false;
};

}  // namespace

void endScrollingWithTheDrag(QAbstractScrollArea* box) {
  if (box) new DragEnd(box);
}
