#pragma once
// The web engine's side of a WebSurfaceQt: one engine view in the window.
//
// The engine is most of the window's libraries, and merely loading it
// before the application object makes Qt set up OpenGL at once: together
// more than half of the window's time to its first frame. So the window
// knows the engine only through this interface, and the build chooses how
// it comes in: linked in (the tests' library) or, in the window, loaded
// from its module beside the program when the app first asks for a web
// view (WebEngineLoaded.cpp).
//
// Header only: the module and the window each carry its vtable.
#include <functional>
#include <memory>
#include <string>

#include <QString>
#include <QUrl>
#include <QVariant>

class QWidget;

namespace qtfront {

class WebEngineView {
  public:
    struct Hooks {
        // Whether a page-initiated main-frame navigation may go on.
        std::function<bool(const QUrl&)> decide;
        std::function<void(const QUrl&)> urlChanged;
        std::function<void(bool ok)> loadFinished;
    };

    virtual ~WebEngineView() = default;
    // The engine's widget, a child of the host given at creation; null once
    // Qt has deleted it with its host.
    virtual QWidget* widget() const = 0;
    virtual void load(const QUrl& url) = 0;
    // done (may be empty) gets the statement's value, later, on this thread.
    virtual void runJavaScript(const QString& statement,
                               std::function<void(const QVariant&)> done) = 0;
    virtual QUrl url() const = 0;
    virtual void setZoomFactor(double factor) = 0;

    // A hidden view in host (null: in no window). Null, with the reason,
    // when the engine cannot be had.
    static std::unique_ptr<WebEngineView> create(QWidget* host, Hooks hooks, std::string& error);
};

// The engine module's one entry; the caller owns the view it answers.
using WebEngineEntry = WebEngineView* (*)(QWidget* host, WebEngineView::Hooks* hooks);
inline constexpr const char* WEB_ENGINE_ENTRY = "tormello_web_engine_view";
inline constexpr const char* WEB_ENGINE_MODULE = "tormello-webengine.so";

}  // namespace qtfront
