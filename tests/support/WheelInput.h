#pragma once
// The mouse wheel in a GUI test, given to the window as the window system gives it (Qt Test has
// no wheel of its own).
class QWidget;

namespace user {

// The wheel turned by `notches` (down when negative) with the pointer on `widget`.
void wheel(QWidget* widget, int notches);

}  // namespace user
