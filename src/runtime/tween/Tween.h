#pragma once
// Tweens of a display object's position, scale and alpha on the runtime
// clock. A tween starts after its delay, sets the start values then, and
// lands exactly on the end values at delay + duration, when onComplete runs.
//
// Usage: Tween::to(obj, 0.4, {.alpha = 1}, {.ease = Ease::strongInOut, .delay = 0.5,
//                  .onComplete = [] {...}});
// A new tween of the same property on the same object replaces the running
// one (as the tween engines the screens were written for do).
#include <functional>
#include <memory>
#include <optional>

#include "runtime/display/DisplayObject.h"
#include "runtime/tween/Ease.h"

namespace rt {

struct TweenProps {
    std::optional<double> x, y, alpha, scaleX, scaleY;
};

struct TweenOptions {
    EaseFn ease = Ease::strongOut;
    double delay = 0;  // seconds
    std::function<void()> onComplete;
    std::function<void()> onUpdate;
};

class Tween {
public:
    using Ptr = std::shared_ptr<Tween>;
    // Seconds, as the screens give them.
    static Ptr to(const DisplayObjectPtr& target, double seconds, TweenProps to,
                  TweenOptions options = {});
    static Ptr from(const DisplayObjectPtr& target, double seconds, TweenProps from,
                    TweenOptions options = {});
    static void killTweensOf(const DisplayObject* target);
    static int activeCount();

    void kill();
    bool finished() const { return finished_; }

    // Internal: constructed through to()/from().
    Tween() = default;
private:
    friend struct TweenEngine;
    std::weak_ptr<DisplayObject> target_;
    TweenProps from_, to_;
    TweenOptions options_;
    double startMs_ = 0, durationMs_ = 0;
    bool started_ = false;
    bool finished_ = false;
    bool fromMode_ = false;
};

}  // namespace rt
