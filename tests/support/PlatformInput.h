#pragma once
// Input given through Qt's platform interface, where Qt Test has no helper: the mouse wheel, and
// a click the window system has taken but not yet handed on.
class QWidget;

namespace user {

// The wheel turned by `notches` (down when negative) with the pointer on `widget`.
void wheel(QWidget* widget, int notches);

// The user makes `widget`'s window the active one through the window manager (a click on its
// title bar, Alt+Tab): the window system reports the activation, and the program takes it now.
void activateByWindowManager(QWidget* widget);

// A click on the close box of `widget`'s window, as the window system reports it: the pointer on
// the window's frame above its contents, the close request through Qt's platform interface (which
// drops it for a window that a modal window blocks).
void closeBoxByWindowSystem(QWidget* widget);

// While it lives, the window system never makes `widget`'s window active (a window manager that
// keeps the focus where it is): its reports of that activation are dropped.
class ActivationRefused {
 public:
  explicit ActivationRefused(QWidget* widget);
  ~ActivationRefused();
  ActivationRefused(const ActivationRefused&) = delete;
  ActivationRefused& operator=(const ActivationRefused&) = delete;

 private:
  struct Handler;
  Handler* handler_;
};

// A finger put down on `widget` (its middle), and lifted again: each as the window system gives it.
void touchDown(QWidget* widget);
void touchUp(QWidget* widget);

// A click on `widget` waiting in the window system's queue: the program gets it the next time it
// processes the window system's events.
void queueClick(QWidget* widget);

}  // namespace user
