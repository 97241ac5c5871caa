#pragma once
// The pictures of the program's image buttons, drawn with QPainter so that the bitmap files can be
// made again at every build. Each picture exists in a normal and a pressed form.
#include <QImage>
#include <QString>
#include <QStringList>

namespace drawings {

// Every base name the program loads as <base>_n.bmp / <base>_p.bmp.
QStringList knownNames();

// The picture of `base` in its normal or pressed form; a null image for an unknown name.
QImage draw(const QString& base, bool pressed);

}  // namespace drawings
