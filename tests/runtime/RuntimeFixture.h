#pragma once
// A fixture with the headless test services installed: virtual clock, a
// 640x960 stage delivering frames, fixed-width text metrics, the packaged
// application directory. Small helpers drive the pointer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/TestServices.h"
#include "runtime/display/Stage.h"
#include "runtime/events/EventTypes.h"

namespace rttest {

inline headless::TestServicesOptions phoneOptions() {
    headless::TestServicesOptions o;
    o.device.screenResolutionX = 640;
    o.device.screenResolutionY = 960;
    return o;
}

class RuntimeFixture : public ::testing::Test {
protected:
    RuntimeFixture() : services(phoneOptions()) {}

    rt::Stage& stage() { return services.stage(); }
    void advance(double ms) { services.advance(ms); }
    void tap(double x, double y) {
        stage().pointerDown(x, y);
        stage().pointerUp(x, y);
    }
    // Press at (x, y0), move in steps to (x, y1) and release there.
    void dragY(double x, double y0, double y1, int steps = 4) {
        stage().pointerDown(x, y0);
        for (int i = 1; i <= steps; ++i) stage().pointerMove(x, y0 + (y1 - y0) * i / steps);
        stage().pointerUp(x, y1);
    }

    headless::TestServices services;
};

// Records the events an object receives, as "type@name" (name of the
// current target), in order.
class EventSpy {
public:
    void watch(rt::EventDispatcher& d, const std::string& type, const std::string& who) {
        d.addEventListener(type, [this, type, who](rt::Event&) { log.push_back(type + "@" + who); });
    }
    std::vector<std::string> log;
};

}  // namespace rttest
