// The first-start load of the weather tables on a real-time event thread.
//
// The clock is driven by real elapsed time: 60 frames a second, timers when
// due, worker answers as soon as they are posted (the driver yields while
// idle rather than sleeping, standing for one that a post wakes at once). It prints the longest
// single stall of the event thread, the frames whose work overran 16.7 ms, and the load's whole
// time against the waits it is made to take (the 100 ms pauses and the frames the reader is paced
// by).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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
        readerFrames += text.size() / 1800 + 1;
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
        // Idle until something is due or an answer was posted, as a driver
        // that is woken by posted work would be.
        while (db.isLoading() && !clock.hasPosted() &&
               origin + msSince(start) < clock.nextDueTime()) {
            std::this_thread::yield();
        }
    }
    r.totalMs = msSince(start);
    r.ok = !db.loadFailed();
    return r;
}

void print(const char* what, const Result& r) {
    std::printf("%s: %d rows, %s\n", what, r.rows, r.ok ? "committed" : "FAILED");
    std::printf("  longest single stall of the event thread: %.3f ms (goal: at most 4 ms)\n",
                r.longestStallMs);
    std::printf(
        "  frames: %d, work over 16.7 ms in %d (%.1f%%, goal: none); longest frame work %.3f ms,"
        " longest gap between frames %.2f ms\n",
        r.frames, r.framesOver, r.frames ? 100.0 * r.framesOver / r.frames : 0.0,
        r.longestFrameWorkMs, r.longestFrameGapMs);
    std::printf("  wall time %.0f ms\n", r.totalMs);
    std::printf("  against the pauses alone (%.0f ms): ", r.pausesMs);
    if (r.pausesMs > 0)
        std::printf("%.2fx\n", r.totalMs / r.pausesMs);
    else
        std::printf("no pauses\n");
    std::printf("  against the pauses plus the reader's frames (%.0f ms): %.2fx (goal: at most 1.1x)\n",
                r.pausesMs + r.readerFramesMs, r.totalMs / (r.pausesMs + r.readerFramesMs));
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
