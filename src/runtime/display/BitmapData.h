/*
 * A resizable pixel buffer with range-checked access by coordinates and unchecked access through a
 * raw pointer.
 */
#pragma once
// Pixels, 32-bit ARGB premultiplied, row-major.
#include <cstdint>
#include <vector>

namespace rt {

class BitmapData {
public:
    BitmapData() = default;
    BitmapData(int width, int height, std::uint32_t fillArgb = 0);
    int width() const { return width_; }
    int height() const { return height_; }
    // Valid until the next resize, which may move the buffer; staying within width times height is
    // up to the caller.
    std::uint32_t* data() { return pixels_.data(); }
    const std::uint32_t* data() const { return pixels_.data(); }
    std::uint32_t pixel(int x, int y) const;
    void setPixel(int x, int y, std::uint32_t argb);
    void resize(int width, int height, std::uint32_t fillArgb = 0);

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace rt
