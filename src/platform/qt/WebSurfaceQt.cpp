#include "platform/qt/WebSurfaceQt.h"

#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/qt/WebEngineView.h"
#include "runtime/display/BitmapData.h"

namespace qtfront {

namespace {
int nested = 0;
bool held = false;
// Surfaces waiting for their engine, in the order they were made.
std::vector<WebSurfaceQt*>& waiting() {
    static std::vector<WebSurfaceQt*> list;
    return list;
}
}  // namespace

void WebSurfaceQt::holdEngines() {
    held = true;
}

void WebSurfaceQt::releaseEngines() {
    held = false;
    const std::vector<WebSurfaceQt*> list = std::exchange(waiting(), {});
    for (WebSurfaceQt* s : list) s->makeEngine();
}

WebSurfaceQt::WebSurfaceQt(Placement placement) : placement_(placement) {
    if (held) {
        waiting().push_back(this);
        return;
    }
    makeEngine();
}

void WebSurfaceQt::makeEngine() {
    if (engineMade_) return;
    engineMade_ = true;
    auto& list = waiting();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    WebEngineView::Hooks hooks;
    hooks.decide = [this](const QUrl& url) {
        lastAllowed_ = !onNavigation || onNavigation(url);
        ++decisions_;
        return lastAllowed_;
    };
    hooks.urlChanged = [this](const QUrl& u) {
        if (onUrlChanged) onUrlChanged(u);
    };
    hooks.loadFinished = [this](bool ok) {
        // Whatever the outcome, the statements that waited go now, before
        // the app hears of the load and sends its own.
        if (std::exchange(loading_, false))
            for (const QString& statement : std::exchange(afterLoad_, {}))
                if (engine_) engine_->runJavaScript(statement, {});
        if (onLoadFinished) onLoadFinished(ok);
    };
    std::string error;
    engine_ = WebEngineView::create(placement_.host, std::move(hooks), error);
    place();
    setShown(shown_);
    for (const Pending& p : std::exchange(pending_, {})) {
        if (!engine_) break;
        if (p.isLoad)
            load(p.url);
        else
            runJavaScript(p.statement);
    }
}

WebSurfaceQt::~WebSurfaceQt() {
    auto& list = waiting();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    onNavigation = nullptr;
    onUrlChanged = nullptr;
    onLoadFinished = nullptr;
    engine_.reset();
}

void WebSurfaceQt::load(const QUrl& url) {
    if (!engineMade_) {
        // A new load makes what was asked of the old page moot.
        pending_.clear();
        pending_.push_back({true, url, {}});
    } else if (engine_) {
        afterLoad_.clear();
        loading_ = true;
        engine_->load(url);
    }
}

void WebSurfaceQt::runJavaScript(const QString& statement) {
    if (!engineMade_)
        pending_.push_back({false, {}, statement});
    else if (engine_ && loading_)
        afterLoad_.push_back(statement);
    else if (engine_)
        engine_->runJavaScript(statement, {});
}

QVariant WebSurfaceQt::evaluate(const QString& statement, int timeoutMs) {
    // An answer is waited for: the engine cannot wait any longer.
    makeEngine();
    if (!view()) return {};
    struct Answer {
        bool done = false;
        QVariant value;
        QEventLoop* loop = nullptr;
    };
    // The answer may come after the wait gave up: it must find live memory.
    auto answer = std::make_shared<Answer>();
    engine_->runJavaScript(statement, [answer](const QVariant& v) {
        answer->done = true;
        answer->value = v;
        if (answer->loop) answer->loop->quit();
    });
    if (!answer->done) {
        QEventLoop loop;
        answer->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        ++nested;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        --nested;
        answer->loop = nullptr;
    }
    return answer->done ? answer->value : QVariant();
}

void WebSurfaceQt::setRect(const QRectF& stageRect) {
    rect_ = stageRect;
    place();
}

void WebSurfaceQt::place() {
    QWidget* widget = view();
    if (!widget) return;
    const double s = placement_.scale;
    // At scale 0.5, x 30 and width 101 give 15 and 51; an empty rectangle still gets one pixel
    // each way.
    widget->setGeometry(static_cast<int>(std::lround(rect_.x() * s)),
                        static_cast<int>(std::lround(rect_.y() * s)),
                        std::max(1, static_cast<int>(std::lround(rect_.width() * s))),
                        std::max(1, static_cast<int>(std::lround(rect_.height() * s))));
    // Scale 0.5 with density 2 gives zoom 1: a CSS pixel then covers one window pixel, which is
    // two stage pixels. The bounds are the range QtWebEngine accepts.
    engine_->setZoomFactor(std::clamp(s * placement_.density, 0.25, 5.0));
}

void WebSurfaceQt::setShown(bool shown) {
    shown_ = shown;
    QWidget* widget = view();
    if (!widget) return;
    widget->setVisible(shown);
    if (shown) widget->raise();
}

std::string WebSurfaceQt::location() const {
    if (!engineMade_)
        for (auto p = pending_.rbegin(); p != pending_.rend(); ++p)
            if (p->isLoad) return encoded(p->url);
    return view() ? encoded(engine_->url()) : std::string();
}

void WebSurfaceQt::grabInto(rt::BitmapData& bitmap) const {
    if (bitmap.width() <= 0 || bitmap.height() <= 0) return;
    // Painted straight into the bitmap's pixels.
    QImage target(reinterpret_cast<uchar*>(bitmap.data()), bitmap.width(), bitmap.height(),
                  bitmap.width() * 4, QImage::Format_ARGB32_Premultiplied);
    // Filled before the widget is looked for, so a surface without one leaves a white picture.
    target.fill(Qt::white);
    QWidget* widget = view();
    if (!widget) return;
    QImage shot = widget->grab().toImage();
    if (shot.isNull()) return;
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, bitmap.width(), bitmap.height()), shot);
}

QWidget* WebSurfaceQt::view() const {
    return engine_ ? engine_->widget() : nullptr;
}

int WebSurfaceQt::nestedWaits() {
    return nested;
}

std::string WebSurfaceQt::encoded(const QUrl& url) {
    if (url.isEmpty()) return {};
    return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace qtfront
