#pragma once
// A clip with frames, as drawn in the editor. Frames are numbered from 1 and
// may carry labels. Each frame shows its own set of children: a child that
// is not on the current frame is out of the display list (getChildByName
// does not find it) but keeps its state for when its frame comes back.
// Children added by code are on every frame.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/display/Sprite.h"

namespace rt {

class MovieClip : public Sprite {
public:
    MovieClip();
    ~MovieClip() override;
    int currentFrame() const { return currentFrame_; }
    int totalFrames() const { return totalFrames_; }
    std::string currentLabel() const;  // label of the current frame or the last one before it
    void gotoAndStop(int frame);
    void gotoAndStop(const std::string& label);  // unknown label: stays, asserts in debug
    void gotoAndPlay(int frame);
    void play();
    void stop();
    bool isPlaying() const { return playing_; }
    void nextFrame();
    void prevFrame();
    bool hasLabel(const std::string& label) const { return labels_.count(label) != 0; }
    int frameOfLabel(const std::string& label) const;  // 0 when unknown

    // Building (used by the clip library).
    void setTotalFrames(int n);
    void addFrameLabel(const std::string& label, int frame);
    // The child exists on frames [from, to] only.
    void addTimelineChild(DisplayObjectPtr child, int from, int to);
    const std::map<std::string, int>& labels() const { return labels_; }
    // Runs after every change of frame (and once when added, for the
    // current frame): the library applies per-frame looks through it.
    using FrameHandler = std::function<void(MovieClip&, int frame)>;
    void addFrameHandler(FrameHandler handler);

    // Playing clips move one frame per stage frame, on the stage or not.
    static void advancePlayingClips();
    // How many clips play now (something on screen animates).
    static std::size_t playingCount();

protected:
    void stageChanged(Stage* before, Stage* after) override;

private:
    struct TimelineChild {
        DisplayObjectPtr object;
        int from, to, depth;
    };
    void showFrame(int frame);
    void onFrameTick();
    int currentFrame_ = 1;
    int totalFrames_ = 1;
    bool playing_ = false;
    std::map<std::string, int> labels_;
    std::vector<TimelineChild> timeline_;
    std::vector<FrameHandler> frameHandlers_;
};

using MovieClipPtr = std::shared_ptr<MovieClip>;

}  // namespace rt
