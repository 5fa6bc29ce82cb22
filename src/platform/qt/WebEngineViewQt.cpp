#include "platform/qt/WebEngineViewQt.h"

#include <QCoreApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <unistd.h>

namespace qtfront {

namespace {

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

// Puts page-initiated navigations to the hooks before they start.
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

void WebEngineViewQt::prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    // The native page reports its events as "as3:" addresses; a scheme the
    // engine does not know never reaches the navigation check. Schemes are
    // taken until the engine's first object, not only before the
    // application's.
    QWebEngineUrlScheme as3("as3");
    as3.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Not a local scheme: the map page comes over http, and http pages may
    // not go to local addresses.
    as3.setFlags({});
    QWebEngineUrlScheme::registerScheme(as3);
    // The engine's sandbox cannot start as root (containers, CI).
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

WebEngineViewQt::WebEngineViewQt(QWidget* host, Hooks hooks) : hooks_(std::move(hooks)) {
    prepare();
    view_ = new QWebEngineView(host);
    auto* page = new NavigationPage(
        [this](const QUrl& url) { return !hooks_.decide || hooks_.decide(url); }, view_);
    view_->setPage(page);
    handleAs3(page->profile());
    view_->setAttribute(Qt::WA_DontShowOnScreen, host == nullptr);
    view_->hide();
    QObject::connect(page, &QWebEnginePage::urlChanged, view_, [this](const QUrl& u) {
        if (hooks_.urlChanged) hooks_.urlChanged(u);
    });
    QObject::connect(page, &QWebEnginePage::loadFinished, view_, [this](bool ok) {
        if (hooks_.loadFinished) hooks_.loadFinished(ok);
    });
}

WebEngineViewQt::~WebEngineViewQt() {
    hooks_ = {};
    delete view_.data();
}

QWidget* WebEngineViewQt::widget() const {
    return view_.data();
}

void WebEngineViewQt::load(const QUrl& url) {
    if (view_) view_->page()->load(url);
}

void WebEngineViewQt::runJavaScript(const QString& statement,
                                    std::function<void(const QVariant&)> done) {
    if (!view_) return;
    if (done)
        view_->page()->runJavaScript(statement, std::move(done));
    else
        view_->page()->runJavaScript(statement);
}

QUrl WebEngineViewQt::url() const {
    return view_ ? view_->page()->url() : QUrl();
}

void WebEngineViewQt::setZoomFactor(double factor) {
    if (view_) view_->setZoomFactor(factor);
}

}  // namespace qtfront
