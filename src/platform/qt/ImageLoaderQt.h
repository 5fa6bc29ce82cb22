#pragma once
// Pictures of the application directory decoded with QImage. Loads answer
// on the next clock step, as the runtime promises.
#include <string>

#include "runtime/services/ImageLoader.h"

namespace rt {
class Clock;
class Files;
}  // namespace rt

namespace qtfront {

class ImageLoaderQt : public rt::ImageLoader {
  public:
    ImageLoaderQt(rt::Clock& clock, const rt::Files& files) : clock_(clock), files_(files) {}
    void loadApp(const std::string& path,
                 std::function<void(std::shared_ptr<rt::BitmapData>)> done) override;
    std::shared_ptr<rt::BitmapData> decodeApp(const std::string& path) override;

    // Decodes a file; null when it is not a picture Qt can read.
    static std::shared_ptr<rt::BitmapData> decodeFile(const std::string& absolutePath);

  private:
    rt::Clock& clock_;
    const rt::Files& files_;
};

}  // namespace qtfront
