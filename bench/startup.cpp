// Start-up time: from process start to the first frame, for the headless
// runner (its first screenshot, a PNG, measured without a display) and for
// the window under Xvfb (its first paint), offline and as a returning user
// (a province stored, against a local tormello-host), each next to a peer
// measured in the same run: a minimal Qt program showing one window of the
// same size until its first frame, offscreen for the runner (encoding that
// frame as a PNG too) and on the same X server for the window. The goal:
// at most 100 ms to the first frame and at most 2x the peer.
//
// Without a display an Xvfb server is started once for the window runs, so
// its own start-up is not counted. Each run's peak memory (max RSS, up to
// the first frame) is printed beside its time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/common/AssetsDir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double TARGET_MS = 100;
constexpr double TARGET_RATIO = 2;
std::string g_bin;
std::string g_peer;
std::string g_tmp;
std::string g_hostUrl;       // empty: no host, no returning user
std::string g_userTemplate;  // a returning user's storage, copied for each run
// The keys are the names given to record(), and main's table of pairs must spell them the same
// way.
std::map<std::string, std::vector<double>> g_samples;
std::map<std::string, std::vector<double>> g_rssMb;

// The parent's ends of the two pipes: in feeds the child's standard input, out reads its standard
// output. Each child must go through finish(), which closes both and reaps the process.
struct Child {
    pid_t pid = -1;
    int in = -1, out = -1;
};

// display false: the child sees no X display and draws offscreen.
Child spawn(const std::vector<std::string>& args, bool display = true) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) || ::pipe(fromChild)) std::abort();
    Child c;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        // The child's error output is thrown away, so its warnings do not mix with the results.
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        // Changed after the fork, so only this child is affected and the parent keeps its display
        // for later runs.
        if (!display) {
            ::unsetenv("DISPLAY");
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        // The pointers borrow from args, which stays alive up to the exec; execv needs the closing
        // null. If it fails, the child exits and the parent sees the end of output.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The child's ends were closed just above. Were the parent to keep the write end of the output
    // pipe, it would never see end of file when a child dies early.
    c.in = toChild[1];
    c.out = fromChild[0];
    return c;
}

// Reads until the output holds `marker`; false on end of output or time-out.
bool readUntil(int fd, const std::string& marker, int timeoutMs = 30000) {
    // Everything read is kept, so a marker split over two reads, "first-" and then "frame", is
    // still found.
    std::string seen;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (seen.find(marker) == std::string::npos) {
        // The time left is worked out anew on each pass, so the limit covers the whole wait and a
        // chatty child cannot extend it.
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) return false;
        ssize_t n = ::read(fd, buf, sizeof buf);
        // Zero means the child closed its output, usually by exiting, so the marker can no longer
        // come.
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// Ends the child; its peak resident memory in MB.
double finish(Child& c) {
    // A child that has already quit by itself keeps its pid until wait4 reaps it, so the signal
    // cannot hit another process.
    if (c.in >= 0) ::close(c.in);
    ::kill(c.pid, SIGTERM);
    rusage usage{};
    ::wait4(c.pid, nullptr, 0, &usage);
    ::close(c.out);
    // Linux gives ru_maxrss in kilobytes: 51200 becomes 50 MB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::vector<std::string> common(const std::string& storage) {
    // A refused host: the configuration falls back at once, as offline.
    return {"--host", "http://127.0.0.1:9/", "--storage", storage};
}

void record(benchmark::State& state, const std::string& name, double ms, double rssMb) {
    // The library takes manual times in seconds, so 120 ms is passed as 0.12; the samples stay in
    // milliseconds for the medians.
    state.SetIterationTime(ms / 1000.0);
    g_samples[name].push_back(ms);
    g_rssMb[name].push_back(rssMb);
}

// The minimal Qt window to its first frame, offscreen or on the display.
void peerFirstFrame(benchmark::State& state, bool display) {
    for (auto _ : state) {
        std::vector<std::string> args = {g_peer, "--first-frame-exit"};
        // The runner's first frame is a PNG on disk: the peer's is too.
        if (!display) args = {g_peer, "--first-frame-png", g_tmp + "/peer.png"};
        auto t0 = Clock::now();
        Child c = spawn(args, display);
        bool ok = readUntil(c.out, "first-frame");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const double rss = finish(c);
        if (!ok) state.SkipWithError("the minimal window painted nothing");
        if (ok) record(state, display ? "peer on X" : "peer offscreen", ms, rss);
    }
}
void BM_peer_offscreen(benchmark::State& state) { peerFirstFrame(state, false); }
void BM_peer_window(benchmark::State& state) { peerFirstFrame(state, true); }

void BM_headless_first_frame(benchmark::State& state) {
    int run = 0;
    for (auto _ : state) {
        std::string storage = g_tmp + "/h" + std::to_string(run++);
        std::vector<std::string> args = {g_bin, "--headless"};
        for (auto& a : common(storage)) args.push_back(a);
        auto t0 = Clock::now();
        Child c = spawn(args, false);
        std::string script = "wait 17\nscreenshot " + g_tmp + "/first.png\n";
        if (::write(c.in, script.data(), script.size()) < 0) state.SkipWithError("write");
        bool ok = readUntil(c.out, "\"file\"");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const double rss = finish(c);
        if (!ok) state.SkipWithError("no screenshot reply");
        if (ok) record(state, "headless", ms, rss);
    }
}

void windowFirstFrame(benchmark::State& state, bool returning) {
    int run = 0;
    for (auto _ : state) {
        std::string storage = g_tmp + (returning ? "/r" : "/w") + std::to_string(run++);
        std::vector<std::string> args = {g_bin, "--first-frame-exit"};
        if (returning) {
            fs::copy(g_userTemplate, storage, fs::copy_options::recursive);
            for (auto& a : {std::string("--host"), g_hostUrl, std::string("--storage"), storage})
                args.push_back(a);
        } else {
            for (auto& a : common(storage)) args.push_back(a);
        }
        auto t0 = Clock::now();
        Child c = spawn(args);
        bool ok = readUntil(c.out, "first-frame");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const double rss = finish(c);
        if (!ok) state.SkipWithError("the window painted nothing");
        if (ok) record(state, returning ? "returning" : "window", ms, rss);
    }
}
void BM_window_first_frame(benchmark::State& state) { windowFirstFrame(state, false); }
void BM_window_returning(benchmark::State& state) { windowFirstFrame(state, true); }

// Reads a line holding `marker` from fd; the line, or empty.
std::string lineWith(int fd, const std::string& marker, int timeoutMs) {
    std::string seen;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[512];
    for (;;) {
        const auto at = seen.find(marker);
        if (at != std::string::npos) {
            const auto end = seen.find('\n', at);
            if (end != std::string::npos) return seen.substr(at, end - at);
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) return {};
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return {};
        seen.append(buf, static_cast<size_t>(n));
    }
}

// A local host, and a user registered through the first start's wizard
// (headless), whose storage every returning run starts from.
Child g_host;
bool startHostAndUser() {
    const std::string host = common::programDir() + "/tormello-host";
    if (!fs::exists(host)) return false;
    g_host = spawn({host, "--port", "0", "--data", g_tmp + "/host"}, false);
    const std::string line = lineWith(g_host.out, "listening on ", 20000);
    if (line.empty()) return false;
    g_hostUrl = line.substr(std::string("listening on ").size());
    g_hostUrl.erase(g_hostUrl.find_last_not_of("\r ") + 1);
    g_userTemplate = g_tmp + "/returning-user";
    Child wizard = spawn({g_bin, "--headless", "--host", g_hostUrl, "--storage", g_userTemplate,
                          "--script", "-"},
                         false);
    const std::string script = "wait 1500\ntap \"Prosegui\"\ntap \"Prosegui\"\nwait 3000\nstate\n";
    if (::write(wizard.in, script.data(), script.size()) < 0) return false;
    const bool registered = !lineWith(wizard.out, "\"state\"", 30000).empty();
    finish(wizard);
    if (!registered) return false;
    // A returning user is not asked again: no wizard at the next start.
    fs::copy(g_userTemplate, g_tmp + "/check", fs::copy_options::recursive);
    Child check = spawn({g_bin, "--headless", "--host", g_hostUrl, "--storage", g_tmp + "/check",
                         "--script", "-"},
                        false);
    const std::string look = "wait 1500\ntexts\n";
    if (::write(check.in, look.data(), look.size()) < 0) return false;
    const std::string texts = lineWith(check.out, "\"texts\"", 30000);
    finish(check);
    return !texts.empty() && texts.find("Prosegui") == std::string::npos &&
           texts.find("Ricerca Strada") != std::string::npos;
}

// Taken by value, so sorting leaves the stored samples in the order they were measured.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // With seven samples this is index 3, the fourth smallest; an even count gives the upper of
    // the two middle ones.
    return v[v.size() / 2];
}

pid_t startXvfb() {
    // A display is already there, so nothing is started. The -1 means only that there is no server
    // to stop later, not that there is no display.
    if (std::getenv("DISPLAY")) return -1;
    int fds[2];
    if (::pipe(fds)) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::close(fds[0]);
        // Xvfb picks a free display number itself and writes it to this descriptor once it is up,
        // so the read below also serves as the wait for readiness.
        std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp", (char*)nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[32] = {};
    ssize_t n = 0;
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 10000) > 0) n = ::read(fds[0], buf, sizeof buf - 1);
    ::close(fds[0]);
    // Covers the time-out as well as a failed launch, where the pipe closes with nothing written.
    if (n <= 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    // The server writes the number with a line end: "99\n" becomes ":99\n" here and ":99" after
    // the trim.
    std::string display = ":" + std::string(buf, static_cast<size_t>(n));
    display.erase(display.find_last_not_of("\r\n ") + 1);
    ::setenv("DISPLAY", display.c_str(), 1);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    g_bin = common::programDir() + "/tormello";
    g_peer = common::programDir() + "/minimal_window";
    if (!fs::exists(g_peer)) {
        std::fprintf(stderr, "startup: %s is missing (build the minimal_window target)\n", g_peer.c_str());
        return 1;
    }
    if (!fs::exists(g_bin)) {
        std::fprintf(stderr, "startup: %s is missing (build the tormello target)\n", g_bin.c_str());
        return 1;
    }
    std::string tmpl = (fs::temp_directory_path() / "tormello-startup-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    g_tmp = tmpl;
    ::unsetenv("QT_QPA_PLATFORM");  // the window needs the real (X) platform
    pid_t xvfb = startXvfb();
    bool haveDisplay = std::getenv("DISPLAY") != nullptr;
    const bool haveUser = haveDisplay && startHostAndUser();
    if (haveDisplay && !haveUser)
        std::fprintf(stderr, "startup: no host or no registered user for the returning start\n");

    benchmark::RegisterBenchmark("startup/peer: minimal Qt window, offscreen", BM_peer_offscreen)
        ->UseManualTime()
        ->Iterations(7)
        ->Unit(benchmark::kMillisecond);
    if (haveDisplay)
        benchmark::RegisterBenchmark("startup/peer: minimal Qt window on X", BM_peer_window)
            ->UseManualTime()
            ->Iterations(7)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("startup/headless: first screenshot", BM_headless_first_frame)
        ->UseManualTime()
        ->Iterations(7)
        ->Unit(benchmark::kMillisecond);
    if (haveDisplay)
        benchmark::RegisterBenchmark("startup/window: first painted frame", BM_window_first_frame)
            ->UseManualTime()
            ->Iterations(7)
            ->Unit(benchmark::kMillisecond);
    if (haveUser)
        benchmark::RegisterBenchmark("startup/window: first frame of a returning user",
                                     BM_window_returning)
            ->UseManualTime()
            ->Iterations(7)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nstart to first frame, medians of 7 (goal: at most %.0f ms and %.0fx the peer):\n",
                TARGET_MS, TARGET_RATIO);
    const std::pair<const char*, const char*> pairs[] = {
        {"headless", "peer offscreen"}, {"window", "peer on X"}, {"returning", "peer on X"}};
    bool missing = false;
    for (const auto& [name, peerName] : pairs) {
        if (g_samples[name].empty() || g_samples[peerName].empty()) {
            std::printf("  %-10s %8s    not measured: FAILED\n", name, "-");
            missing = true;
            continue;
        }
        const double m = median(g_samples[name]);
        const double peer = median(g_samples[peerName]);
        const double ratio = m / peer;
        std::printf("  %-10s %8.1f ms   %-15s %8.1f ms   %.2fx the peer   %.2fx the goal: %s\n",
                    name, m, peerName, peer, ratio, m / TARGET_MS,
                    m <= TARGET_MS && ratio <= TARGET_RATIO ? "met" : "NOT met");
        const double rss = median(g_rssMb[name]);
        const double peerRss = median(g_rssMb[peerName]);
        std::printf("  %-10s %8.1f MB   %-15s %8.1f MB   %.2fx the peer (max RSS)\n", "", rss,
                    peerName, peerRss, peerRss > 0 ? rss / peerRss : 0);
    }
    if (g_host.pid > 0) finish(g_host);
    if (xvfb > 0) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
    fs::remove_all(g_tmp);
    return missing ? 1 : 0;
}
