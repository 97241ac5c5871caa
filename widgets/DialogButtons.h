#pragma once
// The OK and "Abbruch" buttons of the dialogs that place their controls themselves.
#include <tuple>  // callers take the pair with std::tie
#include <utility>

class QPushButton;
class QWidget;

namespace velkor {

// OK is the default button (Enter presses it); "Abbruch" is never pressed by Enter. Both are
// children of `dialog` with the given object names.
std::pair<QPushButton*, QPushButton*> okCancelButtons(QWidget* dialog, const char* okName, const char* cancelName);

}  // namespace velkor
