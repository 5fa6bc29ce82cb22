// Warms a new caching edge before it takes traffic: asks it once for every
// reply the app and its map page can ask for, in their exact bytes, with
// the app's Accept-Encoding, so that a storm's first minute finds them kept
// instead of queueing every first ask at the rate the hosts are given.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EdgeWarmUp.h"

namespace {

const char* USAGE =
    "usage: tormello-edge-warm URL [--in-flight N] [--table TABLEID] [--key KEY]\n"
    "Asks the edge at URL (e.g. http://127.0.0.1:8080/) for the road table's street\n"
    "rows, then once for each reply the app and its map page can ask for, N at a\n"
    "time (32) on kept-alive connections, and says how many the edge already kept.\n";

struct Edge {
    std::string host;
    int port = 80;
    std::string prefix;  // the URL's path, without its last slash
    std::string url;
};

std::optional<Edge> parseUrl(const std::string& url) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    Edge e;
    e.url = url;
    const std::string rest = url.substr(scheme.size());
    const size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    e.prefix = slash == std::string::npos ? "" : rest.substr(slash);
    while (!e.prefix.empty() && e.prefix.back() == '/') e.prefix.pop_back();
    size_t colon = authority.rfind(':');
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        colon = authority.find(':', close);
        e.host = authority.substr(1, close - 1);
    } else {
        e.host = authority.substr(0, colon);
    }
    if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        char* end = nullptr;
        const long p = std::strtol(port.c_str(), &end, 10);
        if (port.empty() || *end || p < 1 || p > 65535) return std::nullopt;
        e.port = static_cast<int>(p);
    }
    if (e.host.empty()) return std::nullopt;
    return e;
}

std::unique_ptr<httplib::Client> clientFor(const Edge& edge) {
    auto c = std::make_unique<httplib::Client>(edge.host, edge.port);
    c->set_keep_alive(true);
    // The targets are sent as they are: the client's own encoding would
    // write the app's apostrophes and commas as %27 and %2C, keys no app asks.
    c->set_url_encode(false);
    c->set_connection_timeout(5, 0);
    // A first ask may wait its turn at the edge's hop to the hosts.
    c->set_read_timeout(60, 0);
    c->set_write_timeout(10, 0);
    return c;
}

httplib::Result send(httplib::Client& c, const Edge& edge, const edgewarm::Request& r) {
    const httplib::Headers headers = {{"Accept-Encoding", "gzip"}};
    const std::string target = edge.prefix + r.target;
    if (r.method == "POST") return c.Post(target.c_str(), headers, r.body, r.contentType.c_str());
    return c.Get(target.c_str(), headers);
}

bool busy(int status) { return status == 502 || status == 503 || status == 504; }

// The request in one line for a message: its target and a POST's form.
std::string shown(const edgewarm::Request& r) {
    return r.method + " " + r.target + (r.method == "POST" ? " " + r.body : "");
}

std::string grouped(long long n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tormello-edge-warm: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string url;
    int inFlight = 32;
    apprequests::Names names;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (a == "--in-flight") {
            const char* v = value();
            char* end = nullptr;
            const long n = v ? std::strtol(v, &end, 10) : 0;
            if (!v || *end || n < 1 || n > 1024) {
                std::fputs("tormello-edge-warm: --in-flight takes a number from 1 to 1024\n", stderr);
                return 2;
            }
            inFlight = static_cast<int>(n);
        } else if (a == "--table" || a == "--key") {
            const char* v = value();
            if (!v || !*v) {
                std::fprintf(stderr, "tormello-edge-warm: %s takes a value\n", a.c_str());
                return 2;
            }
            (a == "--table" ? names.table : names.key) = v;
        } else if (url.empty() && !a.empty() && a[0] != '-') {
            url = a;
        } else {
            std::fputs(USAGE, stderr);
            return 2;
        }
    }
    if (url.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const auto edge = parseUrl(url);
    if (!edge) {
        std::fprintf(stderr, "tormello-edge-warm: %s is no http://HOST:PORT/ address\n", url.c_str());
        return 2;
    }

    const auto started = std::chrono::steady_clock::now();
    std::vector<edgewarm::StreetRow> rows;
    {
        auto c = clientFor(*edge);
        const edgewarm::Request ask{"GET", edgewarm::streetRowsTarget(names), "", ""};
        httplib::Result r = send(*c, *edge, ask);
        for (int again = 0; again < 2 && (!r || busy(r->status)); ++again) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            r = send(*c, *edge, ask);
        }
        if (!r)
            return fail("the edge at " + edge->url + " does not answer (" + httplib::to_string(r.error()) + ")");
        if (r->status != 200)
            return fail("the edge at " + edge->url + " refused the street rows: status " +
                        std::to_string(r->status));
        auto parsed = edgewarm::parseStreetRows(r->body);
        if (!parsed)
            return fail("the street rows from the edge at " + edge->url + " are not a Fusion JSON reply");
        rows = std::move(*parsed);
    }
    const std::vector<edgewarm::Request> requests = edgewarm::warmUpRequests(rows, names);

    std::atomic<size_t> next{0};
    std::atomic<long long> fromHosts{0}, kept{0}, untold{0}, errors{0};
    std::mutex firstErrorMutex;
    std::string firstError;
    auto work = [&] {
        auto c = clientFor(*edge);
        for (size_t i; (i = next.fetch_add(1)) < requests.size();) {
            const auto& req = requests[i];
            httplib::Result r = send(*c, *edge, req);
            // A dropped kept-alive connection, or a hop that was busy, gets
            // another try or two.
            for (int again = 0; again < 2 && (!r || busy(r->status)); ++again) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                c = clientFor(*edge);
                r = send(*c, *edge, req);
            }
            if (!r || (r->status != 200 && r->status != 304)) {
                errors.fetch_add(1);
                std::lock_guard lock(firstErrorMutex);
                if (firstError.empty())
                    firstError = shown(req) + ": " +
                                 (r ? "status " + std::to_string(r->status) : httplib::to_string(r.error()));
                continue;
            }
            const std::string cache = r->get_header_value("X-Cache");
            if (cache == "HIT" || cache == "STALE" || cache == "UPDATING")
                kept.fetch_add(1);
            else if (cache.empty())
                untold.fetch_add(1);
            else
                fromHosts.fetch_add(1);
        }
    };
    std::vector<std::thread> workers;
    const size_t threads = std::min<size_t>(static_cast<size_t>(inFlight), std::max<size_t>(requests.size(), 1));
    for (size_t t = 0; t < threads; ++t) workers.emplace_back(work);
    for (auto& t : workers) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const long long answered = fromHosts + kept + untold;
    std::string detail = grouped(fromHosts) + " from the hosts, " + grouped(kept) + " already kept";
    if (untold) detail += ", " + grouped(untold) + " without X-Cache";
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", seconds);
    std::printf("edge warmed: %s replies (%s) in %s s; %s errors\n", grouped(answered).c_str(),
                detail.c_str(), took, grouped(errors).c_str());
    std::fflush(stdout);
    if (errors) return fail(grouped(errors) + " of " + grouped(static_cast<long long>(requests.size())) +
                            " requests failed; the first: " + firstError);
    return 0;
}
