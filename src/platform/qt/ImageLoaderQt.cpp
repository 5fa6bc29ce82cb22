/*
 * Decodes picture files into bitmaps, trying PngReader first and leaving what it declines to
 * QImage. loadApp decodes at once, on the calling thread, and posts only the answer to the clock.
 */
#include "platform/qt/ImageLoaderQt.h"

#include <QImage>

#include "platform/qt/PngReader.h"
#include "platform/qt/StagePainter.h"
#include "runtime/display/BitmapData.h"
#include "runtime/services/Files.h"
#include "runtime/time/Clock.h"

namespace qtfront {

std::shared_ptr<rt::BitmapData> ImageLoaderQt::decodeFile(const std::string& absolutePath) {
    if (absolutePath.empty()) return nullptr;
    if (auto opaque = PngReader::readOpaque(absolutePath)) return opaque;
    QImage img(QString::fromStdString(absolutePath));
    return StagePainter::bitmapOf(img);
}

std::shared_ptr<rt::BitmapData> ImageLoaderQt::decodeApp(const std::string& path) {
    // appPath refuses ".." and absolute paths by answering empty.
    return decodeFile(files_.appPath(path));
}

void ImageLoaderQt::loadApp(const std::string& path,
                            std::function<void(std::shared_ptr<rt::BitmapData>)> done) {
    auto picture = decodeApp(path);
    // `done` is called for a failed load too: a refused path reaches it as a null picture.
    clock_.post([done = std::move(done), picture] { done(picture); });
}

}  // namespace qtfront
