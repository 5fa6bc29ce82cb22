// The peer of the window benchmarks: the least a Qt program does to show a
// window of the app's size. `--first-frame-exit` ends it once the first frame
// is painted (start-up); `--first-frame-png FILE` first writes that frame to
// FILE as a PNG, as the headless runner's screenshot does; `--quit-after MS`
// keeps it open, idle, that long.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class Surface : public QWidget {
  public:
    bool exitOnFirstFrame = false;
    QString png;

  private:
    bool done_ = false;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.end();
        if (exitOnFirstFrame && !done_) {
            done_ = true;
            QTimer::singleShot(0, this, [this] {
                if (!png.isEmpty() && !grab().save(png, "PNG")) std::exit(1);
                std::printf("first-frame\n");
                std::fflush(stdout);
                QApplication::quit();
            });
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Surface surface;
    int quitAfter = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--first-frame-exit") == 0) surface.exitOnFirstFrame = true;
        if (std::strcmp(argv[i], "--first-frame-png") == 0 && i + 1 < argc) {
            surface.exitOnFirstFrame = true;
            surface.png = QString::fromLocal8Bit(argv[++i]);
        }
        if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) quitAfter = std::atoi(argv[++i]);
    }
    surface.setFixedSize(640, 960);
    surface.show();
    if (quitAfter >= 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    return app.exec();
}
