#pragma once
// The window is a module beside the program (tormello-window.so), loaded
// only when a window is asked for: a headless run then never maps the
// widgets, the web engine or positioning, which are most of the window's
// start-up time and memory. A separate window program would do the same,
// but it would load Qt Gui and the app a second time after an exec.
//
// The module takes the app and the runtime from the program that loads it.
namespace qtfront {

// The module's one entry: the window's whole run, from the command line
// (program name included) to its exit code.
using WindowEntry = int (*)(int argc, char** argv);
inline constexpr const char* WINDOW_ENTRY = "tormello_window_main";
inline constexpr const char* WINDOW_MODULE = "tormello-window.so";

}  // namespace qtfront
