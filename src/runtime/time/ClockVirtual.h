#pragma once
// The virtual driver: time moves only when advance() is called, so tests
// check both sides of every boundary exactly.
#include "runtime/time/Clock.h"

namespace rt {

class ClockVirtual {
public:
    explicit ClockVirtual(Clock& clock) : clock_(clock) {}
    void advance(double ms) { clock_.advanceBy(ms); }
    double now() const { return clock_.now(); }
    Clock& clock() { return clock_; }

private:
    Clock& clock_;
};

}  // namespace rt
