#pragma once
// Offscreen screenshots for the headless runner: the stage painted on a
// QImage of its size and saved as PNG. Needs a QGuiApplication (fonts).
#include "platform/headless/ScreenshotRenderer.h"

class QImage;

namespace qtfront {

class ScreenshotRendererQt : public headless::ScreenshotRenderer {
  public:
    bool writePng(const rt::Stage& stage, const std::vector<headless::ScreenOverlay>& overlays,
                  const std::string& path, std::string& error) override;
    // The picture itself, for tests and the benchmark.
    static QImage render(const rt::Stage& stage,
                         const std::vector<headless::ScreenOverlay>& overlays = {});
};

}  // namespace qtfront
