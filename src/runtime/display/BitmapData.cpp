/*
 * Keeps a pixel buffer in step with its width and height, which the access by coordinates relies
 * on.
 */
#include "runtime/display/BitmapData.h"

#include <algorithm>

namespace rt {

BitmapData::BitmapData(int width, int height, std::uint32_t fillArgb) { resize(width, height, fillArgb); }

std::uint32_t BitmapData::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    // The row is widened before the multiplication to avoid int overflow. At width 4, (1, 2) is
    // index 9.
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void BitmapData::setPixel(int x, int y, std::uint32_t argb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<std::size_t>(y) * width_ + x] = argb;
}

// Old pixels are not kept, and a negative side counts as 0.
void BitmapData::resize(int width, int height, std::uint32_t fillArgb) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    pixels_.assign(static_cast<std::size_t>(width_) * height_, fillArgb);
}

}  // namespace rt
