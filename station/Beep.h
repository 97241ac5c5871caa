#pragma once
// The system beep, through a hook so tests can count the beeps.
#include <functional>

namespace velkor {

void Beep();
// Installs a hook that replaces the beep (empty: the real beep again).
void setBeepHook(std::function<void()> hook);

}  // namespace velkor
