#pragma once
// The stand-in picture of a web view laid over the stage, until the real
// page is drawn there.
#include <cstdint>
#include <string>

#include "runtime/display/Geometry.h"

class QPainter;

namespace qtfront {

void paintOverlay(QPainter& p, const rt::Rect& rect, std::uint32_t argb, const std::string& label);

}  // namespace qtfront
