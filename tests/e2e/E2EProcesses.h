#pragma once
// The processes of the end-to-end journeys: the local host on a free port
// with a scenario, and the headless app driven one command at a time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/common/AssetsDir.h"

namespace e2e {

// Whether any of the texts holds the piece, and the texts in one line for a
// failure's message.
inline bool anyContains(const std::vector<std::string>& texts, const std::string& piece) {
    for (const auto& t : texts)
        if (t.find(piece) != std::string::npos) return true;
    return false;
}

inline std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& t : texts) all += "[" + t + "] ";
    return all;
}


namespace fs = std::filesystem;
using nlohmann::json;

// The programs are built beside this test unless TORMELLO_BIN says otherwise.
// The port of a host address "http://127.0.0.1:N/", to bring a host back
// where one was killed.
inline std::string portOf(const std::string& url) {
    const auto colon = url.rfind(':');
    return url.substr(colon + 1, url.find('/', colon) - colon - 1);
}

inline fs::path binDir() {
    if (const char* env = std::getenv("TORMELLO_BIN"); env && *env) return env;
    return common::programDir();
}

inline fs::path scenario(const std::string& name) {
    return fs::path(TORMELLO_SOURCE_DIR) / "tests/e2e/scenarios" / name;
}

// A child process with its standard input and output on pipes.
class Child {
  public:
    explicit Child(const std::vector<std::string>& argv) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, 2);
            close(in[1]);
            close(out[0]);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Child() {
        stop();
        if (toChild_ >= 0) close(toChild_);
        if (fromChild_ >= 0) close(fromChild_);
    }

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    void stop(int signal = SIGTERM) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    bool writeLine(const std::string& line) {
        std::string l = line + "\n";
        return write(toChild_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
    }

    std::optional<std::string> readLine(int timeoutMs = 20000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) return std::nullopt;
            pollfd p{fromChild_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
            char chunk[4096];
            ssize_t n = read(fromChild_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, n);
        }
    }

  private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    std::string buffer_;
};

// The local host on a free port, serving one scenario.
class Host {
  public:
    // port: "0" lets the host pick a free one; a number brings a host back
    // where one was killed.
    explicit Host(const std::string& scenarioName, const std::string& port = "0")
        : Host(std::vector<std::string>{(binDir() / "tormello-host").string(), "--port", port,
                                        "--scenario", scenario(scenarioName).string()}) {}

    // The sample network as the demo serves it, with options of the host's
    // own (a storm, a clock); its road table made in `dataDir`.
    struct Options {
        fs::path dataDir;
        std::vector<std::string> args;
    };
    explicit Host(const Options& o) : Host(argumentsOf(o)) {}

    const std::string& url() const { return url_; }
    // Gone at once, as a host that dies would be, open connections and all.
    void kill() { child_.stop(SIGKILL); }

  private:
    explicit Host(const std::vector<std::string>& argv) : child_(argv) {
        auto first = child_.readLine(60000);
        const std::string mark = "listening on ";
        if (first && first->find(mark) != std::string::npos)
            url_ = first->substr(first->find(mark) + mark.size());
    }
    static std::vector<std::string> argumentsOf(const Options& o) {
        std::vector<std::string> argv = {(binDir() / "tormello-host").string(), "--port", "0",
                                         "--data", o.dataDir.string()};
        argv.insert(argv.end(), o.args.begin(), o.args.end());
        return argv;
    }
    Child child_;
    std::string url_;
};

// The headless app, one command at a time.
class App {
  public:
    // storage: the app's storage folder (empty: one of its own); extra: more options.
    App(const std::string& hostUrl, const std::string& now, const std::string& storage = "",
        const std::vector<std::string>& extra = {})
        : child_(arguments(hostUrl, now, storage, extra)) {}

    json run(const std::string& command) {
        if (!child_.writeLine(command)) return json{{"ok", false}, {"error", "runner gone"}};
        auto line = child_.readLine();
        if (!line) return json{{"ok", false}, {"error", "no reply to " + command}};
        return json::parse(*line, nullptr, false);
    }

    std::vector<std::string> texts() {
        std::vector<std::string> out;
        json reply = run("texts");
        if (reply.contains("texts"))
            for (const auto& t : reply["texts"]) out.push_back(t.get<std::string>());
        return out;
    }

    json requests() { return run("requests")["requests"]; }

    // A first start: through the wizard's introduction, then on without
    // registering.
    void skipRegistration() {
        run("wait 1000");
        run("tap \"Prosegui\"");
        run("tap \"Prosegui\"");
    }

    // Start-up to the map, then a tap on a road.
    void tapRoad(const std::string& clickData) {
        skipRegistration();
        run("wait 3000");
        run("requests");
        run("page layer_clicked_event_ " + clickData);
        run("wait 1000");
    }

  private:
    static std::vector<std::string> arguments(const std::string& hostUrl, const std::string& now,
                                              const std::string& storage,
                                              const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {
            (binDir() / "tormello").string(), "--headless", "--host", hostUrl, "--now", now};
        if (!storage.empty()) {
            argv.push_back("--storage");
            argv.push_back(storage);
        }
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("--script");
        argv.push_back("-");
        return argv;
    }
    Child child_;
};

// A journey of the app against the host with a storage folder of its own,
// made for each test and removed after it; skipped where the programs are
// not built.
class JourneyWithStorage : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"tormello", "tormello-host"})
            if (!fs::exists(binDir() / name)) GTEST_SKIP() << (binDir() / name).string() << " is not built";
        std::string pattern = (fs::temp_directory_path() / "tormello-journey.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        storage_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        if (!storage_.empty()) fs::remove_all(storage_, ec);
    }
    std::string storage_;
};

}  // namespace e2e
