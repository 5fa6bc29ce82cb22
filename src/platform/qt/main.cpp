// The tormello program: with --headless the scripted runner on the virtual
// clock (with offscreen screenshots, Qt Gui only); otherwise the window,
// loaded from its module beside the program.
#include <dlfcn.h>

#include <QGuiApplication>

#include <iostream>
#include <string>
#include <vector>

#include "platform/common/AssetsDir.h"
#include "platform/common/RunnerOptions.h"
#include "platform/headless/HeadlessRunner.h"
#include "platform/qt/FontWarmUp.h"
#include "platform/qt/ImageLoaderQt.h"
#include "platform/qt/ScreenshotRendererQt.h"
#include "platform/qt/WindowModule.h"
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

int windowMain(int argc, char** argv) {
    const std::string path = common::programDir() + "/" + qtfront::WINDOW_MODULE;
    // Bound at once: a module that does not fit the program fails here, with
    // its reason, and not halfway through the run.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::cerr << "tormello: cannot load the window: " << ::dlerror() << "\n";
        return 2;
    }
    auto entry = reinterpret_cast<qtfront::WindowEntry>(::dlsym(module, qtfront::WINDOW_ENTRY));
    if (!entry) {
        std::cerr << "tormello: " << path << " has no window in it\n";
        return 2;
    }
    // After the module: the loader and the font reading would only wait
    // for each other.
    qtfront::FontWarmUp fonts;
    // Never unloaded: Qt keeps pointers into it until the process ends.
    return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Asked for anywhere, before any option is read.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::cout << common::helpText();
            return 0;
        }
    for (const auto& a : args) {
        if (a == "--headless") {
            // Both front ends draw text in their first frame.
            qtfront::FontWarmUp fonts;
            return headlessMain(argc, argv, args);
        }
        if (a == "--version") {
            std::cout << "tormello " << TORMELLO_VERSION << "\n";
            return 0;
        }
    }
    return windowMain(argc, argv);
}
