#pragma once
// Pictures for tests: nothing is decoded unless a decoder is given, so the
// app sees "no picture" paths by default. Loads answer through the clock.
#include <functional>
#include <string>
#include <vector>

#include "runtime/services/ImageLoader.h"

namespace rt {
class Clock;
}

namespace headless {

class ImageLoaderFake : public rt::ImageLoader {
  public:
    using Decoder = std::function<std::shared_ptr<rt::BitmapData>(const std::string& path)>;

    explicit ImageLoaderFake(rt::Clock& clock) : clock_(clock) {}
    void setDecoder(Decoder decoder) { decoder_ = std::move(decoder); }

    void loadApp(const std::string& path,
                 std::function<void(std::shared_ptr<rt::BitmapData>)> done) override;
    std::shared_ptr<rt::BitmapData> decodeApp(const std::string& path) override;

    const std::vector<std::string>& requested() const { return requested_; }

  private:
    rt::Clock& clock_;
    Decoder decoder_;
    std::vector<std::string> requested_;
};

}  // namespace headless
