/*
 * Animates display objects by blending stored start and end values as the runtime clock advances.
 * The static calls on Tween hand a tween to one shared engine, whose launch() starts it at once or
 * through a delay timer. start() fills in missing start values, takes properties from competing
 * tweens and schedules the end. From then on one frame listener, shared by the running tweens,
 * moves the values until finish() sets the final ones and runs the callbacks.
 */
#include "runtime/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/display/Stage.h"
#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"

namespace rt {

// Owns the running tweens. Start and end are clock timers, so a tween lands
// exactly at delay + duration; the frames in between only move the values.
struct TweenEngine {
    Clock* clock = nullptr;
    std::uint64_t clockId = 0;
    TimerHandle frameHandle = 0;
    std::vector<Tween::Ptr> active;
    struct Timers {
        std::weak_ptr<Tween> tween;
        TimerHandle start = 0, end = 0;
    };
    std::vector<Timers> timers;

    static TweenEngine& get() {
        static TweenEngine engine;
        // Each test or run installs its own clock; what was pending on an
        // earlier one is gone with it.
        Clock* now = &Runtime::clock();
        if (engine.clock != now || engine.clockId != now->id()) {
            // Tweens of the earlier clock are dropped here without their callbacks. The frame
            // handle is only zeroed, because it means nothing to the new clock.
            engine.active.clear();
            engine.timers.clear();
            engine.frameHandle = 0;
            engine.clock = now;
            engine.clockId = now->id();
        }
        return engine;
    }

    Timers& timersOf(const Tween* t) {
        for (auto& tm : timers)
            if (tm.tween.lock().get() == t) return tm;
        timers.push_back({});
        return timers.back();
    }

    // The pointer is only compared, never followed: erasing from active may release the last
    // reference to the tween.
    void forget(const Tween* t) {
        std::erase_if(active, [&](const Tween::Ptr& p) { return p.get() == t; });
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            auto p = it->tween.lock();
            if (!p || p.get() == t) {
                if (p) {
                    if (it->start) clock->cancel(it->start);
                    if (it->end) clock->cancel(it->end);
                }
                timers.erase(it);
                break;
            }
        }
        std::erase_if(timers, [](const Timers& tm) { return tm.tween.expired(); });
        updateFrameListener();
    }

    // The listener exists only while some tween has started and not finished, so tweens still in
    // their delay cost no frame work. Call this after a change to active or to those flags.
    void updateFrameListener() {
        bool anyRunning = std::any_of(active.begin(), active.end(),
                                      [](const Tween::Ptr& t) { return t->started_ && !t->finished_; });
        if (anyRunning && !frameHandle) {
            frameHandle = clock->addFrameListener([this] { onFrame(); });
        } else if (!anyRunning && frameHandle) {
            clock->removeFrameListener(frameHandle);
            frameHandle = 0;
        }
    }

    // Needs a start value in from wherever to has an end value; start() sees to that before a
    // tween runs. With from.x 100, to.x 200 and k 0.25, x becomes 125. Properties missing from to
    // are left as they are.
    static void apply(DisplayObject& o, const TweenProps& from, const TweenProps& to, double k) {
        auto lerp = [k](double a, double b) { return a + (b - a) * k; };
        if (to.x) o.x = lerp(*from.x, *to.x);
        if (to.y) o.y = lerp(*from.y, *to.y);
        if (to.alpha) o.alpha = lerp(*from.alpha, *to.alpha);
        if (to.scaleX) o.scaleX = lerp(*from.scaleX, *to.scaleX);
        if (to.scaleY) o.scaleY = lerp(*from.scaleY, *to.scaleY);
    }

    void onFrame() {
        // onUpdate may launch or kill tweens and so change active. The copy keeps the loop valid
        // and the tweens alive, while the flags checked below skip those that finished meanwhile.
        auto snapshot = active;
        for (auto& t : snapshot) {
            if (!t->started_ || t->finished_) continue;
            auto target = t->target_.lock();
            if (!target) {
                forget(t.get());
                continue;
            }
            // A 400 ms tween started at 1000 has k = 0.25 in a frame at 1100. The clamp applies
            // before the ease, so a curve may still go past the end values.
            double k = t->durationMs_ > 0 ? (clock->now() - t->startMs_) / t->durationMs_ : 1;
            k = std::clamp(k, 0.0, 1.0);
            // The end itself belongs to the end timer.
            if (k >= 1) continue;
            apply(*target, t->from_, t->to_, t->options_.ease ? t->options_.ease(k) : k);
            if (t->options_.onUpdate) t->options_.onUpdate();
        }
        Stage::requestRepaint();
    }

    // A starting tween takes its properties away from running tweens of the
    // same object; a tween left with none is dropped without completing.
    void overwrite(const Tween::Ptr& t, const DisplayObject* target) {
        auto snapshot = active;
        for (auto& other : snapshot) {
            // Tweens still in their delay keep their properties; they take them over in turn when
            // they start.
            if (other == t || !other->started_ || other->finished_) continue;
            if (other->target_.lock().get() != target) continue;
            auto strip = [](std::optional<double>& o, const std::optional<double>& mine) {
                if (mine) o.reset();
            };
            // Only the end values are cleared, which is enough for apply() to skip the property.
            // If the other tween moves x and alpha and the new one moves alpha, the other goes on
            // with x alone.
            strip(other->to_.x, t->to_.x);
            strip(other->to_.y, t->to_.y);
            strip(other->to_.alpha, t->to_.alpha);
            strip(other->to_.scaleX, t->to_.scaleX);
            strip(other->to_.scaleY, t->to_.scaleY);
            const TweenProps& p = other->to_;
            if (!p.x && !p.y && !p.alpha && !p.scaleX && !p.scaleY) {
                other->finished_ = true;
                forget(other.get());
            }
        }
    }

    void start(const Tween::Ptr& t) {
        auto target = t->target_.lock();
        timersOf(t.get()).start = 0;
        if (!target) {
            forget(t.get());
            return;
        }
        // Values the tween runs from are read when it starts, unless it is a
        // "from" tween, which fixed them when it was made.
        auto read = [](std::optional<double>& from, const std::optional<double>& to, double now) {
            // A start value already present is kept, which is how a "from" tween holds on to its
            // own.
            if (to && !from) from = now;
        };
        read(t->from_.x, t->to_.x, target->x);
        read(t->from_.y, t->to_.y, target->y);
        read(t->from_.alpha, t->to_.alpha, target->alpha);
        read(t->from_.scaleX, t->to_.scaleX, target->scaleX);
        read(t->from_.scaleY, t->to_.scaleY, target->scaleY);
        overwrite(t, target.get());
        t->started_ = true;
        t->startMs_ = clock->now();
        // A zero-length tween without delay finishes inside launch(), so its callbacks have run
        // before the caller gets the pointer.
        if (t->durationMs_ <= 0) {
            // Nothing to animate: it lands at once, as a set would.
            finish(t);
            return;
        }
        // The timer holds the tween weakly: active is what keeps it alive, not a pending callback.
        std::weak_ptr<Tween> weak = t;
        timersOf(t.get()).end = clock->callLater(t->durationMs_, [this, weak] {
            if (auto p = weak.lock()) finish(p);
        });
        updateFrameListener();
    }

    void finish(const Tween::Ptr& t) {
        timersOf(t.get()).end = 0;
        // A killed or fully overwritten tween is already marked finished, so a late end timer
        // changes no values and runs no callbacks.
        if (t->finished_) return;
        t->finished_ = true;
        auto target = t->target_.lock();
        // A progress of exactly 1 bypasses the ease, so the end values are reached whatever the
        // curve returns there.
        if (target) apply(*target, t->from_, t->to_, 1.0);
        // The callbacks run last and from a copy. By then the engine has let go of the tween, so
        // onComplete can start another on the same object and activeCount() no longer counts this
        // one.
        auto options = t->options_;
        forget(t.get());
        Stage::requestRepaint();
        // Without its object the tween ends silently: neither callback runs.
        if (!target) return;
        if (options.onUpdate) options.onUpdate();
        if (options.onComplete) options.onComplete();
    }

    Tween::Ptr launch(const DisplayObjectPtr& target, double seconds, TweenProps from, TweenProps to,
                      TweenOptions options, bool fromMode) {
        auto t = std::make_shared<Tween>();
        t->target_ = target;
        t->from_ = from;
        t->to_ = to;
        t->options_ = std::move(options);
        // Negative durations count as zero, as negative delays do below.
        t->durationMs_ = std::max(0.0, seconds * 1000);
        t->fromMode_ = fromMode;
        active.push_back(t);
        double delayMs = std::max(0.0, t->options_.delay * 1000);
        if (delayMs > 0) {
            std::weak_ptr<Tween> weak = t;
            timersOf(t.get()).start = clock->callLater(delayMs, [this, weak] {
                if (auto p = weak.lock()) start(p);
            });
        } else {
            start(t);
        }
        return t;
    }
};

Tween::Ptr Tween::to(const DisplayObjectPtr& target, double seconds, TweenProps to, TweenOptions options) {
    assert(target);
    TweenEngine& e = TweenEngine::get();
    // With assertions off, a null target yields a tween the engine never sees: its callbacks never
    // run, and finished() stays false unless kill() is called.
    if (!target) return std::make_shared<Tween>();
    return e.launch(target, seconds, {}, to, std::move(options), false);
}

Tween::Ptr Tween::from(const DisplayObjectPtr& target, double seconds, TweenProps from,
                       TweenOptions options) {
    assert(target);
    TweenEngine& e = TweenEngine::get();
    if (!target) return std::make_shared<Tween>();
    // The object shows the start values at once and runs back to the
    // values it has now.
    TweenProps to;
    // Each value is saved before it is overwritten. An object at alpha 1 with from.alpha 0 shows 0
    // now and gets 1 as its end value.
    if (from.x) { to.x = target->x; target->x = *from.x; }
    if (from.y) { to.y = target->y; target->y = *from.y; }
    if (from.alpha) { to.alpha = target->alpha; target->alpha = *from.alpha; }
    if (from.scaleX) { to.scaleX = target->scaleX; target->scaleX = *from.scaleX; }
    if (from.scaleY) { to.scaleY = target->scaleY; target->scaleY = *from.scaleY; }
    Stage::requestRepaint();
    return e.launch(target, seconds, from, to, std::move(options), true);
}

void Tween::killTweensOf(const DisplayObject* target) {
    TweenEngine& e = TweenEngine::get();
    // kill() erases from active, so the loop walks a copy.
    auto snapshot = e.active;
    for (auto& t : snapshot)
        if (t->target_.lock().get() == target) t->kill();
}

int Tween::activeCount() {
    TweenEngine& e = TweenEngine::get();
    // Tweens whose object is gone are dropped before counting. Those still in their delay do
    // count, since launch() adds them at once.
    std::erase_if(e.active, [](const Ptr& t) { return t->target_.expired(); });
    return static_cast<int>(e.active.size());
}

void Tween::kill() {
    if (finished_) return;
    // Set before forget(), which may release the last reference to this tween; no member may be
    // touched after that call.
    finished_ = true;
    TweenEngine::get().forget(this);
}

}  // namespace rt
