#pragma once
// The wait for the Access reader process as a wait of the station link's guard: the program's
// event loop runs meanwhile (cabs and panels answer, the progress dialog's "Abbruch" works, a
// sibling program's request opens its cab), and what that loop dispatches only queues work,
// exactly as while a station exchange waits. Station exchanges raised meanwhile follow the read.

namespace velkor {

// Installs the guard for every later read of an Access file.
void installAccessWait();

}  // namespace velkor
