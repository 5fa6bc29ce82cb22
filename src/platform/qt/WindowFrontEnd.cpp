#include "platform/qt/WindowFrontEnd.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/common/AssetsDir.h"
#include "platform/common/DeviceInfoExtensionEmulated.h"
#include "platform/common/ExtensionFactoryEmulated.h"
#include "platform/common/FilesDir.h"
#include "platform/common/HostedApp.h"
#include "platform/common/HttpClientRecorder.h"
#include "platform/common/ScreenSize.h"
#include "platform/common/ScriptInterpreter.h"
#include "platform/common/UrlOpenerRecorder.h"
#include "platform/qt/ExtensionFactoryQt.h"
#include "platform/qt/GeolocationQt.h"
#include "platform/qt/ImageLoaderQt.h"
#include "platform/qt/ScriptDeviceQt.h"
#include "platform/qt/StageWidget.h"
#include "platform/qt/TextMeasureQt.h"
#include "platform/qt/UrlOpenerQt.h"
#include "platform/qt/WebSurfaceQt.h"
#include "platform/qt/NotifierDBus.h"
#include "platform/common/NotifierRecorder.h"
#include "platform/qt/WebViewQt.h"
#include "platform/qt/WindowGrab.h"
#include "platform/qt/WindowScript.h"
#include "runtime/display/Stage.h"
#include "runtime/net/HttpClientCurl.h"
#include "runtime/services/KeyValueStoreFile.h"
#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"

namespace qtfront {

namespace {
// The longest the web engine waits for the first frame.
constexpr int FIRST_FRAME_WAIT_MS = 1000;
}  // namespace

// The first variable that is set and not empty wins: XDG_DATA_HOME=/data gives /data/tormello, and
// HOME=/home/u alone gives /home/u/.local/share/tormello. Nothing is created here; runWindow makes
// the directory.
std::string defaultStorageDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/tormello";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/tormello";
    return (std::filesystem::temp_directory_path() / "tormello").string();
}

std::optional<WindowOptions> WindowOptions::parse(const std::vector<std::string>& args,
                                                  std::string& error) {
    WindowOptions w;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--screenshot" || a == "--quit-after") {
            // The next argument is the value whatever it looks like, so "--screenshot --script"
            // writes to a file named "--script".
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return std::nullopt;
            }
            std::string v = args[++i];
            if (a == "--screenshot") {
                w.screenshot = v;
            } else {
                char* end = nullptr;
                long ms = std::strtol(v.c_str(), &end, 10);
                // The whole text must be a number: "500" leaves end at the terminator, while "5s"
                // leaves it at the "s" and is refused. A negative value is refused because -1
                // stands for no time limit. Empty text needs its own test, as strtol stops at the
                // terminator there too.
                if (v.empty() || *end || ms < 0) {
                    error = "--quit-after takes milliseconds, got \"" + v + "\"";
                    return std::nullopt;
                }
                w.quitAfterMs = ms;
            }
        } else if (a == "--script") {
            w.scripted = true;
            // The flag is noted and still passed on; its file name or "-" follows into rest on the
            // next turn, so RunnerOptions sees both.
            rest.push_back(a);
        } else if (a == "--first-frame-exit") {
            w.firstFrameExit = true;
        } else {
            rest.push_back(a);
        }
    }
    auto base = common::RunnerOptions::parse(rest, error);
    if (!base) return std::nullopt;
    w.base = *base;
    if (w.base.storageDir.empty()) w.base.storageDir = defaultStorageDir();
    if (w.base.appDir.empty()) w.base.appDir = common::findAssetsDir();
    // Only the quit timer takes the screenshot, so asking for one without a time has to set a
    // time. An explicit 0 is kept.
    if (!w.screenshot.empty() && w.quitAfterMs < 0) w.quitAfterMs = 3000;
    return w;
}

int runWindow(const WindowOptions& o) {
    const auto& dev = o.base.device;
    std::int64_t wallStart = o.base.wallStartMs
                                 ? o.base.wallStartMs
                                 : std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
    std::error_code ec;
    std::filesystem::create_directories(o.base.storageDir, ec);

    rt::Clock clock(wallStart);
    common::FilesDir files(o.base.appDir, o.base.storageDir);
    TextMeasureQt measure;
    ImageLoaderQt images(clock, files);
    rt::KeyValueStoreFile prefs(files.storagePath(common::PREFS_FILE));
    // Scripted, the addresses stay here (see UrlOpenerQt).
    common::UrlOpenerRecorder opened;
    UrlOpenerQt urls(o.scripted ? &opened : nullptr);
    // Nor does a scripted window notify the desktop.
    common::NotifierRecorder notified;
    NotifierDBus desktopNotifier;
    // The desktop's position source; without a usable one, or with
    // --no-position-source, the app takes its fixed position.
    GeolocationQt geolocation(o.base.positionSource ? GeolocationQt::Choice::DesktopDefault
                                                    : GeolocationQt::Choice::NoSource);
    rt::HttpClientCurl curl(clock, rt::HttpClientCurl::Settings::fromAppSettings(files));
    common::HttpClientRecorder http(curl);
    const common::StageSize size = common::stageSizeFor(dev);
    auto stage = std::make_shared<rt::Stage>(size.width, size.height);
    stage->setFullScreenSize(dev.screenResolutionX, dev.screenResolutionY);

    double scale = 1;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect avail = screen->availableGeometry();
        scale = std::min({1.0, avail.width() * 0.95 / size.width,
                          avail.height() * 0.92 / size.height});
        if (scale <= 0) scale = 1;
    }
    // The page is laid out as on a phone: a CSS pixel is two stage pixels on
    // a screen drawn for 640 pixels across.
    const double density = dev.screenResolutionX >= 640 ? 2 : 1;
    StageWidget widget(*stage, clock, nullptr, scale);
    widget.setWindowTitle("Tormello");
    WebViewQtFactory webViews({&widget, scale, density});
    auto app = common::makeTormelloApp();
    // The iOS web view's points: two pixels each on a retina screen.
    const double pointScale = dev.screenResolutionX == 320 || dev.screenResolutionY == 320 ? 1 : 2;
    ExtensionFactoryQt extensions(clock, {&widget, scale, pointScale}, pointScale, [&app] {
        return app ? app->webViewExtensionId() : std::string();
    });
    common::ExtensionFactoryEmulated emulated(&extensions);
    common::DeviceInfoExtensionEmulated::offer(emulated, clock, *app, dev);

    rt::Services s;
    s.clock = &clock;
    s.http = &http;
    s.files = &files;
    s.prefs = &prefs;
    s.geolocation = &geolocation;
    s.urls = &urls;
    s.notifier = o.scripted ? static_cast<rt::Notifier*>(&notified) : &desktopNotifier;
    s.webViews = &webViews;
    s.extensions = &emulated;
    s.images = &images;
    s.textMeasure = &measure;
    s.stage = stage.get();
    s.device = dev;
    rt::Runtime::install(s);
    stage->startFrames();
    // The first frame shows no page: the web engine (its module, its OpenGL
    // context, its processes) comes after it, with whatever the app asked
    // of its views meanwhile. Should no frame be painted (a hidden window),
    // it comes all the same.
    WebSurfaceQt::holdEngines();
    QTimer::singleShot(FIRST_FRAME_WAIT_MS, &widget, [] { WebSurfaceQt::releaseEngines(); });

    std::string refused;
    if (!common::applyStartOptions(o.base, *app, refused)) {
        std::cerr << "tormello: " << refused << "\n";
        app.reset();
        rt::Runtime::install({});
        return 2;
    }
    app->start(*stage);

    int code = 0;
    widget.onFirstFrame = [&o] {
        if (o.firstFrameExit) {
            std::cout << "first-frame" << std::endl;
            QCoreApplication::quit();
            return;
        }
        WebSurfaceQt::releaseEngines();
    };
    if (o.quitAfterMs >= 0) {
        QTimer::singleShot(static_cast<int>(o.quitAfterMs), &widget, [&widget, &o, &code, size] {
            if (!o.screenshot.empty() && !grabAtStageSize(widget, size.width, size.height)
                                              .save(QString::fromStdString(o.screenshot), "PNG")) {
                std::cerr << "tormello: could not write " << o.screenshot << "\n";
                code = 1;
            }
            QCoreApplication::quit();
        });
    }
    ScriptDeviceQt device(*stage, clock, widget, webViews, extensions, geolocation,
                          o.scripted ? &opened : nullptr);
    common::ScriptInterpreter interpreter(device, app.get(), &http);
    WindowScript script(interpreter, std::cout);
    script.setPendingWork([&device] { return device.takePendingWrite(); });
    if (o.scripted) {
        std::string error;
        if (!script.start(o.base.script, error)) {
            std::cerr << "tormello: " << error << "\n";
            code = 2;
            app.reset();
            stage->removeChildren();
            rt::Runtime::install({});
            return code;
        }
    }
    widget.show();
    int rc = QApplication::exec();
    if (!code) code = rc;
    app.reset();
    stage->removeChildren();
    rt::Runtime::install({});
    return code;
}

}  // namespace qtfront
