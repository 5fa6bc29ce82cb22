#include "HostServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <thread>
#include <zlib.h>

#include "Accounts.h"
#include "HostConfig.h"
#include "RoadStore.h"
#include "SampleData.h"
#include "Scenario.h"
#include "TextEscape.h"
#include "WeatherFeed.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr const char* XML = "text/xml; charset=UTF-8";
// cpp-httplib compresses only the bare type, so no charset parameter here.
constexpr const char* JSON = "application/json";
// Part of the database file name: a new schema or generator makes a new file.
constexpr const char* GENERATOR_VERSION = "2";

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string percentDecoded(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 &&
                   hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The app encodes its Fusion address as a whole URI, which leaves every "="
// of the statement raw, so a field's name ends at its first "=" and the rest
// is the value. The library's own parser keeps only the last piece.
void addFields(std::string_view text, FormFields& out) {
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            std::string key = percentDecoded(pair.substr(0, eq));
            std::string value =
                eq == std::string_view::npos ? std::string() : percentDecoded(pair.substr(eq + 1));
            if (out.find(key) == out.end()) out.emplace(std::move(key), std::move(value));
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
}

// The fields of a request: its query, then a form-encoded body.
FormFields formOf(const httplib::Request& req) {
    FormFields out;
    const std::string_view target = req.target;
    if (const size_t q = target.find('?'); q != std::string_view::npos)
        addFields(target.substr(q + 1), out);
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        addFields(req.body, out);
    return out;
}

std::string fieldOf(const FormFields& f, const std::string& name) {
    auto it = f.find(name);
    return it == f.end() ? std::string() : it->second;
}

bool hasField(const FormFields& f, const std::string& name) {
    return f.find(name) != f.end();
}

// A Host header is used to write addresses back to the client, so only a
// plain host name or address with a port is taken.
bool plainHost(const std::string& h) {
    if (h.empty() || h.size() > 100) return false;
    for (char c : h)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
              c == '[' || c == ']'))
            return false;
    return true;
}

const char* contentTypeOf(const std::string& path) {
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".html" || ext == ".htm" || ext == ".php") return "text/html; charset=UTF-8";
    if (ext == ".js") return "application/javascript; charset=UTF-8";
    if (ext == ".css") return "text/css; charset=UTF-8";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".json") return JSON;
    if (ext == ".xml") return XML;
    return "application/octet-stream";
}

// cpp-httplib answers a browser's "br" with brotli at its slowest setting,
// seconds for the whole road network, so large query replies are gzipped
// here (a browser always takes gzip too) and typed so the library leaves
// them alone; a client that takes no gzip gets them plain.
void setQueryReply(const httplib::Request& req, httplib::Response& res, std::string body) {
    constexpr size_t MIN_PACKED = 1024;
    const bool takesGzip = req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
    if (takesGzip && body.size() >= MIN_PACKED) {
        z_stream z{};
        if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
            std::string out(deflateBound(&z, body.size()), '\0');
            z.next_in = reinterpret_cast<Bytef*>(body.data());
            z.avail_in = static_cast<uInt>(body.size());
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            const int rc = deflate(&z, Z_FINISH);
            out.resize(z.total_out);
            deflateEnd(&z);
            if (rc == Z_STREAM_END) {
                res.set_header("Content-Encoding", "gzip");
                res.set_content(std::move(out), "application/json; charset=UTF-8");
                return;
            }
        }
    }
    res.set_content(std::move(body), "application/json; charset=UTF-8");
}

// A file under `rootDir`, named by the rest of the address; nothing that
// climbs out of the folder.
void serveFile(const std::string& rootDir, const std::string& rel, httplib::Response& res) {
    bool bad = rel.find('\\') != std::string::npos || rel.find('\0') != std::string::npos ||
               rel.front() == '/';
    for (const auto& part : fs::path(rel)) bad = bad || part == ".." || part == ".";
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(rootDir, ec);
    const fs::path file = fs::weakly_canonical(root / rel, ec);
    const std::string r = root.string(), f = file.string();
    bad = bad || ec || f.size() <= r.size() || f.compare(0, r.size(), r) != 0 || f[r.size()] != '/';
    if (bad) {
        res.status = 403;
        res.set_content("forbidden", "text/plain");
        return;
    }
    if (!fs::is_regular_file(file, ec)) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    auto bytes = readFile(f);
    if (!bytes) {
        res.status = 404;
        return;
    }
    res.set_content(*bytes, contentTypeOf(f));
}

std::string registerReply(const Accounts::Registration& r) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (r.ok) {
        out += "<response status=\"OK\"><messages><userlist><user><user_id>" +
               xmlEscaped(r.userId) + "</user_id></user></userlist></messages></response>\n";
    } else {
        out += "<response status=\"KO\"><messages><message>" + xmlEscaped(r.message) +
               "</message></messages></response>\n";
    }
    return out;
}

}  // namespace

std::optional<std::string> ensureRoadDatabase(const std::string& dataDir, std::uint64_t seed,
                                              std::string& error) {
    if (seed == 0) seed = DEFAULT_SEED;
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    const std::string path =
        dataDir + "/roads-" + std::to_string(seed) + "-v" + GENERATOR_VERSION + ".db";
    if (fs::exists(path)) return path;
    // Two hosts started at once both generate; each renames a complete file
    // over the other's, and both are the same bytes.
    if (!RoadStore::writeDatabase(path, generateRoadNetwork(seed), error)) return std::nullopt;
    return path;
}

std::unique_ptr<HostServer> HostServer::create(const HostSettings& settings, std::string& error,
                                               std::shared_ptr<HostClock> clock) {
    std::unique_ptr<HostServer> s(new HostServer());
    s->settings_ = settings;
    HostSettings& cfg = s->settings_;
    if (cfg.assetsDir.empty()) cfg.assetsDir = std::string(TORMELLO_SOURCE_DIR) + "/assets";
    if (cfg.webDir.empty()) cfg.webDir = std::string(TORMELLO_SOURCE_DIR) + "/web/map";
    if (cfg.leafletDir.empty())
        cfg.leafletDir = std::string(TORMELLO_SOURCE_DIR) + "/node_modules/leaflet/dist";
    if (cfg.dataDir.empty()) {
        error = "no data folder given";
        return nullptr;
    }

    std::optional<Scenario> scenario;
    if (cfg.scenarioPath) {
        auto text = readFile(*cfg.scenarioPath);
        if (!text) {
            error = "cannot read the scenario " + *cfg.scenarioPath;
            return nullptr;
        }
        std::string why;
        scenario = parseScenario(*text, why);
        if (!scenario) {
            error = *cfg.scenarioPath + ": " + why;
            return nullptr;
        }
    }

    auto dbPath = ensureRoadDatabase(cfg.dataDir, cfg.seed, error);
    if (!dbPath) return nullptr;
    s->roads_ = RoadStore::open(*dbPath, cfg.tableId,
                                scenario ? scenario->tracks : std::vector<RoadTrack>{}, error);
    if (!s->roads_) return nullptr;

    // A scenario's registrations must not outlive the run, nor meet another run's.
    s->accounts_ = Accounts::open(scenario ? ":memory:" : cfg.dataDir + "/accounts.db", error,
                                  cfg.pbkdf2Iterations);
    if (!s->accounts_) return nullptr;

    if (!clock) {
        std::optional<TimeMs> start = cfg.clock;
        if (!start && scenario) start = scenario->clock;
        double speed = cfg.speed.value_or(scenario && scenario->speed ? *scenario->speed : 1.0);
        // A speed alone runs simulated time from now.
        if (!start && speed != 1.0) start = wallClockMs();
        clock = std::make_shared<ScaledClock>(start, speed);
    }
    s->clock_ = std::move(clock);

    FleetSetup fleet;
    fleet.schedule = cfg.schedule.value_or(ServiceSchedule{});
    if (scenario) {
        fleet.simulate = scenario->simulate;
        fleet.service = scenario->service;
        fleet.passages = scenario->passages;
        fleet.positions = scenario->positions;
        s->stopDelayHours_ = scenario->stopDelayHours;
        s->failures_ = scenario->failures;
        for (const auto& u : scenario->users) s->accounts_->addRegisteredEmail(u);
    }
    s->fleet_ = std::make_unique<Fleet>(s->roads_->loadTracks(), *s->clock_, std::move(fleet));
    s->weather_ = std::make_unique<WeatherFeed>(
        WeatherFeed::loadSymbolCodes(cfg.assetsDir + "/data/3bmeteo_simbolizz.csv"),
        cfg.seed ? cfg.seed : DEFAULT_SEED);

    s->http_ = std::make_unique<httplib::Server>();
    s->routes();
    return s;
}

HostServer::~HostServer() {
    stop();
}

namespace {

// The library listens with a backlog of 5, so a burst of clients (a load
// test, a browser opening many connections) finds the accept queue full and
// waits for retransmits. Listening again on the bound socket raises it; the
// library offers no handle on the socket, so it is found by its port.
void widenBacklog(int port) {
    for (int fd = 3; fd < 1024; ++fd) {
        int accepting = 0;
        socklen_t len = sizeof accepting;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0 || !accepting)
            continue;
        sockaddr_storage addr{};
        socklen_t alen = sizeof addr;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) continue;
        int p = -1;
        if (addr.ss_family == AF_INET) p = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
        if (addr.ss_family == AF_INET6)
            p = ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
        if (p == port) ::listen(fd, SOMAXCONN);
    }
}

}  // namespace

int HostServer::bind() {
    if (settings_.port == 0)
        port_ = http_->bind_to_any_port(settings_.listen);
    else
        port_ = http_->bind_to_port(settings_.listen, settings_.port) ? settings_.port : -1;
    if (port_ > 0) widenBacklog(port_);
    return port_;
}

bool HostServer::serve() {
    return port_ > 0 && http_->listen_after_bind();
}

void HostServer::stop() {
    if (http_) http_->stop();
}

std::string HostServer::baseUrl() const {
    const bool v6 = settings_.listen.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + settings_.listen + "]" : settings_.listen) + ":" +
           std::to_string(port_) + "/";
}

void HostServer::routes() {
    httplib::Server& svr = *http_;
    // Connections are kept open for many requests and each holds a worker,
    // so the pool is larger than the library's default.
    const unsigned workers = std::max(256u, std::thread::hardware_concurrency() * 8);
    svr.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    svr.set_keep_alive_max_count(100000);
    // Headers and body go out in separate writes; without this, Nagle and
    // delayed ACKs hold every small reply back by some 40 ms.
    svr.set_tcp_nodelay(true);
    svr.set_payload_max_length(settings_.maxBodyBytes);
    svr.set_read_timeout(5, 0);
    if (settings_.log)
        svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
        });

    if (!failures_.empty())
        svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            std::string path = req.path;
            while (!path.empty() && path.front() == '/') path.erase(path.begin());
            auto it = failures_.find(path);
            if (it == failures_.end()) return httplib::Server::HandlerResponse::Unhandled;
            res.status = it->second;
            res.set_content("", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        });

    auto base = [this](const httplib::Request& req) {
        const std::string h = req.get_header_value("Host");
        return plainHost(h) ? "http://" + h + "/" : baseUrl();
    };

    svr.Get("/app-services/config_112.xml", [this, base](const httplib::Request& req,
                                                         httplib::Response& res) {
        res.set_content(
            configurationXml(base(req), settings_.apiKey, settings_.tableId, stopDelayHours_), XML);
    });

    auto mapPage = [this](const httplib::Request&, httplib::Response& res) {
        auto page = readFile(settings_.webDir + "/index.html");
        if (!page) {
            res.status = 404;
            res.set_content("no map page", "text/plain");
            return;
        }
        // The page reads the road table through this host with the same key the app uses.
        std::string key = settings_.apiKey, table = settings_.tableId;
        std::string jsKey, jsTable;
        appendJsonString(jsKey, key);
        appendJsonString(jsTable, table);
        for (auto [mark, value] :
             {std::pair<const char*, std::string*>{"\"__TORMELLO_FUSION_KEY__\"", &jsKey},
              {"\"__TORMELLO_TABLE_ID__\"", &jsTable}})
            for (size_t at; (at = page->find(mark)) != std::string::npos;)
                page->replace(at, std::strlen(mark), *value);
        res.set_header("Cache-Control", "no-store");
        res.set_content(*page, "text/html; charset=UTF-8");
    };
    svr.Get("/app-services/mappa-11.php", mapPage);
    svr.Get("/app-services/mappa.html", mapPage);

    auto reg = [this](const httplib::Request& req, httplib::Response& res) {
        res.set_content(registerReply(accounts_->registerUser(formOf(req))), XML);
    };
    svr.Post("/app-services/register.xml", reg);

    auto support = [this](const httplib::Request& req, httplib::Response& res) {
        auto r = accounts_->storeFeedback(formOf(req));
        if (r.ok) {
            res.set_content(R"({"result":"ok"})", JSON);
            return;
        }
        std::string body = R"({"result":"error","message":)";
        appendJsonString(body, r.message);
        body += "}";
        res.status = 400;
        res.set_content(body, JSON);
    };
    svr.Get("/app-services/support.php", support);
    svr.Post("/app-services/support.php", support);

    // Other files of the map page: its scripts, styles and icons, and the
    // drawing library it is built on.
    svr.Get(R"(/app-services/leaflet/(.+))", [this](const httplib::Request& req,
                                                    httplib::Response& res) {
        serveFile(settings_.leafletDir, req.matches[1], res);
    });
    svr.Get(R"(/app-services/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        serveFile(settings_.webDir, req.matches[1], res);
    });

    auto search = [this](const httplib::Request& req, httplib::Response& res) {
        const FormFields f = formOf(req);
        if (hasField(f, "via"))
            res.set_content(fleet_->searchByStreetXml(fieldOf(f, "via")), XML);
        else if (hasField(f, "zonecod"))
            res.set_content(fleet_->searchByZoneXml(fieldOf(f, "zonecod")), XML);
        else
            res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<search/>\n", XML);
    };
    svr.Post("/proxy/search.php", search);
    svr.Get("/proxy/search.php", search);

    auto report = [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(fleet_->lastReportXml(), XML);
    };
    svr.Post("/proxy/lastreport.php", report);
    svr.Get("/proxy/lastreport.php", report);

    auto query = [this](const httplib::Request& req, httplib::Response& res) {
        const FormFields f = formOf(req);
        RoadStore::Reply r;
        if (!hasField(f, "key") || fieldOf(f, "key").empty())
            r = RoadStore::errorReply(403, "dailyLimitExceededUnreg",
                                      "Daily Limit for Unauthenticated Use Exceeded. Continued use "
                                      "requires signup.");
        else if (fieldOf(f, "key") != settings_.apiKey)
            r = RoadStore::errorReply(400, "keyInvalid", "Bad Request");
        else if (!hasField(f, "sql"))
            r = RoadStore::errorReply(400, "required", "Required parameter: sql");
        else
            r = roads_->query(fieldOf(f, "sql"));
        res.status = r.status;
        setQueryReply(req, res, std::move(r.body));
    };
    svr.Get("/fusiontables/v1/query", query);
    svr.Post("/fusiontables/v1/query", query);

    svr.Get(R"(/esterni/MeteoComuniGen/([a-z0-9]+)_comuni\.xml)",
            [this](const httplib::Request& req, httplib::Response& res) {
                const std::string name = req.matches[1];
                for (const auto& p : sampleProvinces())
                    if (p.feedName == name) {
                        res.set_content(weather_->feedXml(p, clock_->now()), XML);
                        return;
                    }
                res.status = 404;
                res.set_content("no such feed", "text/plain");
            });
}

}  // namespace host
