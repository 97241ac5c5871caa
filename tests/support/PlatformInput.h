#pragma once
// Input given through Qt's platform interface, where Qt Test has no helper: the mouse wheel, and
// a click the window system has taken but not yet handed on.
class QWidget;

namespace user {

// The wheel turned by `notches` (down when negative) with the pointer on `widget`.
void wheel(QWidget* widget, int notches);

// A click on `widget` waiting in the window system's queue: the program gets it the next time it
// processes the window system's events.
void queueClick(QWidget* widget);

}  // namespace user
