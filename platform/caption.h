#pragma once
// Window captions under a window manager: its title bar holds the caption beside the window's
// icon and its buttons, and shortens a caption that does not fit ("W…2)"). A window whose
// controls need little room is kept wide enough for its caption.
#include <QString>

namespace caption {

// The least width of a window whose title bar shows `title` whole beside `buttons` buttons: the
// caption in a bold face of the application's font (at least 9 points, as title bars use), the
// bar's buttons, each about as wide as the caption is high, on both sides of it (the caption
// stands in the middle of the bar), and the bar's margins.
int titleBarWidth(const QString& title, int buttons = 3);

}  // namespace caption
