#pragma once
// nginx as the caching edge before two real hosts, started by scripts/edge.sh
// with the tree's configuration for one test and stopped after it.

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "HostTestData.h"

namespace hosttest {

inline bool haveNginx() {
    return std::system("command -v nginx >/dev/null 2>&1") == 0;
}

// Unwarmed by default, so that each test sees what its own requests do to
// the cache.
struct EdgeOptions {
    std::string scenario = R"({"clock": "2015-02-05 11:00:00"})";
    std::string hostArgs;                   // more options for both hosts
    std::string settings = "EDGE_WARM=0";  // the script's settings, as VAR=value ...
};

class Edge {
  public:
    explicit Edge(const EdgeOptions& o = {}) {
        dir = freshDir("edge");
        const std::string scenario = writeFile(dir + "/scenario.json", o.scenario);
        sampleDataDir();  // the road database, made before both hosts start
        const std::string cmd = o.settings + " EDGE_PORT=0 HOST_PORTS='0 0' BUILD='" + binDir() +
                                "/..' HOST_ARGS='--scenario " + scenario + " " + o.hostArgs +
                                "' bash '" + TORMELLO_SOURCE_DIR + "/scripts/edge.sh' start '" +
                                dir + "' >'" + dir + "/start.log' 2>&1";
        started = std::system(cmd.c_str()) == 0;
        std::ifstream env(dir + "/edge.env");
        for (std::string line; std::getline(env, line);) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
            vars[line.substr(0, eq)] = value;
        }
        const std::string url = vars["EDGE_URL"];
        port = url.empty() ? 0 : std::atoi(url.substr(url.rfind(':') + 1).c_str());
    }
    ~Edge() {
        std::system(("bash '" + std::string(TORMELLO_SOURCE_DIR) + "/scripts/edge.sh' stop '" +
                     dir + "'")
                        .c_str());
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(10, 0);
        return c;
    }
    std::vector<int> hostPids() {
        std::istringstream in(vars["HOST_PIDS"]);
        std::vector<int> pids;
        for (int p; in >> p;) pids.push_back(p);
        return pids;
    }
    // Lines of both hosts' logs (started with --log) that hold `text`.
    int hostLogLines(const std::string& text) const {
        int n = 0;
        for (const char* log : {"/host1.log", "/host2.log"}) {
            std::ifstream in(dir + log);
            for (std::string line; std::getline(in, line);)
                if (line.find(text) != std::string::npos) ++n;
        }
        return n;
    }

    std::string dir;
    bool started = false;
    std::map<std::string, std::string> vars;
    int port = 0;
};

inline const char* const FORM = "application/x-www-form-urlencoded";

}  // namespace hosttest

#define START_EDGE_WITH(edge, options)                                     \
    if (!hosttest::haveNginx()) GTEST_SKIP() << "nginx is not installed";  \
    hosttest::Edge edge(options);                                          \
    ASSERT_TRUE(edge.started && edge.port > 0) << "see " << edge.dir << "/start.log"

#define START_EDGE(edge) START_EDGE_WITH(edge, hosttest::EdgeOptions{})
