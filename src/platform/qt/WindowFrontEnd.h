#pragma once
// The window front end: real services on a real clock, the app on a stage
// painted by a StageWidget.
//
//   tormello [--screen WxH] [--device TEXT] [--arch ARCH] [--dpi N]
//            [--storage DIR] [--host URL] [--now ISO-DATETIME]
//            [--screenshot FILE] [--quit-after MS] [--first-frame-exit]
//            [--script FILE|-] [--no-position-source]
//
// The stage has the --screen size (640x960 by default), less the 20 pixels
// a desktop keeps when no phone is presented (the app leaves them free);
// the window shows it scaled down when it does not fit the monitor, and
// screenshots are drawn at the stage's own size all the same. Storage defaults to
// ~/.local/share/tormello. --screenshot grabs the window after --quit-after
// (3000 ms by default) and quits; --first-frame-exit prints "first-frame"
// once the first frame is painted and quits (for the start-up benchmark).
// --script runs the runner's commands on the real clock with the real web
// engine (replies on standard output, one line each) and quits at its end;
// scripted, the addresses the app opens are kept for `opened`, not handed to
// the desktop. --no-position-source: a device without one (the app's fixed
// point; `position` is refused).
#include <optional>
#include <string>
#include <vector>

#include "platform/common/RunnerOptions.h"

namespace qtfront {

struct WindowOptions {
    common::RunnerOptions base;
    std::string screenshot;
    long quitAfterMs = -1;  // -1: run until the window closes
    bool firstFrameExit = false;
    bool scripted = false;  // --script given

    static std::optional<WindowOptions> parse(const std::vector<std::string>& args,
                                              std::string& error);
};

// Needs a QApplication. Returns the exit code.
int runWindow(const WindowOptions& options);

std::string defaultStorageDir();

}  // namespace qtfront
