#pragma once
// Qt's multi-line text boxes scroll while a held button drags past their edge, fed by a timer that
// hands them moves "with the left button held". A drag of selected text whose first move already
// leaves the box starts that timer just as the drag ends; its next tick starts a second drag with
// no button down, which waits for a release that never comes, and the program takes no input any
// more. The ticks stop once a drag has begun, until the next press in the box.
class QAbstractScrollArea;

void endScrollingWithTheDrag(QAbstractScrollArea* box);
