#include "HostServer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <thread>

#include "Accounts.h"
#include "HostConfig.h"
#include "ReplyFreshness.h"
#include "RoadStore.h"
#include "SampleData.h"
#include "Scenario.h"
#include "TextEscape.h"
#include "WeatherFeed.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr const char* XML = "text/xml; charset=UTF-8";
constexpr const char* JSON = "application/json";
// Part of the database file name: a new schema or generator makes a new file.
constexpr const char* GENERATOR_VERSION = "3";

// An empty file gives an empty string; nothing is returned only when the file cannot be opened.
// Binary mode keeps images and other bytes unchanged.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Decodes once, from left to right. "%2B" becomes 2 * 16 + 11 = 43, a literal plus, and stays one
// because decoded bytes are not looked at again. A broken escape such as "%zz", or a "%4" at the
// end, is kept as it stands rather than refused.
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
        } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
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
    // Splitting comes before decoding, so a value can hold "&" only as "%26". Empty pieces, as in
    // "a=1&&b=2", are skipped.
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            std::string key = percentDecoded(pair.substr(0, eq));
            // A name without "=" is stored with an empty value, so hasField() still finds it.
            std::string value =
                eq == std::string_view::npos ? std::string() : percentDecoded(pair.substr(eq + 1));
            // The first value of a repeated name wins: "key=a&key=b" leaves "a".
            if (out.find(key) == out.end()) out.emplace(std::move(key), std::move(value));
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
}

// The fields of a request: its query, then a form-encoded body.
FormFields formOf(const HttpRequest& req) {
    // The query is read before the body, so a field given in both keeps the value from the
    // address.
    FormFields out;
    const std::string_view target = req.target;
    if (const size_t q = target.find('?'); q != std::string_view::npos)
        addFields(target.substr(q + 1), out);
    // A prefix match, since the header may go on with "; charset=UTF-8". A body of another type
    // adds no fields.
    if (req.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        addFields(req.body, out);
    return out;
}

// Missing and empty look the same here; callers that must tell them apart ask hasField() first.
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
    // Brackets and colons are allowed for forms like "[::1]:8112". A slash, "@", space or quote
    // fails the test, and the caller then falls back to baseUrl().
    if (h.empty() || h.size() > 100) return false;
    for (char c : h)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
              c == '[' || c == ']'))
            return false;
    return true;
}

// The extension is compared with its case, so "a.PNG" goes out as a plain byte stream. A .php file
// is sent as HTML because its text is served as it is, not run.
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

// A file under `rootDir`, named by the rest of the address; nothing that
// climbs out of the folder.
void serveFile(const std::string& rootDir, const std::string& rel, HttpResponse& res) {
    // Refuses by the spelling of the address first: backslashes, NUL bytes, a leading slash, and
    // "." or ".." as a whole path part. A name such as "a..b.js" passes, as its dots are not a
    // part of their own.
    bool bad = rel.find('\\') != std::string::npos || rel.find('\0') != std::string::npos ||
               rel.front() == '/';
    for (const auto& part : fs::path(rel)) bad = bad || part == ".." || part == ".";
    std::error_code ec;
    // Both paths are resolved through symbolic links before they are compared, so a link inside
    // the folder that leads elsewhere is caught as well. weakly_canonical also accepts a path that
    // does not exist, which leaves missing files to the 404 below.
    const fs::path root = fs::weakly_canonical(rootDir, ec);
    const fs::path file = fs::weakly_canonical(root / rel, ec);
    const std::string r = root.string(), f = file.string();
    // The file must be longer than the root, start with it and have a slash right after it.
    // Without the slash test a root of /srv/map would also admit /srv/map-old/x.js.
    bad = bad || ec || f.size() <= r.size() || f.compare(0, r.size(), r) != 0 || f[r.size()] != '/';
    if (bad) {
        res.status = 403;
        res.setContent("forbidden", "text/plain");
        return;
    }
    // Folders end up here too, so no directory is ever listed.
    if (!fs::is_regular_file(file, ec)) {
        res.status = 404;
        res.setContent("not found", "text/plain");
        return;
    }
    auto bytes = readFile(f);
    if (!bytes) {
        res.status = 404;
        return;
    }
    res.setContent(std::move(*bytes), contentTypeOf(f));
    res.rangesAllowed = true;
}

// Success carries the user id and failure a message, told apart by the status attribute. Both
// texts are escaped, since they go straight into the markup.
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
    // Zero is replaced before the name is built, so leaving the seed out and giving the default
    // seed share one file.
    if (seed == 0) seed = DEFAULT_SEED;
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    const std::string path =
        dataDir + "/roads-" + std::to_string(seed) + "-v" + GENERATOR_VERSION + ".db";
    // An existing file is used without opening it. Seed 7 with generator version 2 maps to
    // roads-7-v2.db, so a change to what is generated needs a new GENERATOR_VERSION, or old files
    // stay in use.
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
    s->roads_->setReplyCache(cfg.replyCache);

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
    if (cfg.stormHours) {
        const TimeMs began = s->clock_->now() - std::llround(*cfg.stormHours * HOUR_MS);
        // On the minute, as a dispatcher would write it.
        fleet.stormStart = began - ((began % MINUTE_MS) + MINUTE_MS) % MINUTE_MS;
    }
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

    HttpLimits limits = cfg.http;
    limits.maxBodyBytes = cfg.maxBodyBytes;
    s->http_ = std::make_unique<HttpServer>(limits);
    if (!cfg.steadyClock)
        cfg.steadyClock = [] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        };
    s->http_->setClock(cfg.steadyClock);
    s->registrations_ =
        std::make_unique<RateLimiter>(cfg.registrationsPerMinute, cfg.registrationBurst);
    s->feedbacks_ = std::make_unique<RateLimiter>(cfg.feedbacksPerMinute, cfg.feedbackBurst);
    s->routes();
    return s;
}

HostServer::~HostServer() {
    stop();
}

int HostServer::bind() {
    // Keeps the port that was really bound, which differs from the setting when that is 0.
    // baseUrl() and serve() depend on it.
    port_ = http_->bind(settings_.listen, settings_.port);
    return port_;
}

bool HostServer::serve() {
    // Without a successful bind() the port is still -1, and this returns false without starting
    // the HTTP server.
    return port_ > 0 && http_->serve();
}

void HostServer::stop() {
    // http_ is null when create() gave up early and the half-built server is being destroyed.
    if (http_) http_->stop();
}

std::string HostServer::baseUrl() const {
    const bool v6 = settings_.listen.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + settings_.listen + "]" : settings_.listen) + ":" +
           std::to_string(port_) + "/";
}

void HostServer::routes() {
    HttpServer& svr = *http_;
    if (settings_.log)
        svr.setLogger([](const HttpRequest& req, const HttpResponse& res) {
            std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
        });

    svr.setFreshness([](const HttpRequest& req, HttpResponse& res) {
        setFreshness(req, res,
                     std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count());
    });

    // Refused before any handler: a Fusion client still gets its error JSON.
    svr.setRefusal([](int status, const HttpRequest& req, HttpResponse& res) {
        if (req.path.rfind("/fusiontables/", 0) != 0) return;
        std::string reason = "badRequest", message = "Bad Request";
        if (status == 413 || status == 414) {
            reason = "requestTooLarge";
            message = "The statement is too long.";
        } else if (status == 431) {
            reason = "requestTooLarge";
            message = "Request header fields too large.";
        } else if (status == 408) {
            reason = "requestTimeout";
            message = "The request took too long to arrive.";
        }
        const RoadStore::Reply r = RoadStore::errorReply(status, reason, message);
        res.setContent(r.body, JSON);
    });

    if (!failures_.empty())
        svr.setPreRouting([this](const HttpRequest& req, HttpResponse& res) {
            std::string path = req.path;
            while (!path.empty() && path.front() == '/') path.erase(path.begin());
            auto it = failures_.find(path);
            if (it == failures_.end()) return false;
            res.status = it->second;
            res.setContent("", "text/plain");
            return true;
        });

    auto base = [this](const HttpRequest& req) {
        const std::string h = req.header("Host");
        return plainHost(h) ? "http://" + h + "/" : baseUrl();
    };

    svr.get("/app-services/config_112.xml", [this, base](const HttpRequest& req,
                                                         HttpResponse& res) {
        res.setContent(
            configurationXml(base(req), settings_.apiKey, settings_.tableId, stopDelayHours_), XML);
    });

    auto mapPage = [this](const HttpRequest&, HttpResponse& res) {
        auto page = readFile(settings_.webDir + "/index.html");
        if (!page) {
            res.status = 404;
            res.setContent("no map page", "text/plain");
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
        res.setHeader("Cache-Control", "no-store");
        res.setContent(std::move(*page), "text/html; charset=UTF-8");
    };
    svr.get("/app-services/mappa-11.php", mapPage);
    svr.get("/app-services/mappa.html", mapPage);

    // Past its rate an address is told when to come back.
    auto overRate = [this](RateLimiter& limit, const HttpRequest& req, HttpResponse& res) {
        const std::int64_t t = settings_.steadyClock();
        if (limit.allow(req.remoteAddress, t)) return false;
        res.status = 429;
        res.setHeader("Retry-After",
                      std::to_string((limit.waitMs(req.remoteAddress, t) + 999) / 1000));
        return true;
    };

    auto reg = [this, overRate](const HttpRequest& req, HttpResponse& res) {
        if (overRate(*registrations_, req, res)) {
            Accounts::Registration busy;
            busy.message = "Troppe richieste: riprovare tra qualche minuto.";
            res.setContent(registerReply(busy), XML);
            return;
        }
        res.setContent(registerReply(accounts_->registerUser(formOf(req))), XML);
    };
    svr.post("/app-services/register.xml", reg);

    auto support = [this, overRate](const HttpRequest& req, HttpResponse& res) {
        auto error = [&](int status, const std::string& message) {
            std::string body = R"({"result":"error","message":)";
            appendJsonString(body, message);
            body += "}";
            res.status = status;
            res.setContent(body, JSON);
        };
        if (overRate(*feedbacks_, req, res)) return error(429, "too many ratings, try again later");
        auto r = accounts_->storeFeedback(formOf(req));
        if (r.ok) {
            res.setContent(R"({"result":"ok"})", JSON);
            return;
        }
        error(400, r.message);
    };
    svr.get("/app-services/support.php", support);
    svr.post("/app-services/support.php", support);

    // Other files of the map page: its scripts, styles and icons, and the
    // drawing library it is built on.
    svr.get("/app-services/leaflet/*", [this](const HttpRequest& req, HttpResponse& res) {
        serveFile(settings_.leafletDir, req.matches[1], res);
    });
    // The land under the roads for the page's own basemap, from the same
    // seed as the road table; made at the first request.
    svr.get("/app-services/basemap.json", [this](const HttpRequest&, HttpResponse& res) {
        std::call_once(basemapOnce_, [this] {
            basemap_ = basemapJson(generateProvinceMaps(settings_.seed ? settings_.seed : DEFAULT_SEED));
        });
        res.setContent(basemap_, JSON);
    });
    svr.get("/app-services/*", [this](const HttpRequest& req, HttpResponse& res) {
        serveFile(settings_.webDir, req.matches[1], res);
    });

    auto search = [this](const HttpRequest& req, HttpResponse& res) {
        const FormFields f = formOf(req);
        if (hasField(f, "via"))
            res.setContent(fleet_->searchByStreetXml(fieldOf(f, "via")), XML);
        else if (hasField(f, "zonecod"))
            res.setContent(fleet_->searchByZoneXml(fieldOf(f, "zonecod")), XML);
        else
            res.setContent("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<search/>\n", XML);
    };
    svr.post("/proxy/search.php", search);
    svr.get("/proxy/search.php", search);

    auto report = [this](const HttpRequest&, HttpResponse& res) {
        res.setContent(fleet_->lastReportXml(), XML);
    };
    svr.post("/proxy/lastreport.php", report);
    svr.get("/proxy/lastreport.php", report);

    auto query = [this](const HttpRequest& req, HttpResponse& res) {
        const FormFields f = formOf(req);
        RoadStore::Reply r;
        if (hasField(f, "key") && fieldOf(f, "key") == settings_.apiKey && hasField(f, "sql")) {
            RoadStore::SharedReply shared = roads_->queryShared(fieldOf(f, "sql"));
            res.status = shared.status;
            res.setShared(std::move(shared.body), JSON);
            return;
        }
        if (!hasField(f, "key") || fieldOf(f, "key").empty())
            r = RoadStore::errorReply(403, "dailyLimitExceededUnreg",
                                      "Daily Limit for Unauthenticated Use Exceeded. Continued use "
                                      "requires signup.");
        else if (fieldOf(f, "key") != settings_.apiKey)
            r = RoadStore::errorReply(400, "keyInvalid", "Bad Request");
        else
            r = RoadStore::errorReply(400, "required", "Required parameter: sql");
        res.status = r.status;
        res.setContent(std::move(r.body), JSON);
    };
    svr.get("/fusiontables/v1/query", query);
    svr.post("/fusiontables/v1/query", query);

    svr.get("/esterni/MeteoComuniGen/*_comuni.xml",
            [this](const HttpRequest& req, HttpResponse& res) {
                const std::string name = req.matches[1];
                for (const auto& p : sampleProvinces())
                    if (p.feedName == name) {
                        res.setContent(weather_->feedXml(p, clock_->now()), XML);
                        return;
                    }
                res.status = 404;
                res.setContent("no such feed", "text/plain");
            });
}

}  // namespace host
