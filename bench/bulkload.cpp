// The first-start load of the weather tables on a real-time event thread.
//
// The clock is driven by real elapsed time, as the window drives it: 60
// frames a second, timers when due, worker answers as soon as they are
// posted (the driver sleeps until the next thing is due or an answer wakes
// it). It prints the longest single stall of the event thread, the frames
// whose work overran 16.7 ms, and the load's whole time against the waits
// it is made to take: the 100 ms pauses alone, and the pauses plus the
// frames the reader is paced by.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/headless/TestServices.h"
#include "zz/SqlDb.h"

#include "BenchSupport.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point t) {
    return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

struct Result {
    int rows = 0;
    double totalMs = 0;
    double longestStallMs = 0;
    double longestFrameWorkMs = 0;
    double longestFrameGapMs = 0;
    int frames = 0;
    int framesOver = 0;
    double pausesMs = 0;
    double readerFramesMs = 0;
    bool ok = false;
};

// rows < 0: the packaged tables as they are.
Result run(const fs::path& root, int rows) {
    const fs::path assets = fs::path(TORMELLO_SOURCE_DIR) / "assets" / "data";
    fs::remove_all(root);
    fs::create_directories(root / "app" / "data");
    fs::create_directories(root / "storage");
    Result r;
    std::size_t readerFrames = 0;
    int dataRows = 0;
    for (const char* name : {"3bmeteo_simbolizz.csv", "3bmeteo_simbolidesczz.csv"}) {
        std::string text = benchsupport::readFile(assets / name);
        if (rows >= 0) text = benchsupport::grown(text, rows);
        std::ofstream(root / "app" / "data" / name, std::ios::binary) << text;
        // A frame per 1800 characters (not bytes), one at least.
        std::size_t chars = 0;
        for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
        readerFrames += std::max<std::size_t>(1, (chars + 1799) / 1800);
        std::stringstream lines(text);
        int n = -1;  // the header
        for (std::string l; std::getline(lines, l);) n += l.empty() ? 0 : 1;
        dataRows += n;
    }
    r.rows = dataRows;
    r.pausesMs = 100.0 * (dataRows / 301);
    r.readerFramesMs = readerFrames * rt::Clock::FRAME_MS;

    headless::TestServicesOptions o;
    o.appDir = (root / "app").string();
    o.storageDir = (root / "storage").string();
    headless::TestServices services(o);
    rt::Clock& clock = services.clock();
    clock.setRealTime(true);
    SqlDb db;

    const Steady::time_point start = Steady::now();
    double frameStart = -1;  // real ms of the last frame tick
    double frameWork = 0;    // event-thread time spent since that tick
    clock.addFrameListener([&] {
        const double now = msSince(start);
        if (frameStart >= 0) {
            r.longestFrameGapMs = std::max(r.longestFrameGapMs, now - frameStart);
            r.longestFrameWorkMs = std::max(r.longestFrameWorkMs, frameWork);
            if (frameWork > 1000.0 / 60.0) ++r.framesOver;
            ++r.frames;
        }
        frameStart = now;
        frameWork = 0;
    });
    const double origin = clock.now();
    db.createDb();
    while (db.isLoading()) {
        const Steady::time_point t = Steady::now();
        clock.advanceTo(origin + msSince(start));
        const double spent = msSince(t);
        r.longestStallMs = std::max(r.longestStallMs, spent);
        frameWork += spent;
        // Asleep until something is due or an answer is posted.
        const double idle = clock.nextDueTime() - (origin + msSince(start));
        if (db.isLoading() && idle > 0 && !clock.hasPosted()) clock.waitForPosted(idle);
    }
    r.totalMs = msSince(start);
    r.ok = !db.loadFailed();
    return r;
}

const char* verdict(bool met) {
    return met ? "met" : "NOT met";
}

void print(const char* what, const Result& r) {
    std::printf("%s: %d rows, %s\n", what, r.rows, r.ok ? "committed" : "FAILED");
    std::printf(
        "  %s, longest single stall of the event thread: %.3f ms (goal: at most 4 ms: %s)\n", what,
        r.longestStallMs, verdict(r.longestStallMs <= 4));
    std::printf(
        "  %s, frames: %d, work over 16.7 ms in %d (%.1f%%, goal: none: %s); longest frame work"
        " %.3f ms, longest gap between frames %.2f ms\n",
        what, r.frames, r.framesOver, r.frames ? 100.0 * r.framesOver / r.frames : 0.0,
        verdict(r.framesOver == 0), r.longestFrameWorkMs, r.longestFrameGapMs);
    std::printf("  wall time %.0f ms\n", r.totalMs);
    std::printf("  against the pauses alone (%.0f ms): ", r.pausesMs);
    if (r.pausesMs > 0)
        std::printf("%.2fx\n", r.totalMs / r.pausesMs);
    else
        std::printf("no pauses\n");
    const double paced = r.pausesMs + r.readerFramesMs;
    std::printf(
        "  %s, wall time %.0f ms against the pauses plus the reader's frames (%.0f ms): %.2fx"
        " (goal: at most 1.1x: %s)\n",
        what, r.totalMs, paced, r.totalMs / paced, verdict(r.totalMs <= 1.1 * paced));
}

}  // namespace

int main() {
    const fs::path root =
        fs::temp_directory_path() / ("tormello-bulkload-" + std::to_string(::getpid()));
    print("Packaged tables", run(root, -1));
    print("Tables of 1204 rows each", run(root, 1204));
    fs::remove_all(root);
    return 0;
}
