// The edge's warm-up program against a stand-in edge that records the bytes
// it is asked with: what it asks, how it counts the edge's X-Cache, and how
// it says why it fails.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "EdgeFixture.h"
#include "EdgeWarmUp.h"
#include "HostTestData.h"
#include "RoadStore.h"

namespace {

struct Asked {
    std::string method, target, body, acceptEncoding;
    int remotePort = 0;
};

struct Answer {
    int status = 200;
    std::string body = "{}";
    std::string cache = "MISS";  // X-Cache; empty: none
};

// The road table's rows as the stand-in edge gives them: names full of the
// characters an encoding can get wrong, a number for a trunk, and rows of
// shapes the warm-up leaves out.
const char* const ROWS = R"({"kind":"fusiontables#sqlresponse",
  "columns":["street","street_type","zone_code","trunk_code"],
  "rows":[["Roma","Via","Z2","440"],
          ["Roma","Via","Z2","441"],
          ["Sant'Ilario & C. +5% #1 Città","Strada Vicinale","Z&9 +%","T'1"],
          ["back\\slash \"q\"","Via","Z2",77],
          [null,"Via","Z1","1"],
          "no row",
          ["short"]]})";

// A stand-in edge on a free loopback port: it records every request and
// answers the street rows with `rows`, anything else by `answer` (given
// the how-manieth ask of those bytes it is).
class FakeEdge {
  public:
    explicit FakeEdge(std::function<Answer(const Asked&, int nth)> answer,
                      Answer rows = {200, ROWS, "MISS"})
        : answer_(std::move(answer)), rows_(std::move(rows)) {
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            Asked a{req.method, req.target, req.body, req.get_header_value("Accept-Encoding"),
                    req.remote_port};
            Answer ans;
            {
                std::lock_guard lock(mutex_);
                asked_.push_back(a);
                const int nth = ++seen_[a.method + " " + a.target + " " + a.body];
                ans = a.target == edgewarm::streetRowsTarget() ? rows_ : answer_(a, nth);
            }
            res.status = ans.status;
            if (!ans.cache.empty()) res.set_header("X-Cache", ans.cache);
            res.set_content(ans.body, "application/json");
        };
        server_.set_keep_alive_max_count(1000);
        server_.Get(".*", handle);
        server_.Post(".*", handle);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeEdge() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::vector<Asked> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    std::function<Answer(const Asked&, int)> answer_;
    Answer rows_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Asked> asked_;
    std::map<std::string, int> seen_;
};

struct Warmed {
    int status = -1;
    std::string out, err;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Warmed warm(const std::string& args) {
    const std::string dir = hosttest::freshDir("edge-warm-run");
    const std::string cmd = "'" + hosttest::binDir() + "/tormello-edge-warm' " + args + " >'" + dir +
                            "/out' 2>'" + dir + "/err'";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readAll(dir + "/out"), readAll(dir + "/err")};
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// A port on which nothing listens.
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

using Key = std::tuple<std::string, std::string, std::string>;

const std::string NASTY = "Sant'Ilario & C. +5% #1 Città";

}  // namespace

TEST(EdgeWarmTest, AsksEachReplyOnceInTheAppsBytesAndCountsTheEdgesCache) {
    // The positions were kept already; the rest reach the hosts.
    FakeEdge edge([](const Asked& a, int) {
        return Answer{200, "{}", a.body.rfind("zonecod=", 0) == 0 ? "HIT" : "MISS"};
    });
    const Warmed run = warm(quoted(edge.url()) + " --in-flight 4");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex(R"(^edge warmed: 20 replies \(18 from the hosts, 2 already kept\) in [0-9]+\.[0-9] s; 0 errors\n$)")))
        << run.out;

    const auto asked = edge.asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().target, edgewarm::streetRowsTarget()) << "the street rows first";
    const auto rows = edgewarm::parseStreetRows(ROWS);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 4u) << "rows of another shape are left out";
    std::multiset<Key> want, got;
    for (const auto& r : edgewarm::warmUpRequests(*rows)) want.emplace(r.method, r.target, r.body);
    std::set<int> connections;
    for (size_t i = 1; i < asked.size(); ++i) {
        got.emplace(asked[i].method, asked[i].target, asked[i].body);
        EXPECT_EQ(asked[i].acceptEncoding, "gzip") << asked[i].target;
        connections.insert(asked[i].remotePort);
    }
    EXPECT_EQ(got, want) << "each request once, nothing else";
    // The replies kept for a day before those kept for seconds.
    const auto list = edgewarm::warmUpRequests(*rows);
    const auto firstShort = std::find_if(list.begin(), list.end(), [](const edgewarm::Request& r) {
        return r.target.rfind("/fusiontables/", 0) != 0;
    });
    EXPECT_EQ(std::count_if(firstShort, list.end(),
                            [](const edgewarm::Request& r) { return r.target.rfind("/fusiontables/", 0) == 0; }),
              0);
    EXPECT_EQ(list.back().target, apprequests::STATUS_PATH);
    EXPECT_LE(connections.size(), 4u) << "kept-alive connections, four at a time";

    // The bytes themselves, written out by hand from encodeURI's, the form
    // encoder's and the app's quoting rules.
    const std::string table = "1tormelloRoadNetworkLocalTable00000000001";
    const std::string where = "%20WHERE%20street%20=%20'Sant%5C'Ilario%20%26%20C.%20%2B5%25%20%231%20Citt%C3%A0'";
    for (const Key& k : std::vector<Key>{
             {"POST", "/proxy/lastreport.php", ""},
             {"GET", "/app-services/config_112.xml", ""},
             {"GET",
              "/fusiontables/v1/query?sql=SELECT%20location%2C%20trunk_code%2C%20street%2C%20notes%2C%20frequency%2C%20"
              "street_type%2C%20zone_code%20FROM%20" + table + "&key=tormello-local-key", ""},
             {"GET",
              "/fusiontables/v1/query?sql=SELECT%20location,%20trunk_code,%20street,%20notes,%20frequency,%20"
              "street_type,%20zone_code%20FROM%20" + table + "&key=tormello-local-key", ""},
             {"GET", "/fusiontables/v1/query?sql=SELECT%20street_type,%20street%20FROM%20" + table +
                         "%20GROUP%20BY%20street,street_type&key=tormello-local-key", ""},
             {"POST", "/proxy/search.php", "via=Sant%27Ilario%20%26%20C.%20%2B5%25%20%231%20Citt%C3%A0%2C%20Strada%20Vicinale"},
             {"POST", "/proxy/search.php", "via=back%5Cslash%20%22q%22%2C%20Via"},
             {"POST", "/proxy/search.php", "zonecod=Z%269%20%2B%25"},
             {"GET", "/fusiontables/v1/query?sql=SELECT%20location%20FROM%20" + table + where +
                         "%20AND%20street_type%20=%20'Strada%20Vicinale'&key=tormello-local-key", ""},
             {"GET", "/fusiontables/v1/query?sql=SELECT%20location%20FROM%20" + table + where +
                         "%20AND%20street_type%20=%20'StradaVicinale'%20AND%20trunk_code%20=%20'T%5C'1'"
                         "&key=tormello-local-key", ""},
             {"GET", "/fusiontables/v1/query?sql=SELECT%20location%20FROM%20" + table +
                         "%20where%20street%20like%20'Sant%5C'Ilario%20%26%20C.%20%2B5!%25%20%231%20Citt%C3%A0'"
                         "%20escape%20'!'&key=tormello-local-key", ""},
             {"GET", "/fusiontables/v1/query?sql=SELECT%20location%20FROM%20" + table +
                         "%20WHERE%20street%20=%20'back%5C%5Cslash%20%22q%22'%20AND%20street_type%20=%20'Via'"
                         "%20AND%20trunk_code%20=%20'77'&key=tormello-local-key", ""},
         })
        EXPECT_EQ(got.count(k), 1u) << std::get<0>(k) << " " << std::get<1>(k) << " " << std::get<2>(k);
}

TEST(EdgeWarmTest, TakesTheTableAndKeyItIsGiven) {
    // Every reply that of a table without rows, the street rows' too.
    FakeEdge edge([](const Asked&, int) { return Answer{200, R"({"columns":[]})", "MISS"}; });
    const Warmed run = warm(quoted(edge.url()) + " --table T2 --key 'k y&+'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("edge warmed: 5 replies (5 from the hosts, 0 already kept)"), std::string::npos)
        << "a table without rows: the five replies of no street" << run.out;
    const auto asked = edge.asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().target,
              "/fusiontables/v1/query?sql=SELECT%20street,%20street_type,%20zone_code,%20trunk_code%20FROM%20T2"
              "&key=k%20y%26%2B");
}

TEST(EdgeWarmTest, SaysWhyItFails) {
    struct Case {
        const char* what;
        Answer rows;
        std::function<Answer(const Asked&, int)> answer;
        int exitStatus;
        std::string inErr;
        std::string inOut;
    };
    auto ok = [](const Asked&, int) { return Answer{}; };
    const std::vector<Case> cases = {
        {"the rows are no JSON", {200, "<html>busy</html>", "MISS"}, ok, 1, "are not a Fusion JSON reply", ""},
        {"the rows are an error", {200, R"({"error":{"code":400}})", "MISS"}, ok, 1,
         "are not a Fusion JSON reply", ""},
        {"the rows refused", {414, "{}", ""}, ok, 1, "refused the street rows: status 414", ""},
        {"one passage fails", {200, ROWS, "MISS"},
         [](const Asked& a, int) {
             return a.body == "via=Roma%2C%20Via" ? Answer{500, "", ""} : Answer{};
         },
         1, "1 of 20 requests failed; the first: POST /proxy/search.php via=Roma%2C%20Via: status 500",
         "edge warmed: 19 replies (19 from the hosts, 0 already kept) in "},
        {"a reply refused for good", {200, ROWS, "MISS"},
         [](const Asked& a, int) {
             return a.target == "/app-services/config_112.xml" ? Answer{404, "", "MISS"} : Answer{};
         },
         1, "the first: GET /app-services/config_112.xml: status 404", "; 1 errors"},
        {"a busy edge is asked again", {200, ROWS, "MISS"},
         [](const Asked& a, int nth) {
             return a.target == "/app-services/config_112.xml" && nth == 1 ? Answer{503, "", ""} : Answer{};
         },
         0, "", "edge warmed: 20 replies (20 from the hosts, 0 already kept)"},
    };
    for (const auto& c : cases) {
        FakeEdge edge(c.answer, c.rows);
        const Warmed run = warm(quoted(edge.url()));
        EXPECT_EQ(run.status, c.exitStatus) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << c.what << ": " << run.err;
        EXPECT_NE(run.out.find(c.inOut), std::string::npos) << c.what << ": " << run.out;
    }

    const std::string gone = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    const Warmed none = warm(quoted(gone));
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("tormello-edge-warm: the edge at " + gone + " does not answer"), std::string::npos)
        << none.err;
    EXPECT_EQ(none.out, "") << "no count when nothing was warmed";

    for (const char* bad : {"", "--in-flight 0 http://127.0.0.1:1/", "ftp://127.0.0.1/",
                            "http://127.0.0.1:99999/", "http://127.0.0.1:1/ --key"}) {
        const Warmed r = warm(bad);
        EXPECT_EQ(r.status, 2) << bad << ": " << r.err;
        EXPECT_FALSE(r.err.empty()) << bad;
    }
}

namespace {

std::string runWarm(const hosttest::Edge& edge, int& status) {
    const std::string out = edge.dir + "/warm.out";
    const int raw = std::system(("'" + hosttest::binDir() + "/tormello-edge-warm' '" + edge.vars.at("EDGE_URL") +
                                 "' >'" + out + "' 2>&1")
                                    .c_str());
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(out);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A road table of a few tracks, under the name the hosts look for: two of
// a street whose name, type and zone need every escape, one plain. Its
// folder, or nothing with the reason in `error`.
const char* SMALL_STREET = "Sant'Ilario & C. +5% #1 Città";
const char* SMALL_TYPE = "Strada Vicinale";
const char* SMALL_ZONE = "Z&9 +%";

std::string smallRoadData(std::string& error) {
    const auto sample = host::ensureRoadDatabase(hosttest::sampleDataDir(), 0, error);
    if (!sample) return "";
    const std::string data = hosttest::freshDir("edge-warm-data");
    std::vector<host::RoadTrack> tracks(3);
    const std::vector<std::array<std::string, 4>> rows = {{SMALL_STREET, SMALL_TYPE, "T'1", SMALL_ZONE},
                                                          {SMALL_STREET, SMALL_TYPE, "T'2", SMALL_ZONE},
                                                          {"Roma", "Via", "440", "Z2"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        tracks[i].street = rows[i][0];
        tracks[i].streetType = rows[i][1];
        tracks[i].trunkCode = rows[i][2];
        tracks[i].zoneCode = rows[i][3];
        tracks[i].frequency = "1.5";
        tracks[i].points = {{10.6 + 0.001 * i, 44.7}, {10.601 + 0.001 * i, 44.701}};
    }
    if (!host::RoadStore::writeDatabase(data + "/" + std::filesystem::path(*sample).filename().string(),
                                        tracks, error))
        return "";
    return data;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// The script warms a new edge before it says it is up; started again on
// the cache it kept, the edge has the day's replies at once and its
// warm-up asks the hosts only for those kept for seconds.
TEST(EdgeWarmTest, TheScriptWarmsANewEdgeAndAKeptCacheStaysWarm) {
    if (!hosttest::haveNginx()) GTEST_SKIP() << "nginx is not installed";
    std::string error;
    const std::string data = smallRoadData(error);
    ASSERT_FALSE(data.empty()) << error;
    const std::string kept = hosttest::freshDir("edge-kept-cache");
    std::filesystem::permissions(kept, std::filesystem::perms::all);
    hosttest::EdgeOptions options;
    options.hostArgs = "--log --data " + data;
    options.settings = "EDGE_WARM=1 EDGE_CACHE='" + kept + "/cache'";
    auto reachedHosts = [](hosttest::Edge& edge) {
        return edge.hostLogLines("GET /") + edge.hostLogLines("POST /");
    };
    const std::string track =
        apprequests::appFusionTarget(apprequests::reportedTrackSql("Roma", "Via", "440"));
    const httplib::Headers app = {{"Accept-Encoding", "deflate, gzip, br, zstd"}};
    {
        START_EDGE_WITH(edge, options);
        const std::string said = fileText(edge.dir + "/start.log");
        EXPECT_NE(said.find("edge warmed: 16 replies (16 from the hosts, 0 already kept) in "),
                  std::string::npos)
            << said;
        const int reached = reachedHosts(edge);
        auto c = edge.client();
        c.set_url_encode(false);
        const auto r = c.Get(track.c_str(), app);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->get_header_value("X-Cache"), "HIT");
        EXPECT_EQ(reachedHosts(edge), reached);
    }
    START_EDGE_WITH(again, options);
    const std::string said = fileText(again.dir + "/start.log");
    // Only the six kept for minutes or less may have expired between: the
    // configuration, the status, two passages and two positions.
    const size_t at = said.find("edge warmed: 16 replies (");
    ASSERT_NE(at, std::string::npos) << said;
    const int fromHosts = std::atoi(said.c_str() + at + std::strlen("edge warmed: 16 replies ("));
    EXPECT_LE(fromHosts, 6) << said;
    auto c = again.client();
    c.set_url_encode(false);
    const auto r = c.Get(track.c_str(), app);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("X-Cache"), "HIT");
}

// After the warm-up, the app's and the page's requests, in their bytes and
// with their clients' Accept-Encoding, are all answered from the edge's
// cache: none reaches a host.
TEST(EdgeWarmTest, AWarmedEdgeAnswersTheAppsRequestsFromItsCache) {
    if (!hosttest::haveNginx()) GTEST_SKIP() << "nginx is not installed";
    const std::string street = SMALL_STREET, type = SMALL_TYPE, zone = SMALL_ZONE;
    std::string error;
    const std::string data = smallRoadData(error);
    ASSERT_FALSE(data.empty()) << error;

    hosttest::EdgeOptions options;
    options.hostArgs = "--log --data " + data;
    START_EDGE_WITH(edge, options);
    int status = -1;
    std::string said = runWarm(edge, status);
    ASSERT_EQ(status, 0) << said;
    // The configuration, the status, the network twice, the street list;
    // two streets' passages, tracks and pans; two zones; three tracks.
    EXPECT_NE(said.find("edge warmed: 16 replies (16 from the hosts, 0 already kept) in "), std::string::npos)
        << said;
    // Requests that reached a host, by the lines of their logs.
    auto reachedHosts = [&] { return edge.hostLogLines("GET /") + edge.hostLogLines("POST /"); };
    const int reached = reachedHosts();
    EXPECT_GE(reached, 17) << "the street rows and the sixteen";

    using namespace apprequests;
    auto c = edge.client();
    c.set_url_encode(false);
    // What the app's HTTP client and the map page's browser say they take.
    const httplib::Headers app = {{"Accept-Encoding", "deflate, gzip, br, zstd"}};
    const httplib::Headers page = {{"Accept-Encoding", "gzip, deflate, br, zstd"}};
    auto cacheOf = [](const httplib::Result& r) {
        if (!r) return std::string("no reply");
        return r->status == 200 ? r->get_header_value("X-Cache") : "status " + std::to_string(r->status);
    };
    const std::string gets[] = {
        CONFIG_PATH,
        appFusionTarget(streetListSql()),
        appFusionTarget(networkSql()),
        appFusionTarget(reportedTrackSql(street, type, "T'2")),
        appFusionTarget(streetTracksSql(street, type)),
        appFusionTarget(streetPanSql(street)),
        appFusionTarget(reportedTrackSql("Roma", "Via", "440")),
    };
    for (const auto& target : gets) EXPECT_EQ(cacheOf(c.Get(target.c_str(), app)), "HIT") << target;
    EXPECT_EQ(cacheOf(c.Get(pageFusionTarget(networkSql()).c_str(), page)), "HIT") << "the page's network";
    for (const auto& form : {passageForm(street, type), positionForm(zone), passageForm("Roma", "Via")})
        EXPECT_EQ(cacheOf(c.Post(PROXY_PATH, app, form, hosttest::FORM)), "HIT") << form;
    EXPECT_EQ(cacheOf(c.Post(STATUS_PATH, app, "", "text/plain")), "HIT") << "the status, posted";
    EXPECT_EQ(reachedHosts(), reached) << "none of them reached a host";

    // Other bytes are other keys: the status asked by GET, a passage
    // without the blank after its comma.
    EXPECT_EQ(cacheOf(c.Get(STATUS_PATH, app)), "MISS");
    EXPECT_EQ(cacheOf(c.Post(PROXY_PATH, app, "via=Roma%2CVia", hosttest::FORM)), "MISS");

    // Warmed again, the edge has them all.
    said = runWarm(edge, status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("edge warmed: 16 replies (0 from the hosts, 16 already kept) in "), std::string::npos)
        << said;
}
