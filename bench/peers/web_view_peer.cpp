// The peer of the launch and idle benchmarks: the least a Qt program does to
// show the map page with its road network. It loads the page in a
// QWebEngineView the size of the app's map, at the app's zoom, and 400 ms
// after the page has loaded sends the same layer statement the app sends.
//
//   web_view_peer URL STATEMENT-FILE [--quit-after MS]
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The page reports its events by setting its address, as in the app; they
// are not followed.
class Page : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    bool acceptNavigationRequest(const QUrl&, NavigationType type, bool isMainFrame) override {
        return !isMainFrame || type == NavigationTypeTyped || type == NavigationTypeRedirect;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: web_view_peer URL STATEMENT-FILE [--quit-after MS]\n");
        return 2;
    }
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "web_view_peer: cannot read %s\n", argv[2]);
        return 2;
    }
    QString statement = QString::fromUtf8(file.readAll()).trimmed();
    if (statement.startsWith("javascript:")) statement = statement.mid(11);
    int quitAfter = -1;
    for (int i = 3; i < argc; ++i)
        if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) quitAfter = std::atoi(argv[++i]);

    QWebEngineView view;
    auto* page = new Page(&view);
    view.setPage(page);
    // The app's map: 640 by 686 stage pixels, two of them to a CSS pixel.
    view.setFixedSize(640, 686);
    view.setZoomFactor(2);
    bool sent = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, &view, [&](bool) {
        if (sent) return;
        sent = true;
        QTimer::singleShot(400, &view, [&] { page->runJavaScript(statement); });
    });
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    if (quitAfter >= 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    return app.exec();
}
