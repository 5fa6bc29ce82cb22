#pragma once
// Where two pictures of the window differ: the window sends only those
// pixels to the screen, and nothing at all when a frame looks like the one
// before (a clip playing under an opaque cover, a frame listener that
// changed nothing). Each flush of a window that holds a web view goes
// through the web engine's OpenGL composition, in software on most
// desktops without a GPU, so a flush saved is worth far more than the
// comparison.
#include <QImage>
#include <QRegion>

namespace qtfront {

// The area, in pixels of the pictures, where before and after differ: in
// each band of rows, the smallest rectangle holding the band's differing
// pixels, so that two small changes far apart stay two small rectangles.
// Pictures of different sizes or formats differ everywhere.
QRegion frameDifference(const QImage& before, const QImage& after);

}  // namespace qtfront
