#include "HostOptions.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace host {

const char* HOST_USAGE =
    "usage: tormello-host [--listen ADDRESS] [--port N] [--data DIR] [--scenario FILE]\n"
    "                     [--clock ISO-DATETIME] [--speed FACTOR] [--schedule HH:MM-HH:MM]\n"
    "                     [--storm HOURS] [--key KEY] [--table TABLEID] [--seed N]\n"
    "                     [--web DIR] [--assets DIR] [--max-body BYTES]\n"
    "                     [--behind-proxy ADDRESS] [--no-reply-cache] [--log]\n"
    "Serves the app's outside services on ADDRESS (127.0.0.1) and port N (8112; 0 picks a\n"
    "free one). The Fusion key comes from --key, else TORMELLO_FUSION_KEY, else the\n"
    "fusionApiKey of the app's settings.json, else \"tormello-local-key\".\n"
    "--behind-proxy: connections from ADDRESS are a reverse proxy's; the client is\n"
    "the one its X-Real-IP header names.\n"
    "--storm HOURS: a storm under way; the service began HOURS hours before the\n"
    "clock's start and runs for a day (without it, every day by --schedule, 05:00-23:00).\n"
    "--no-reply-cache: every query is parsed and run again (to measure that cost).\n";

namespace {

// Gives "" alike for a missing file, broken JSON, an absent key and a value that is no string, so
// the caller has one case to test before it moves on to the next source.
std::string settingsValue(const std::string& assetsDir, const char* key) {
    std::ifstream in(assetsDir + "/settings.json");
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    // With exceptions turned off, bad JSON yields a discarded value, which is not an object and so
    // ends in the test below.
    auto doc = nlohmann::json::parse(s.str(), nullptr, false);
    if (!doc.is_object() || !doc.contains(key) || !doc[key].is_string()) return "";
    return doc[key].get<std::string>();
}

bool toInt(const std::string& s, long long min, long long max, long long& out) {
    // strtoll reads an empty string as 0 with nothing left over, so without this test an empty
    // --port would pass as port 0.
    if (s.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // A rest such as the x of 80x is refused. A number too large for the type comes back from
    // strtoll as the largest long long, which lies above every max passed here, so it fails the
    // range test as well.
    if (*end || v < min || v > max) return false;
    out = v;
    return true;
}

}  // namespace

std::optional<HostOptions> parseHostOptions(const std::vector<std::string>& args,
                                            std::string& error, const char* (*env)(const char*)) {
    if (!env) env = [](const char* name) -> const char* { return std::getenv(name); };
    HostOptions o;
    HostSettings& s = o.settings;
    std::optional<std::string> key, table;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        if (a == "--log") {
            s.log = true;
            continue;
        }
        if (a == "--no-reply-cache") {
            s.replyCache = false;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = a.rfind("--", 0) == 0 ? a + " needs a value" : "unknown argument " + a;
            return std::nullopt;
        }
        const std::string& v = args[++i];
        long long n = 0;
        if (a == "--listen") {
            s.listen = v;
        } else if (a == "--port") {
            if (!toInt(v, 0, 65535, n)) {
                error = "--port wants a number from 0 to 65535";
                return std::nullopt;
            }
            s.port = static_cast<int>(n);
        } else if (a == "--data") {
            s.dataDir = v;
        } else if (a == "--scenario") {
            s.scenarioPath = v;
        } else if (a == "--clock") {
            auto t = parseLocalTime(v);
            if (!t) {
                error = "--clock wants a local date and time, as 2015-02-05T11:00:00";
                return std::nullopt;
            }
            s.clock = t->ms;
        } else if (a == "--speed") {
            char* end = nullptr;
            const double f = std::strtod(v.c_str(), &end);
            if (*end || v.empty() || f < 0 || f > 1e6) {
                error = "--speed wants a factor of at least 0";
                return std::nullopt;
            }
            s.speed = f;
        } else if (a == "--schedule") {
            s.schedule = parseSchedule(v);
            if (!s.schedule) {
                error = "--schedule wants HH:MM-HH:MM with the stop after the start";
                return std::nullopt;
            }
        } else if (a == "--storm") {
            char* end = nullptr;
            const double h = std::strtod(v.c_str(), &end);
            if (*end || v.empty() || !(h >= 0) || h >= 24) {
                error = "--storm wants the hours the storm has run, from 0 to under 24";
                return std::nullopt;
            }
            s.stormHours = h;
        } else if (a == "--key") {
            key = v;
        } else if (a == "--table") {
            table = v;
        } else if (a == "--seed") {
            if (!toInt(v, 1, 1LL << 62, n)) {
                error = "--seed wants a positive number";
                return std::nullopt;
            }
            s.seed = static_cast<std::uint64_t>(n);
        } else if (a == "--web") {
            s.webDir = v;
        } else if (a == "--assets") {
            s.assetsDir = v;
        } else if (a == "--max-body") {
            if (!toInt(v, 1024, 1LL << 30, n)) {
                error = "--max-body wants a number of bytes of at least 1024";
                return std::nullopt;
            }
            s.maxBodyBytes = static_cast<size_t>(n);
        } else if (a == "--behind-proxy") {
            s.http.trustedProxy = v;
        } else {
            error = "unknown option " + a;
            return std::nullopt;
        }
    }
    if (s.assetsDir.empty()) s.assetsDir = std::string(TORMELLO_SOURCE_DIR) + "/assets";
    if (key) {
        s.apiKey = *key;
    } else if (const char* e = env("TORMELLO_FUSION_KEY"); e && *e) {
        s.apiKey = e;
    } else if (auto k = settingsValue(s.assetsDir, "fusionApiKey"); !k.empty()) {
        s.apiKey = k;
    }
    if (table) {
        s.tableId = *table;
    } else if (auto t = settingsValue(s.assetsDir, "CiclovieFusionTableID"); !t.empty()) {
        s.tableId = t;
    }
    // The table id is written into queries and addresses; keep it to the
    // characters a Fusion table id has.
    for (char c : s.tableId)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) {
            error = "the table id may hold only letters, digits, '-' and '_'";
            return std::nullopt;
        }
    if (s.tableId.empty() || s.apiKey.empty()) {
        error = "the table id and the key may not be empty";
        return std::nullopt;
    }
    if (s.dataDir.empty())
        if (const char* e = env("TORMELLO_HOST_DATA"); e && *e) s.dataDir = e;
    return o;
}

}  // namespace host
