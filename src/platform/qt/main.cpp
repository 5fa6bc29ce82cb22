// The tormello program: the window, or with --headless the scripted runner
// on the virtual clock (with offscreen screenshots).
#include <QApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/headless/HeadlessRunner.h"
#include "platform/qt/ImageLoaderQt.h"
#include "platform/qt/ScreenshotRendererQt.h"
#include "platform/qt/WebSurfaceQt.h"
#include "platform/qt/WindowFrontEnd.h"
#include "runtime/net/HttpClientCurl.h"
#include "runtime/services/Files.h"
#include "runtime/services/Runtime.h"

namespace {

int headlessMain(int argc, char** argv, const std::vector<std::string>& args) {
    // Screenshots need fonts and a paint device, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication qt(argc, argv);
    qtfront::ScreenshotRendererQt renderer;
    headless::HeadlessRunner::Parts parts;
    parts.app = common::makeTormelloApp();
    parts.http = [](rt::Clock& clock) {
        return std::make_unique<rt::HttpClientCurl>(
            clock, rt::HttpClientCurl::Settings::fromAppSettings(rt::Runtime::files()));
    };
    parts.screenshots = &renderer;
    parts.decoder = [](const std::string& path) {
        return qtfront::ImageLoaderQt::decodeFile(rt::Runtime::files().appPath(path));
    };
    return headless::runHeadless(args, std::move(parts));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args) {
        if (a == "--headless") return headlessMain(argc, argv, args);
        if (a == "--version") {
            std::cout << "tormello " << TORMELLO_VERSION << "\n";
            return 0;
        }
    }
    std::string error;
    auto options = qtfront::WindowOptions::parse(args, error);
    if (!options) {
        std::cerr << "tormello: " << error << "\n";
        return 2;
    }
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
        std::cerr << "tormello: no display to open the window on; try --headless, or xvfb-run\n";
        return 2;
    }
    qtfront::WebSurfaceQt::prepareEngine();
    QApplication qt(argc, argv);
    return qtfront::runWindow(*options);
}
