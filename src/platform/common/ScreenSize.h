#pragma once
// What a screen named on the command line means for the app: the density a
// phone of that size has, and the stage a front end gives the app on it.
#include "runtime/services/DeviceInfo.h"

namespace common {

// A desktop keeps this much of its screen's height for itself; the app
// leaves it free on every processor but ARM (see Tormello::getStageSize).
constexpr int DESKTOP_BAR_HEIGHT = 20;

// Dots per inch of a phone with that screen, by its short side: 163 up to
// 320 pixels, 240 at 480, 326 at 640, 420 at 1080 and 515 from 1440 on,
// on a straight line between two of these.
int phoneDpi(int width, int height);

struct StageSize {
    int width = 0;
    int height = 0;
};

// The stage is the part of the screen the app draws on: all of a phone's
// screen, a desktop's without its bar. Never smaller than a pixel.
StageSize stageSizeFor(const rt::DeviceFacts& device);

}  // namespace common
