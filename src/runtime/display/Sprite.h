#pragma once
#include "runtime/display/DisplayObjectContainer.h"

namespace rt {

// A container with its own vector artwork.
class Sprite : public DisplayObjectContainer {
public:
    bool buttonMode = false;
};

using SpritePtr = std::shared_ptr<Sprite>;

}  // namespace rt
