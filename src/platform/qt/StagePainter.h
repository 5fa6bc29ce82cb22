#pragma once
// Paints a display list with QPainter: vector artwork, bitmaps, text fields
// with their runs, alpha, transforms and the clipping of containers that
// clip their children. The window and the offscreen screenshots share it.
#include <cstdint>
#include <memory>

#include <QImage>

class QPainter;

namespace rt {
class BitmapData;
class DisplayObject;
class TextField;
}  // namespace rt

namespace qtfront {

class StagePainter {
  public:
    // Paints o and its children; the painter's transform maps o's parent
    // space to the device.
    static void paint(QPainter& p, const rt::DisplayObject& o);

    // A view of the pixels (no copy: the bitmap must outlive the image).
    static QImage imageOf(const rt::BitmapData& bitmap);
    static std::shared_ptr<rt::BitmapData> bitmapOf(const QImage& image);

  private:
    static void paintText(QPainter& p, const rt::TextField& tf);
    static void paintCaret(QPainter& p, const rt::TextField& tf);
};

}  // namespace qtfront
