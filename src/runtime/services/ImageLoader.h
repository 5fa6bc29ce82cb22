#pragma once
#include <functional>
#include <memory>
#include <string>

namespace rt {

class BitmapData;

// Loads pictures (PNG, JPEG) from the application directory. The callback
// runs later on the event thread, with null when the picture cannot be read.
class ImageLoader {
public:
    virtual ~ImageLoader() = default;
    virtual void loadApp(const std::string& path,
                         std::function<void(std::shared_ptr<BitmapData>)> done) = 0;
    // Synchronous decode for clip artwork; null on failure.
    virtual std::shared_ptr<BitmapData> decodeApp(const std::string& path) = 0;
};

}  // namespace rt
