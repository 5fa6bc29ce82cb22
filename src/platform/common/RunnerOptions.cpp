#include "platform/common/RunnerOptions.h"

#include <cstdio>
#include <ctime>

#include "platform/common/ScreenSize.h"
#include "platform/common/ScriptSyntax.h"

namespace common {

std::optional<std::int64_t> parseIsoDateTime(const std::string& text) {
    std::string t = trim(text);
    bool utc = false;
    if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) {
        utc = true;
        t.pop_back();
    }
    int y, mo, d, h = 0, mi = 0, s = 0;
    char sep = 0;
    int used = 0;
    // %n stores how far the scan came and is not counted in n. A bare date such as 2015-02-05 runs
    // out at %c, so n is 3 and used stays 0; it is then set to 10 and the time is midnight.
    int n = std::sscanf(t.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &used);
    if (n == 3 && t.size() == 10) {
        h = mi = 0;
        used = 10;
    } else if (n < 6 || (sep != 'T' && sep != ' ')) {
        return std::nullopt;
    }
    // What follows the minutes must be exactly the seconds: for 2015-02-05T10:30:05 used is 16 and
    // used2 is 3, which makes the full 19. One more character at the end and the text is refused.
    if (static_cast<size_t>(used) < t.size()) {
        int used2 = 0;
        if (std::sscanf(t.c_str() + used, ":%2d%n", &s, &used2) != 1 ||
            static_cast<size_t>(used + used2) != t.size())
            return std::nullopt;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 ||
        s < 0)
        return std::nullopt;
    // A day the month does not have is refused, not rolled into the next.
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > DAYS[mo - 1] + (mo == 2 && leap ? 1 : 0)) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 lets mktime work out from the time zone whether summer time holds on that day; timegm
    // reads the fields as UTC.
    tm.tm_isdst = -1;
    std::time_t secs = utc ? ::timegm(&tm) : std::mktime(&tm);
    if (secs == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(secs) * 1000;
}

rt::DeviceFacts deviceFacts(const std::string& os, const std::string& arch, int width, int height,
                            int dpi) {
    rt::DeviceFacts f;
    if (!os.empty()) f.os = os;
    // Asks f.os, not os: with no --device the default description decides.
    bool phone =
        f.os.find("iPhone") != std::string::npos || f.os.find("Android") != std::string::npos;
    f.cpuArchitecture = !arch.empty() ? arch : (phone ? "ARM" : "x86");
    f.screenResolutionX = width;
    f.screenResolutionY = height;
    f.dpi = dpi;
    return f;
}

const char* helpText() {
    return R"(usage: tormello [OPTION]...            the window
       tormello --headless [OPTION]...  the runner on the virtual clock

Options of both:
  --host URL            the service host (default: the app's own setting)
  --storage DIR         the app's storage folder (window: ~/.local/share/tormello;
                        headless: a fresh temporary folder, removed at the end)
  --assets DIR          the application directory (default: the packaged assets)
  --device TEXT         the operating system presented, "iPhone OS 7.0.4 iPhone5,2"
                        or "Android 4.4" for a phone; default a desktop ("Linux")
  --arch ARCH           the processor presented (default ARM for a phone, x86
                        otherwise); the app sizes its screen by it
  --screen WxH          the screen in pixels (default 640x960); a desktop keeps
                        20 pixels of its height, so the app and its screenshots
                        are WxH on a phone and Wx(H-20) on a desktop
  --dpi N               the screen's density; without it, a phone's of the
                        screen's short side: 163 up to 320 pixels, 240 at 480,
                        326 at 640 (the default screen), 420 at 1080, 515 from
                        1440, in proportion between
  --now ISO-DATETIME    the clock's start, local time (2015-02-05T10:30:00)
  --set NAME=VALUE      a setting of Globals at start; may be repeated
  --no-position-source  a device without a position source
  --script FILE|-       commands to run, one a line (see the README)

Options of the window:
  --screenshot FILE     write a picture of the app after --quit-after and quit
  --quit-after MS       quit after MS milliseconds (3000 with --screenshot)
  --first-frame-exit    print "first-frame" once the first frame is painted, quit

  --help                this text
  --version             the program's version
)";
}

std::optional<RunnerOptions> RunnerOptions::parse(const std::vector<std::string>& args,
                                                  std::string& error) {
    RunnerOptions o;
    std::string os, arch;
    int w = 640, h = 960, dpi = rt::DeviceFacts{}.dpi;
    bool dpiGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--headless") continue;
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "--host") {
            if (!value(o.host)) return std::nullopt;
        } else if (a == "--storage") {
            if (!value(o.storageDir)) return std::nullopt;
        } else if (a == "--assets") {
            if (!value(o.appDir)) return std::nullopt;
        } else if (a == "--device") {
            if (!value(os)) return std::nullopt;
        } else if (a == "--arch") {
            if (!value(arch)) return std::nullopt;
        } else if (a == "--script") {
            if (!value(o.script)) return std::nullopt;
        } else if (a == "--screen") {
            if (!value(v)) return std::nullopt;
            if (!parseSize(v, w, h)) {
                error = "--screen takes WIDTHxHEIGHT, got \"" + v + "\"";
                return std::nullopt;
            }
        } else if (a == "--dpi") {
            if (!value(v)) return std::nullopt;
            auto p = parsePositiveInt(v);
            if (!p) {
                error = "--dpi takes a positive whole number, got \"" + v + "\"";
                return std::nullopt;
            }
            dpi = *p;
            dpiGiven = true;
        } else if (a == "--now") {
            if (!value(v)) return std::nullopt;
            auto ms = parseIsoDateTime(v);
            if (!ms) {
                error =
                    "--now takes a date and time of the calendar like 2015-02-05T10:30:00, got \"" +
                    v + "\"";
                return std::nullopt;
            }
            o.wallStartMs = *ms;
        } else if (a == "--set") {
            if (!value(v)) return std::nullopt;
            size_t eq = v.find('=');
            if (eq == 0 || eq == std::string::npos) {
                error = "--set takes NAME=VALUE, got \"" + v + "\"";
                return std::nullopt;
            }
            o.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--no-position-source") {
            o.positionSource = false;
        } else {
            error = "unknown option " + a;
            return std::nullopt;
        }
    }
    o.device = deviceFacts(os, arch, w, h, dpi);
    // The screen is a phone's (the default one too, the artwork's own
    // 640x960): its density is a phone's of that size.
    if (!dpiGiven) o.device.dpi = phoneDpi(w, h);
    return o;
}

}  // namespace common
