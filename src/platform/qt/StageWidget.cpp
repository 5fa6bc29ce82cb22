#include "platform/qt/StageWidget.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "platform/qt/FrameDifference.h"
#include "platform/qt/OverlayPainter.h"
#include "platform/qt/StagePainter.h"
#include "platform/qt/WebSurfaceQt.h"
#include "platform/qt/WebViewNull.h"
#include "runtime/display/Stage.h"
#include "runtime/events/EventTypes.h"
#include "runtime/time/Clock.h"

namespace qtfront {

StageWidget::StageWidget(rt::Stage& stage, rt::Clock& clock, WebViewNullFactory* webViews,
                         double scale, QWidget* parent)
    : QWidget(parent), stage_(stage), clock_(clock), webViews_(webViews), scale_(scale) {
    setFixedSize(static_cast<int>(std::lround(stage.stageWidth() * scale)),
                 static_cast<int>(std::lround(stage.stageHeight() * scale)));
    setFocusPolicy(Qt::StrongFocus);
    // Accented letters typed with dead keys arrive composed, as input method text.
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    elapsed_.start();
    clock_.setRealTime(true);
    // A timer or a frame listener added outside a tick (input, the web
    // view's answers) is seen at once rather than at the next idle check.
    clock_.setScheduleHook([this] {
        if (!ticking_) timer_.start(0);
    });
    timer_.start(0);
    // Answers from worker threads (network, database) run as soon as they
    // are posted, not a frame later.
    // The guard turns a post that comes after the window has gone into
    // nothing.
    QPointer<StageWidget> self(this);
    clock_.setPostHook([self] {
        if (StageWidget* w = self.data())
            QMetaObject::invokeMethod(
                w,
                [self] {
                    if (self) self->tick();
                },
                Qt::QueuedConnection);
    });
}

void StageWidget::tick() {
    // The app is waiting for the page inside one of its own calls.
    if (WebSurfaceQt::nestedWaits() > 0) {
        timer_.start(static_cast<int>(rt::Clock::FRAME_MS));
        return;
    }
    // Repainted only when something changed: the display list, a tween or
    // a playing clip (they mark the stage), or a timer or an answer that ran
    // and may have set a field directly. An idle window paints nothing.
    ticking_ = true;
    const std::uint64_t work = clock_.workRun();
    clock_.advanceTo(static_cast<double>(elapsed_.elapsed()));
    ticking_ = false;
    if (stage_.needsRepaint || work != clock_.workRun()) refresh();
    schedule();
}

void StageWidget::schedule() {
    // Frames only for those who see them: besides the stage's own listener
    // (which delivers ENTER_FRAME and plays clips), a tween or a load, or
    // on the stage a playing clip or an ENTER_FRAME listener. Otherwise the
    // frame ticks slept through run at the next wake, all at once and in
    // order, as the clock keeps them; they find nothing to do.
    constexpr double IDLE_CHECK_MS = 250;
    const double now = static_cast<double>(elapsed_.elapsed());
    const bool frames = clock_.frameListenerCount() > 1 || stage_.wantsFrames();
    const double due = frames ? clock_.nextDueTime()
                              : std::min(clock_.nextTimerTime(), now + IDLE_CHECK_MS);
    timer_.start(static_cast<int>(std::ceil(std::max(0.0, due - now))));
}

namespace {
// A region of frame pixels as widget pixels, rounded outwards.
QRegion inWidgetPixels(const QRegion& pixels, qreal dpr) {
    if (dpr == 1) return pixels;
    QRegion out;
    for (const QRect& r : pixels)
        out += QRectF(r.x() / dpr, r.y() / dpr, r.width() / dpr, r.height() / dpr).toAlignedRect();
    return out;
}
}  // namespace

void StageWidget::refresh() {
    // A hidden window draws its first frame when it is shown.
    if (!isVisible()) return;
    const QRegion changed = drawFrame();
    if (changed.isEmpty()) return;
    fresh_ = true;
    freshWork_ = clock_.workRun();
    update(changed);
}

QRegion StageWidget::drawFrame() {
    const qreal dpr = devicePixelRatioF();
    const QSize pixels(static_cast<int>(std::lround(width() * dpr)),
                       static_cast<int>(std::lround(height() * dpr)));
    if (spare_.size() != pixels) spare_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    spare_.setDevicePixelRatio(dpr);
    QPainter p(&spare_);
    paintStage(p);
    p.end();
    stage_.needsRepaint = false;
    const QRegion changed = frameDifference(frame_, spare_);
    std::swap(frame_, spare_);
    return inWidgetPixels(changed, dpr);
}

void StageWidget::paintStage(QPainter& p) const {
    p.fillRect(QRectF(0, 0, width(), height()), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale_, scale_);
    StagePainter::paint(p, stage_);
    // Web views lie above everything the stage draws.
    if (webViews_)
        for (const auto& v : webViews_->attached())
            paintOverlay(p, v->viewPort(), WebViewNull::PICTURE_ARGB, "");
}

void StageWidget::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale || !qFuzzyCompare(t.m11(), dpr) ||
        !qFuzzyCompare(t.m22(), dpr)) {
        // A picture of the window at another size (the stage's own, for a
        // screenshot): drawn afresh through its scale, sharp, not the frame
        // stretched. The window's frame stays as it is.
        paintStage(p);
    } else {
        // An exposed window, or anything that ran since the frame was drawn.
        if (!fresh_ || stage_.needsRepaint || freshWork_ != clock_.workRun()) {
            const QRegion elsewhere = drawFrame() - e->region();
            if (!elsewhere.isEmpty()) update(elsewhere);
        }
        fresh_ = false;
        for (const QRect& r : e->region())
            p.drawImage(r, frame_, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
    }
    p.end();
    if (!painted_) {
        painted_ = true;
        if (onFirstFrame) QTimer::singleShot(0, this, [this] { onFirstFrame(); });
    }
}

void StageWidget::mousePressEvent(QMouseEvent* e) {
    stage_.pointerDown(e->position().x() / scale_, e->position().y() / scale_);
    refresh();
    schedule();
}

void StageWidget::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() == Qt::NoButton) return;
    stage_.pointerMove(e->position().x() / scale_, e->position().y() / scale_);
    schedule();
}

void StageWidget::mouseReleaseEvent(QMouseEvent* e) {
    stage_.pointerUp(e->position().x() / scale_, e->position().y() / scale_);
    refresh();
    schedule();
}

int StageWidget::keyCodeOf(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Backspace:
            return rt::Keys::BACKSPACE;
        case Qt::Key_Tab:
            return rt::Keys::TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return rt::Keys::ENTER;
        case Qt::Key_Escape:
            return rt::Keys::ESCAPE;
        case Qt::Key_Left:
            return rt::Keys::LEFT;
        case Qt::Key_Right:
            return rt::Keys::RIGHT;
        case Qt::Key_Delete:
            return rt::Keys::DELETE;
        case Qt::Key_Back:
            return rt::Keys::BACK;
        default:
            return qtKey >= 0x20 && qtKey < 0x7F ? qtKey : 0;
    }
}

void StageWidget::keyPressEvent(QKeyEvent* e) {
    int code = keyCodeOf(e->key());
    std::string text;
    // Control keys carry control characters as text; the field wants none.
    if (!e->text().isEmpty() && e->text().at(0).isPrint()) text = e->text().toStdString();
    stage_.keyDown(code, text);
    refresh();
    schedule();
}

void StageWidget::inputMethodEvent(QInputMethodEvent* e) {
    // Each composed letter is typed as one key; the preedit is not shown.
    const std::u32string letters = e->commitString().toStdU32String();
    for (char32_t letter : letters) {
        if (letter < 0x20 || letter == 0x7F) continue;
        stage_.keyDown(0, QString::fromStdU32String(std::u32string(1, letter)).toStdString());
    }
    e->accept();
    refresh();
    schedule();
}

void StageWidget::keyReleaseEvent(QKeyEvent* e) {
    stage_.keyUp(keyCodeOf(e->key()));
}

void StageWidget::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    if (active)
        stage_.activate();
    else
        stage_.deactivate();
}

void StageWidget::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange) {
        setActive(isActiveWindow() && !(window()->windowState() & Qt::WindowMinimized));
    } else if (e->type() == QEvent::WindowStateChange) {
        setActive(!(window()->windowState() & Qt::WindowMinimized) && isActiveWindow());
    }
    QWidget::changeEvent(e);
}

}  // namespace qtfront
