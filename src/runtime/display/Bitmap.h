/*
 * A display object that shows shared pixel data, one unit of its own space per pixel.
 */
#pragma once
#include <memory>

#include "runtime/display/BitmapData.h"
#include "runtime/display/DisplayObject.h"

namespace rt {

class Bitmap : public DisplayObject {
public:
    explicit Bitmap(std::shared_ptr<BitmapData> data = nullptr, bool smoothing = false)
        : bitmapData(std::move(data)), smoothing(smoothing) {}
    // May be null or replaced at any time; the bounds are read from it at each call.
    std::shared_ptr<BitmapData> bitmapData;
    bool smoothing = false;
    Rect localBounds() const override;
    bool hitTestPoint(double stageX, double stageY) const override;
    bool hitTestOwn(Point local) const override;
};

using BitmapPtr = std::shared_ptr<Bitmap>;

}  // namespace rt
