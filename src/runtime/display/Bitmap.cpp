/*
 * Takes a bitmap's size and hit area from its pixel data; without data both are empty.
 */
#include "runtime/display/Bitmap.h"

namespace rt {

Rect Bitmap::localBounds() const {
    if (!bitmapData) return {};
    return {0, 0, static_cast<double>(bitmapData->width()), static_cast<double>(bitmapData->height())};
}

// Only the bounds count, so transparent pixels are hit too.
bool Bitmap::hitTestOwn(Point local) const { return localBounds().contains(local.x, local.y); }

bool Bitmap::hitTestPoint(double stageX, double stageY) const {
    return hitTestOwn(globalToLocal({stageX, stageY}));
}

}  // namespace rt
