#pragma once
// The window's surface: paints the stage scaled to fit, feeds it pointer and
// key input, turns window focus and minimising into activate/deactivate,
// and drives the clock with real elapsed time: at about 60 Hz while
// something animates or listens to frames, otherwise only when a timer is
// due, work is posted or input comes.
//
// The stage is drawn into a frame of the widget's own; the window gets only
// the pixels that differ from the frame before, and no paint at all when
// the new frame looks the same (see FrameDifference).
#include <cstdint>
#include <functional>

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

namespace rt {
class Clock;
class Stage;
}  // namespace rt

namespace qtfront {

class WebViewNullFactory;

class StageWidget : public QWidget {
    Q_OBJECT
  public:
    StageWidget(rt::Stage& stage, rt::Clock& clock, WebViewNullFactory* webViews, double scale,
                QWidget* parent = nullptr);

    double scale() const { return scale_; }
    // Called once, after the first frame was painted.
    std::function<void()> onFirstFrame;
    // Milliseconds to the next tick planned; -1 for none.
    int nextTickMs() const { return timer_.isActive() ? timer_.remainingTime() : -1; }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    // Letters composed by the input method (dead keys, compose sequences).
    void inputMethodEvent(QInputMethodEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    void tick();
    // Draws the stage now and has the window paint what changed, if anything.
    void refresh();
    // Draws the stage into a new frame and keeps it; answers the window's
    // area (in widget pixels) where it differs from the frame before.
    QRegion drawFrame();
    void paintStage(QPainter& p) const;
    // Sets the timer for the next tick that has something to do.
    void schedule();
    void setActive(bool active);
    static int keyCodeOf(int qtKey);

    rt::Stage& stage_;
    rt::Clock& clock_;
    WebViewNullFactory* webViews_;
    double scale_;
    QTimer timer_;
    QElapsedTimer elapsed_;
    bool active_ = true;
    bool painted_ = false;
    bool ticking_ = false;
    QImage frame_, spare_;
    // frame_ was drawn for the paint that comes next; it stays good while
    // nothing has run since (the clock's work count) and the stage is
    // unmarked.
    bool fresh_ = false;
    std::uint64_t freshWork_ = 0;
};

}  // namespace qtfront
