#pragma once
// Fitting an object into a rectangle of its parent, as the screens do with
// backgrounds and pictures.
#include "runtime/display/DisplayObject.h"

namespace rt {

enum class FitMode {
    Cover,    // fills the whole rectangle; the overflow is shared by both sides
    Contain,  // fits inside it; the free room is shared by both sides
};

class DisplayUtils {
public:
    // Scales the object uniformly and centres it on the rectangle (in the
    // parent's space). An object without size is left as it is.
    static void fitIntoRect(DisplayObject& obj, const Rect& area, FitMode mode = FitMode::Cover);
};

}  // namespace rt
