#pragma once
// The command line both front ends read:
//
//   [--host URL] [--storage DIR] [--assets DIR] [--device TEXT] [--arch ARCH]
//   [--screen WxH] [--dpi N] [--now ISO-DATETIME] [--script FILE|-]
//   [--set NAME=VALUE]... [--no-position-source]
//
// --now is local time; without it the clock starts at the real time.
// --device "iPhone OS ..." or "Android ..." presents a phone (ARM) unless
// --arch says otherwise. Without --dpi the screen has a phone's density
// for its size (phoneDpi). helpText() tells all of it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/services/DeviceInfo.h"

namespace common {

struct RunnerOptions {
    std::string host;        // empty: the app's own setting
    std::string storageDir;  // empty: the front end's default
    std::string appDir;      // empty: the packaged assets
    rt::DeviceFacts device;
    std::int64_t wallStartMs = 0;  // 0: the real time
    std::string script = "-";
    // The app's settings from --set, in the order given.
    std::vector<std::pair<std::string, std::string>> settings;
    bool positionSource = true;  // false: a device without one

    // Parses the command line (without the program name; --headless is
    // skipped). nullopt, with a reason, for an unknown option or a bad value.
    static std::optional<RunnerOptions> parse(const std::vector<std::string>& args,
                                              std::string& error);
};

// What --help prints: every option of both front ends.
const char* helpText();

// "2015-02-05T10:30" or "2015-02-05T10:30:00" in local time (TZ), or with a
// trailing "Z" in UTC; also "2015-02-05 10:30:00". nullopt when malformed.
std::optional<std::int64_t> parseIsoDateTime(const std::string& text);

// Device facts from the command line's description: "iPhone OS ..." and
// "Android ..." present a phone with an ARM processor unless arch says
// otherwise; anything else is a desktop ("x86").
rt::DeviceFacts deviceFacts(const std::string& os, const std::string& arch, int width, int height,
                            int dpi);

}  // namespace common
