#include "station/Beep.h"

#include <QApplication>

namespace velkor {
namespace {
std::function<void()>& hook() {
  static std::function<void()> h;
  return h;
}
}  // namespace

void Beep() {
  if (hook())
    hook()();
  else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    QApplication::beep();
}

void setBeepHook(std::function<void()> h) { hook() = std::move(h); }

}  // namespace velkor
