#pragma once
// What the screen shows, in words: the texts a person sees and the display
// tree, for the script commands that describe the screen.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/display/Geometry.h"

namespace rt {
class DisplayObject;
class Stage;
class TextField;
}  // namespace rt

namespace common {

// Child names joined by "/" from the stage.
std::string pathOf(const rt::DisplayObject* o);

// A field's text as it is shown (a password as one star a letter).
std::string displayText(const rt::TextField& f);

// The text fields a person sees, in painting order (later ones on top): not
// hidden, clipped, off the screen or under something opaque. `above` are
// areas drawn over the whole stage (web views).
std::vector<std::shared_ptr<rt::TextField>> visibleTexts(const rt::Stage& stage,
                                                         const std::vector<rt::Rect>& above);

// The display tree from o: names, kinds, frames, texts, stage bounds.
nlohmann::json describeTree(const rt::DisplayObject& o);

}  // namespace common
