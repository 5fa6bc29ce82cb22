#pragma once
// The port through which a front end writes pictures of the stage.
// The Qt side implements it with QPainter on an offscreen image, so that
// nothing here depends on Qt.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/display/Geometry.h"

namespace rt {
class Stage;
}

namespace common {

// Something drawn above the display list, as a web view is.
struct ScreenOverlay {
    rt::Rect rect;
    std::uint32_t argb = 0xFFE8E4DC;
    std::string label;
};

class ScreenshotRenderer {
  public:
    virtual ~ScreenshotRenderer() = default;
    // Writes a PNG of the whole stage; false, with a reason, when it could not.
    virtual bool writePng(const rt::Stage& stage, const std::vector<ScreenOverlay>& overlays,
                          const std::string& path, std::string& error) = 0;
};

}  // namespace common
