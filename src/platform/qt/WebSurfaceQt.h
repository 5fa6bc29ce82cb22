#pragma once
// One web engine view laid over the window: the part the runtime's web view
// and the emulated native iOS web view share.
//
// The view is a child of the window's widget, placed at a rectangle given in
// stage pixels and scaled with the window; the page's CSS pixel is `density`
// stage pixels, as on a phone. Navigations are put to onNavigation before
// they start (main frame only) and go ahead only when it answers true.
// Everything runs on the GUI thread; the callbacks run inside the engine's
// signals, so they must not delete the surface. The engine comes in with
// the first surface (WebEngineView); without it a surface shows nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QRectF>
#include <QUrl>
#include <QVariant>

class QWidget;

namespace rt {
class BitmapData;
}

namespace qtfront {

class WebEngineView;

class WebSurfaceQt : public QObject {
    Q_OBJECT
  public:
    // Where views go: the window's widget and its scale (window pixels per
    // stage pixel). With no widget the views live in no window (tests).
    struct Placement {
        QWidget* host = nullptr;
        double scale = 1;
        double density = 1;  // stage pixels per CSS pixel
    };

    explicit WebSurfaceQt(Placement placement);
    ~WebSurfaceQt() override;

    // Answers whether a page-initiated main-frame navigation may go on.
    // Loads asked for by load() are not put to it.
    std::function<bool(const QUrl&)> onNavigation;
    std::function<void(const QUrl&)> onUrlChanged;
    std::function<void(bool ok)> onLoadFinished;

    // A statement asked while a load asked here still runs waits for that
    // page, as it was meant for it: run at once, it would land in the page
    // being left, or in none. Asked before a new load, it is dropped.
    void load(const QUrl& url);
    // Runs the statement in the page; the answer is ignored.
    void runJavaScript(const QString& statement);
    // Runs the statement and waits for its value, at most timeoutMs, while
    // the engine's events go on; user input and the app's clock wait (see
    // nestedWaits). Invalid on timeout or when the statement failed.
    QVariant evaluate(const QString& statement, int timeoutMs);

    // The view's rectangle in stage pixels.
    void setRect(const QRectF& stageRect);
    QRectF rect() const { return rect_; }
    void setShown(bool shown);
    bool shown() const { return shown_; }
    // The page's current address, percent-encoded; empty before any load.
    std::string location() const;
    // Draws the view into bitmap, scaled to the bitmap's size.
    void grabInto(rt::BitmapData& bitmap) const;

    // The engine's widget; null when there is no engine or it has gone
    // with its host.
    QWidget* view() const;
    // Navigations put to onNavigation so far, and the last answer.
    int decisions() const { return decisions_; }
    bool lastAllowed() const { return lastAllowed_; }
    const Placement& placement() const { return placement_; }

    // While held, a new surface makes no engine: it keeps its loads and
    // statements, in order, until release. The window holds them until
    // its first frame is painted, which needs no web engine.
    static void holdEngines();
    static void releaseEngines();
    bool hasEngine() const { return engine_ != nullptr; }

    // While above zero, a statement is being waited for: the window's clock
    // and script must not step, so that no app code runs inside app code.
    static int nestedWaits();

    // The address as the web view reports it: percent-encoded.
    static std::string encoded(const QUrl& url);

  private:
    void place();
    // Makes the engine now if it is still to come.
    void makeEngine();

    Placement placement_;
    std::unique_ptr<WebEngineView> engine_;
    bool engineMade_ = false;
    // What was asked before the engine came: a load (url) or a statement.
    struct Pending {
        bool isLoad;
        QUrl url;
        QString statement;
    };
    std::vector<Pending> pending_;
    // A load asked here has not finished yet, and the statements for its page.
    bool loading_ = false;
    std::vector<QString> afterLoad_;
    QRectF rect_;
    bool shown_ = false;
    int decisions_ = 0;
    bool lastAllowed_ = false;
};

}  // namespace qtfront
