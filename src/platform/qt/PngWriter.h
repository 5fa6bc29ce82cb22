#pragma once
// PNG files of opaque pictures (screenshots), written for speed: no row
// filter and the fastest deflate level. Qt's own writer tries every filter
// on every row and un-premultiplies each pixel first, which made it most of
// a screenshot's time; this one is about five times faster and its files
// are no larger for pictures of the app. The pixels read back are the ones
// given.
#include <string>

class QImage;

namespace qtfront {

class PngWriter {
  public:
    // Writes image as 8-bit RGB; any alpha is dropped, so the picture must
    // be opaque. False, with the reason, when the file cannot be written;
    // no partial file is left.
    static bool writeOpaque(const QImage& image, const std::string& path, std::string& error);
};

}  // namespace qtfront
