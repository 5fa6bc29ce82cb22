#include "runtime/display/MovieClip.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "runtime/display/Stage.h"
#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"

namespace rt {

namespace {
std::vector<MovieClip*>& playingClips() {
    static std::vector<MovieClip*> clips;
    return clips;
}
void setPlaying(MovieClip* clip, bool on) {
    auto& v = playingClips();
    auto it = std::find(v.begin(), v.end(), clip);
    if (on && it == v.end()) v.push_back(clip);
    if (!on && it != v.end()) v.erase(it);
}
}  // namespace

MovieClip::MovieClip() = default;

MovieClip::~MovieClip() { setPlaying(this, false); }

// With labels on frames 1 and 5, frame 3 gives the label of frame 1. Before the first label the
// result is empty; when two labels share a frame, the first in map order wins.
std::string MovieClip::currentLabel() const {
    std::string best;
    int bestFrame = 0;
    for (const auto& [label, frame] : labels_)
        if (frame <= currentFrame_ && frame > bestFrame) {
            best = label;
            bestFrame = frame;
        }
    return best;
}

void MovieClip::gotoAndStop(int frame) {
    stop();
    showFrame(frame);
}

void MovieClip::gotoAndStop(const std::string& label) {
    int f = frameOfLabel(label);
    if (f == 0) {
        // Frames may also be named by their number ("2"), as screens pass them.
        char* end = nullptr;
        long n = std::strtol(label.c_str(), &end, 10);
        // The whole text must be a number: "2" goes to frame 2, "2a" is unknown. Numbers beyond
        // the last frame are clamped by showFrame.
        if (!label.empty() && end && *end == '\0') f = static_cast<int>(n);
    }
    assert(f != 0 && "unknown frame label");
    if (f == 0) return;
    gotoAndStop(f);
}

void MovieClip::gotoAndPlay(int frame) {
    showFrame(frame);
    // Starts after the frame is shown, so a stop() made by a handler of that frame does not last.
    play();
}

void MovieClip::play() {
    if (totalFrames_ <= 1) return;
    playing_ = true;
    setPlaying(this, true);
    if (Clock* clock = Runtime::services().clock) clock->wake();
}

void MovieClip::stop() {
    playing_ = false;
    setPlaying(this, false);
}

void MovieClip::nextFrame() {
    stop();
    if (currentFrame_ < totalFrames_) showFrame(currentFrame_ + 1);
}

void MovieClip::prevFrame() {
    stop();
    if (currentFrame_ > 1) showFrame(currentFrame_ - 1);
}

int MovieClip::frameOfLabel(const std::string& label) const {
    auto it = labels_.find(label);
    return it == labels_.end() ? 0 : it->second;
}

// Belongs before labels and timeline children are added, since both are clamped to the total known
// at that time.
void MovieClip::setTotalFrames(int n) {
    assert(n >= 1);
    totalFrames_ = std::max(1, n);
    if (currentFrame_ > totalFrames_) showFrame(totalFrames_);
}

void MovieClip::addFrameLabel(const std::string& label, int frame) {
    assert(frame >= 1 && frame <= totalFrames_);
    labels_[label] = std::clamp(frame, 1, totalFrames_);
}

void MovieClip::addTimelineChild(DisplayObjectPtr child, int from, int to) {
    assert(child);
    if (!child) return;
    from = std::max(1, from);
    to = std::min(totalFrames_, to);
    // Order of adding is the depth: later timeline children lie above earlier ones.
    int depth = static_cast<int>(timeline_.size());
    timeline_.push_back({child, from, to, depth});
    if (currentFrame_ >= from && currentFrame_ <= to) addChild(child);
}

void MovieClip::addFrameHandler(FrameHandler handler) {
    frameHandlers_.push_back(std::move(handler));
    // Called at once so that the current frame gets its look without waiting for a change.
    frameHandlers_.back()(*this, currentFrame_);
}

void MovieClip::showFrame(int frame) {
    frame = std::clamp(frame, 1, totalFrames_);
    auto keep = weak_from_this().lock();
    int old = currentFrame_;
    currentFrame_ = frame;
    if (old != frame) {
        for (const TimelineChild& tc : timeline_) {
            bool wasOn = old >= tc.from && old <= tc.to;
            bool isOn = frame >= tc.from && frame <= tc.to;
            // A child that code has moved to another parent is left there, and below only one
            // without a parent is brought in.
            if (wasOn && !isOn && tc.object->parent() == this) {
                removeChild(tc.object);
            } else if (!wasOn && isOn && tc.object->parent() == nullptr) {
                // Keep the editor's depth order among timeline children;
                // children added by code stay above them.
                int index = 0;
                for (int i = 0; i < numChildren(); ++i) {
                    auto c = getChildAt(i);
                    auto it = std::find_if(timeline_.begin(), timeline_.end(),
                                           [&](const TimelineChild& t) { return t.object == c; });
                    // With A, C and a code-made X in the list and B belonging between A and C,
                    // only A has a smaller depth, so the index is 1 and the order becomes A, B, C,
                    // X.
                    if (it != timeline_.end() && it->depth < tc.depth) index = i + 1;
                }
                addChildAt(tc.object, index);
            }
        }
    }
    // A copy, since a handler may add handlers while this runs. Handlers also run when the frame
    // number stays the same.
    auto handlers = frameHandlers_;
    for (auto& h : handlers) h(*this, currentFrame_);
    Stage::requestRepaint();
}

void MovieClip::onFrameTick() { showFrame(currentFrame_ >= totalFrames_ ? 1 : currentFrame_ + 1); }

void MovieClip::advancePlayingClips() {
    std::vector<std::weak_ptr<DisplayObject>> clips;
    for (MovieClip* c : playingClips()) clips.push_back(c->weak_from_this());
    // A snapshot, because ticks run handlers that may start, stop or destroy clips. A destroyed
    // clip has left the registry, so its raw pointer is compared below but not followed. Clips
    // started during this pass wait for the next one.
    std::vector<MovieClip*> raw = playingClips();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto keep = clips[i].lock();
        auto& now = playingClips();
        if (std::find(now.begin(), now.end(), raw[i]) == now.end()) continue;
        raw[i]->onFrameTick();
    }
}

std::size_t MovieClip::playingCount() { return playingClips().size(); }

void MovieClip::stageChanged(Stage* before, Stage* after) { Sprite::stageChanged(before, after); }

}  // namespace rt
