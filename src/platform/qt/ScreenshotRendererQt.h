#pragma once
// Offscreen screenshots for a script: the stage painted on a
// QImage of its size and saved as PNG. Needs a QGuiApplication (fonts).
#include "platform/common/ScreenshotRenderer.h"

class QImage;

namespace qtfront {

class ScreenshotRendererQt : public common::ScreenshotRenderer {
  public:
    bool writePng(const rt::Stage& stage, const std::vector<common::ScreenOverlay>& overlays,
                  const std::string& path, std::string& error) override;
    // The picture itself, for tests and the benchmark.
    static QImage render(const rt::Stage& stage,
                         const std::vector<common::ScreenOverlay>& overlays = {});
};

}  // namespace qtfront
