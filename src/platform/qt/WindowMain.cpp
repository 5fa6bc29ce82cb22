// The entry of the window module: the options, the display check and the
// window's run.
#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/qt/WindowFrontEnd.h"
#include "platform/qt/WindowModule.h"

extern "C" __attribute__((visibility("default"))) int tormello_window_main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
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
    QApplication qt(argc, argv);
    return qtfront::runWindow(*options);
}

// Checked where the program looks the entry up.
static_assert(std::is_same_v<decltype(&tormello_window_main), qtfront::WindowEntry>);
