#pragma once
// The window's surface: paints the stage scaled to fit, feeds it pointer and
// key input, turns window focus and minimising into activate/deactivate,
// and drives the clock with real elapsed time: at about 60 Hz while
// something animates or listens to frames, otherwise only when a timer is
// due, work is posted or input comes.
#include <functional>

#include <QElapsedTimer>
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
    void paintEvent(QPaintEvent*) override;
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
};

}  // namespace qtfront
