#pragma once
// A picture of the window at the app's own size: a window shrunk to fit
// the monitor is drawn again at scale 1, so that the picture's pixels are
// the stage's, whatever the display.
#include <QImage>

class QWidget;

namespace qtfront {

// The widget and the web views laid over it, width by height pixels (the
// stage's size; the widget shows it at width * scale).
QImage grabAtStageSize(QWidget& widget, int width, int height);

}  // namespace qtfront
