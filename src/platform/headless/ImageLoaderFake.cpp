/*
 * Decodes during the call and posts just the delivery, so loadApp has recorded the path and run
 * the decoder before it returns; without a decoder the picture is null.
 */
#include "platform/headless/ImageLoaderFake.h"

#include "runtime/display/BitmapData.h"
#include "runtime/time/Clock.h"

namespace headless {

void ImageLoaderFake::loadApp(const std::string& path,
                              std::function<void(std::shared_ptr<rt::BitmapData>)> done) {
    auto picture = decodeApp(path);
    clock_.post([done = std::move(done), picture] { done(picture); });
}

std::shared_ptr<rt::BitmapData> ImageLoaderFake::decodeApp(const std::string& path) {
    requested_.push_back(path);
    return decoder_ ? decoder_(path) : nullptr;
}

}  // namespace headless
