#include "platform/qt/ScriptDeviceQt.h"

#include "platform/qt/PngWriter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMouseEvent>
#include <QTimer>

#include "platform/qt/ExtensionFactoryQt.h"
#include "platform/qt/GeolocationQt.h"
#include "platform/qt/NativeWebViewExtensionQt.h"
#include "platform/qt/StageWidget.h"
#include "platform/qt/WebSurfaceQt.h"
#include "platform/qt/WebViewQt.h"
#include "platform/qt/WindowGrab.h"
#include "runtime/time/Clock.h"

namespace qtfront {

namespace {

// The caller is blocked, but timers, painting and input go on inside the loop, so app code can run
// before this returns. With 0 ms the loop still starts and ends when the timer fires.
void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

ScriptDeviceQt::ScriptDeviceQt(rt::Stage& stage, rt::Clock& clock, StageWidget& widget,
                               WebViewQtFactory& webViews, ExtensionFactoryQt& extensions,
                               GeolocationQt& geolocation, common::UrlOpenerRecorder* opened)
    : stage_(stage),
      clock_(clock),
      widget_(widget),
      webViews_(webViews),
      extensions_(extensions),
      geolocation_(geolocation),
      opened_(opened) {}

// A negative wait counts as 0 and a fraction is cut off: 16.7 waits 16 ms.
void ScriptDeviceQt::passTime(double ms) {
    runEventLoopFor(static_cast<int>(std::max(0.0, ms)));
}

// Work posted to the clock is held back while a web surface waits in a nested loop, since the app
// is then in the middle of one of its own calls.
void ScriptDeviceQt::settle() {
    QCoreApplication::processEvents();
    if (WebSurfaceQt::nestedWaits() == 0) clock_.runPosted();
}

// The order carries meaning: extension views come after the factory's, so callers that look from
// the end treat them as lying on top.
std::vector<WebSurfaceQt*> ScriptDeviceQt::shownSurfaces() const {
    std::vector<WebSurfaceQt*> out;
    for (const auto& v : webViews_.live())
        if (v->surface() && v->surface()->shown()) out.push_back(v->surface());
    for (const auto& n : extensions_.webViews())
        if (n->surface() && n->surface()->shown()) out.push_back(n->surface());
    return out;
}

// Among shown views the last wins; with none shown, the first that has a surface is taken, the
// factory's before the extensions'.
WebSurfaceQt* ScriptDeviceQt::mapSurface() const {
    if (auto shown = shownSurfaces(); !shown.empty()) return shown.back();
    for (const auto& v : webViews_.live())
        if (v->surface()) return v->surface();
    for (const auto& n : extensions_.webViews())
        if (n->surface()) return n->surface();
    return nullptr;
}

WebSurfaceQt* ScriptDeviceQt::surfaceAt(double x, double y) const {
    auto shown = shownSurfaces();
    // Searched from the end, so where two views overlap the topmost gets the point.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if ((*it)->rect().contains(QPointF(x, y))) return *it;
    return nullptr;
}

std::vector<rt::Rect> ScriptDeviceQt::areasAboveStage() {
    std::vector<rt::Rect> out;
    for (auto* s : shownSurfaces()) {
        QRectF r = s->rect();
        out.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    return out;
}

// x and y are stage units. At a scale of 1.5 the point (100, 40) becomes (150, 60) in the window
// and is then mapped into the target, which must be a descendant of widget_ for mapFrom to work. A
// type other than press or move is sent as a release.
void ScriptDeviceQt::mouse(WebSurfaceQt& surface, int type, double x, double y) {
    QWidget* view = surface.view();
    if (!view) return;
    // The engine takes input on the widget it renders into.
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    const double s = surface.placement().scale;
    QPointF local = target->mapFrom(&widget_, QPointF(x * s, y * s));
    auto send = [&](QEvent::Type t, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(t, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    };
    switch (type) {
        case QEvent::MouseButtonPress:
            // A move without buttons comes first, so the page has the pointer at this spot before
            // the button goes down.
            send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
            send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
            break;
        case QEvent::MouseMove:
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
            break;
        default:
            send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    }
}

// The view that takes the press keeps the gesture, even when the pointer later leaves its area.
void ScriptDeviceQt::pointerDown(double x, double y) {
    pressedIn_ = surfaceAt(x, y);
    pressedOnStage_ = pressedIn_ == nullptr;
    if (pressedIn_)
        mouse(*pressedIn_, QEvent::MouseButtonPress, x, y);
    else
        stage_.pointerDown(x, y);
}

void ScriptDeviceQt::pointerMove(double x, double y) {
    if (pressedIn_)
        mouse(*pressedIn_, QEvent::MouseMove, x, y);
    else if (pressedOnStage_)
        stage_.pointerMove(x, y);
}

void ScriptDeviceQt::pointerUp(double x, double y) {
    if (pressedIn_) {
        // The view may have been hidden or gone since the press.
        auto shown = shownSurfaces();
        // The stored pointer is only compared by address here and is used only if it is still in
        // the list.
        if (std::find(shown.begin(), shown.end(), pressedIn_) != shown.end())
            mouse(*pressedIn_, QEvent::MouseButtonRelease, x, y);
    } else {
        stage_.pointerUp(x, y);
    }
    pressedIn_ = nullptr;
    pressedOnStage_ = false;
}

// Asks the page to navigate and waits until the surface has decided on it or NAVIGATION_WAIT_MS
// has passed. A refused navigation still counts as an answer: the reply's first field is true and
// the second says whether it was allowed.
common::ScriptDevice::PageReply ScriptDeviceQt::pageNavigate(const std::string& url) {
    WebSurfaceQt* surface = mapSurface();
    if (!surface) return {false, false, "no web view"};
    // The page itself goes there, as a tap on one of its links would.
    const QString quoted = QString::fromUtf8(
        QJsonDocument(QJsonArray{QString::fromStdString(url)}).toJson(QJsonDocument::Compact));
    // Taken before the script is started, so that any later change in the count means a new
    // decision.
    const int before = surface->decisions();
    surface->runJavaScript("window.location.href = " + quoted + "[0];");
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (surface->decisions() != before) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(NAVIGATION_WAIT_MS, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop ends on a timeout as well, so the count tells the two cases apart.
    if (surface->decisions() == before) return {false, false, "the page did not navigate"};
    return {true, surface->lastAllowed(), {}};
}

std::vector<std::string> ScriptDeviceQt::takeStatements() {
    std::vector<std::string> out = webViews_.takeStatements();
    for (auto& s : extensions_.takeStatements()) out.push_back(std::move(s));
    return out;
}

bool ScriptDeviceQt::nativeReport(const std::string& code, const std::string& level,
                                  std::string& error) {
    // The app makes one web view for its life; the latest that lives speaks.
    auto views = extensions_.webViews();
    // Goes from the newest view to the oldest and stops at the first that accepts the report.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if ((*it)->report(code, level)) return true;
    error = "no native web view";
    return false;
}

common::ScriptedPositionSource* ScriptDeviceQt::positionSource() {
    return &geolocation_;
}

bool ScriptDeviceQt::writeScreenshot(const std::string& file, std::string& error) {
    const QImage picture = grabAtStageSize(widget_, stage_.stageWidth(), stage_.stageHeight());
    if (picture.isNull()) {
        error = "could not take the picture for " + file;
        return false;
    }
    // The window's picture is opaque (the stage paints white under all).
    pendingWrite_ = std::async(std::launch::async, [picture, file] {
                        std::string why;
                        return PngWriter::writeOpaque(picture, file, why)
                                   ? std::string()
                                   : "could not write " + file;
                    }).share();
    return true;
}

}  // namespace qtfront
