#include "platform/qt/WebSurfaceQt.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <unistd.h>
#include <cmath>

#include "runtime/display/BitmapData.h"

namespace qtfront {

namespace {

int nested = 0;

// "as3:" addresses are page events, never documents: a request that gets
// past the navigation check finds nothing. The engine only lets pages go to
// a scheme that has a handler.
class As3Handler : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

void handleAs3(QWebEngineProfile* profile) {
    if (profile->urlSchemeHandler("as3")) return;
    profile->installUrlSchemeHandler("as3", new As3Handler(profile));
}

// Puts page-initiated navigations to the surface before they start.
class NavigationPage : public QWebEnginePage {
  public:
    NavigationPage(std::function<bool(const QUrl&)> decide, QObject* parent)
        : QWebEnginePage(parent), decide_(std::move(decide)) {}

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // The app's own loads and the frames inside the page are not page
        // events.
        if (!isMainFrame || type == NavigationTypeTyped || type == NavigationTypeReload ||
            type == NavigationTypeBackForward || type == NavigationTypeRedirect)
            return true;
        return decide_(url);
    }
    // A link that opens a new window stays in this view, as on a phone:
    // the window's first address is put to the same check and, when let
    // through, loaded here.
    QWebEnginePage* createWindow(WebWindowType) override {
        auto* catcher = new WindowCatcher(this);
        return catcher;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}

  private:
    class WindowCatcher : public QWebEnginePage {
      public:
        explicit WindowCatcher(NavigationPage* opener) : QWebEnginePage(opener), opener_(opener) {}

      protected:
        bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
            if (!done_) {
                done_ = true;
                if (opener_->decide_(url)) opener_->load(url);
                deleteLater();
            }
            return false;
        }

      private:
        NavigationPage* opener_;
        bool done_ = false;
    };

    std::function<bool(const QUrl&)> decide_;
};

}  // namespace

WebSurfaceQt::WebSurfaceQt(Placement placement) : placement_(placement) {
    view_ = new QWebEngineView(placement_.host);
    auto* page = new NavigationPage(
        [this](const QUrl& url) {
            lastAllowed_ = !onNavigation || onNavigation(url);
            ++decisions_;
            return lastAllowed_;
        },
        view_);
    view_->setPage(page);
    handleAs3(page->profile());
    view_->setAttribute(Qt::WA_DontShowOnScreen, placement_.host == nullptr);
    view_->hide();
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& u) {
        if (onUrlChanged) onUrlChanged(u);
    });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (onLoadFinished) onLoadFinished(ok);
    });
    place();
}

WebSurfaceQt::~WebSurfaceQt() {
    onNavigation = nullptr;
    onUrlChanged = nullptr;
    onLoadFinished = nullptr;
    delete view_.data();
}

void WebSurfaceQt::load(const QUrl& url) {
    if (view_) view_->page()->load(url);
}

void WebSurfaceQt::runJavaScript(const QString& statement) {
    if (view_) view_->page()->runJavaScript(statement);
}

QVariant WebSurfaceQt::evaluate(const QString& statement, int timeoutMs) {
    if (!view_) return {};
    struct Answer {
        bool done = false;
        QVariant value;
        QEventLoop* loop = nullptr;
    };
    // The answer may come after the wait gave up: it must find live memory.
    auto answer = std::make_shared<Answer>();
    view_->page()->runJavaScript(statement, [answer](const QVariant& v) {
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
    if (!view_) return;
    const double s = placement_.scale;
    view_->setGeometry(static_cast<int>(std::lround(rect_.x() * s)),
                       static_cast<int>(std::lround(rect_.y() * s)),
                       std::max(1, static_cast<int>(std::lround(rect_.width() * s))),
                       std::max(1, static_cast<int>(std::lround(rect_.height() * s))));
    view_->setZoomFactor(std::clamp(s * placement_.density, 0.25, 5.0));
}

void WebSurfaceQt::setShown(bool shown) {
    shown_ = shown;
    if (!view_) return;
    view_->setVisible(shown);
    if (shown) view_->raise();
}

std::string WebSurfaceQt::location() const {
    return view_ ? encoded(view_->page()->url()) : std::string();
}

void WebSurfaceQt::grabInto(rt::BitmapData& bitmap) const {
    if (bitmap.width() <= 0 || bitmap.height() <= 0) return;
    // Painted straight into the bitmap's pixels.
    QImage target(reinterpret_cast<uchar*>(bitmap.data()), bitmap.width(), bitmap.height(),
                  bitmap.width() * 4, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    if (!view_) return;
    QImage shot = view_->grab().toImage();
    if (shot.isNull()) return;
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, bitmap.width(), bitmap.height()), shot);
}

QWebEngineView* WebSurfaceQt::view() const {
    return view_.data();
}

int WebSurfaceQt::nestedWaits() {
    return nested;
}

std::string WebSurfaceQt::encoded(const QUrl& url) {
    if (url.isEmpty()) return {};
    return url.toString(QUrl::FullyEncoded).toStdString();
}

void WebSurfaceQt::prepareEngine() {
    static bool done = false;
    if (done) return;
    done = true;
    // The native page reports its events as "as3:" addresses; a scheme the
    // engine does not know never reaches the navigation check.
    QWebEngineUrlScheme as3("as3");
    as3.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Not a local scheme: the map page comes over http, and http pages may
    // not go to local addresses.
    as3.setFlags({});
    QWebEngineUrlScheme::registerScheme(as3);
    // The engine's sandbox cannot start as root (containers, CI).
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace qtfront
