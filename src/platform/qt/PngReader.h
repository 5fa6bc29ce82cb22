#pragma once
// Opaque 8-bit RGB PNGs (the splash pictures) decoded straight into a
// bitmap with libpng. Qt's reader first reads the metadata of every image
// plugin, decodes into a QImage and then converts and copies it: for the
// splash that was most of the app's start. Anything else (alpha, palettes,
// grey, 16-bit samples, interlacing, another format) is left to Qt.
#include <memory>
#include <string>

namespace rt {
class BitmapData;
}

namespace qtfront {

class PngReader {
  public:
    // Null when the file is not such a PNG or cannot be read whole.
    static std::shared_ptr<rt::BitmapData> readOpaque(const std::string& path);
};

}  // namespace qtfront
