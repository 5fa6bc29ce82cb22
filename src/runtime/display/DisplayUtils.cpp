/*
 * Scales an object by one factor and places it so that its local bounds are centred on the area.
 */
#include "runtime/display/DisplayUtils.h"

#include <algorithm>

namespace rt {

void DisplayUtils::fitIntoRect(DisplayObject& obj, const Rect& area, FitMode mode) {
    Rect own = obj.localBounds();
    if (own.isEmpty() || area.isEmpty()) return;
    double sx = area.width / own.width, sy = area.height / own.height;
    // A 100 by 50 object in a 200 by 200 area has ratios 2 and 4: Cover takes 4, Contain takes 2.
    double s = mode == FitMode::Cover ? std::max(sx, sy) : std::min(sx, sy);
    obj.setScale(s);
    // The content may not start at the object's origin.
    obj.x = area.x + (area.width - own.width * s) / 2 - own.x * s;
    obj.y = area.y + (area.height - own.height * s) / 2 - own.y * s;
}

}  // namespace rt
