#include "platform/common/ScreenSize.h"

#include <algorithm>
#include <cmath>

namespace common {

int phoneDpi(int width, int height) {
    struct Point {
        double side, dpi;
    };
    // Phones that were common at those widths.
    static constexpr Point POINTS[] = {
        {320, 163}, {480, 240}, {640, 326}, {1080, 420}, {1440, 515}};
    const double side = std::min(width, height);
    if (side <= POINTS[0].side) return static_cast<int>(POINTS[0].dpi);
    for (size_t i = 1; i < std::size(POINTS); ++i) {
        const Point a = POINTS[i - 1], b = POINTS[i];
        if (side <= b.side)
            return static_cast<int>(
                std::lround(a.dpi + (b.dpi - a.dpi) * (side - a.side) / (b.side - a.side)));
    }
    return static_cast<int>(std::end(POINTS)[-1].dpi);
}

StageSize stageSizeFor(const rt::DeviceFacts& device) {
    const int bar = device.cpuArchitecture == "ARM" ? 0 : DESKTOP_BAR_HEIGHT;
    return {std::max(1, device.screenResolutionX), std::max(1, device.screenResolutionY - bar)};
}

}  // namespace common
