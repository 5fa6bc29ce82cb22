// The storm peak, replayed: N citizens open the app in the first hour of a
// snowfall and use it as the app does, against two tormello-host replicas
// behind the nginx edge (scripts/edge.sh), all on loopback.
//
// Each citizen's start asks for the configuration, the service status, the
// whole road network (the page's, and the copy the app keeps for a map
// without the host) and the street list (gzip, as the app's client takes
// them). Then, over the hour: taps of streets (the street's last passages,
// its zone's snowplow position and that snowplow's track), returns to the
// map (the status again), and, for three citizens in ten, the saved streets'
// checks every ten minutes, each a conditional request with the tag of the
// last reply. Each tap is what Localizza asks: the street's passages, its
// zone's snowplow position, that snowplow's track and the street's tracks.
// Starts follow a storm's curve, rising to a peak at about the twentieth
// minute and falling off. Every request has the bytes the app's own has
// (AppRequests), so the edge's warm-up fills the keys the citizens ask.
//
// Open loop: every request is sent at its time on the compressed clock,
// whatever the replies before it did, and its latency counts from that time.
// Time is compressed so that the run fits what this machine can carry: the
// whole hour of 100,000 citizens in SECONDS, and for 1,000,000 the busiest
// five minutes of their hour in SECONDS. Each size runs these ways: through
// a new edge, warmed before it takes traffic as make edge warms it; the
// same with one host killed at the busiest minute and started again a
// sixth of the run later; when the window opens mid-storm (the busiest
// minutes), through an edge in service, which has just served the storm's
// minute before the window (a lead-in at the same compression, not
// measured), and the same with a host killed; and without the edge, each
// citizen talking to one of the two hosts. The run without the edge is the
// peer the edge is measured against. STORM_RUNS=new,killed,service,
// service-killed,direct picks some, and "cold" adds an edge that skipped
// its warm-up. Each run is repeated STORM_REPEAT times (3) and the verdicts
// rest on the medians. STORM_TOGETHER runs them all side by side, each on
// an edge and hosts of its own: for long, light runs, such as 100,000
// citizens' hour as it is (SECONDS 3600).
//
// The warm-up is done once, first, and its own load on the hosts printed;
// each run's edge then starts on a copy of the cache it filled and warms
// again on it (what has expired since is refreshed before the window).
//
// The client's own lateness in sending (send lag) is printed with each
// run's verdicts: above 5 ms the p99 is partly the client's, not the edge's.
//
// Goals (through the edge): the hosts together get at most one request per
// distinct reply per its max-age over the run, and at most 500 a second;
// the edge's p99 at most 50 ms; no errors, also while a host is down; the
// memory of every process bounded (each at most 1 GB at its peak). A run
// that answered nothing, or lost a process it did not kill, fails.
//
//   build-bench/bin/storm [SECONDS] [SIZES]    (60 s a run; SIZES "100000,1000000")
//
// Everything is on loopback and every loop ends with the run's time.
#include "AppRequests.h"
#include "EdgeWarmUp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// ---- what the citizens ask ------------------------------------------------

enum Kind : std::uint8_t {
    Config, Status, Network, KeptNetwork, Streets, Passage, Position, Track, StreetTracks, Saved
};
constexpr int KINDS = 10;
const char* KIND_NAMES[KINDS] = {"configuration", "status",   "road network",
                                 "road network kept", "street list", "passages",
                                 "position",      "track",    "street's tracks",
                                 "saved check"};
// The max-age each reply carries (ReplyFreshness).
constexpr int MAX_AGE[KINDS] = {300, 30, 86400, 86400, 86400, 30, 5, 86400, 86400, 30};

// A track's street, type, zone and trunk, read as the edge's warm-up reads them.
using StreetRow = edgewarm::StreetRow;

struct Event {
    std::int64_t atUs;  // on the run's clock
    std::uint32_t citizen;
    Kind kind;
    std::uint32_t street;
};

struct Request {
    std::string bytes;
    std::string key;  // what distinguishes its reply
    Kind kind;
};

// What the app and its map page send, byte for byte (AppRequests): the
// edge keeps replies under those bytes, and its warm-up asks with them.
class Mix {
  public:
    explicit Mix(std::vector<StreetRow> streets) : streets_(std::move(streets)) {
        network_ = apprequests::pageFusionTarget(apprequests::networkSql());
        keptNetwork_ = apprequests::appFusionTarget(apprequests::networkSql());
        streetList_ = apprequests::appFusionTarget(apprequests::streetListSql());
    }
    size_t streets() const { return streets_.size(); }

    // The request of an event; `tag` is the tag a saved check sends.
    Request request(const Event& e, const std::string& tag) const {
        static const std::string head = " HTTP/1.1\r\nHost: storm\r\nAccept-Encoding: gzip\r\n";
        auto get = [&](const std::string& target) {
            return Request{"GET " + target + head + "\r\n", "GET " + target, e.kind};
        };
        auto post = [&](const std::string& form, const std::string& extra) {
            return Request{std::string("POST ") + apprequests::PROXY_PATH + head +
                               "Content-Type: application/x-www-form-urlencoded\r\n" + extra +
                               "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form,
                           "POST " + form, e.kind};
        };
        // The app's HTTP client posts the status with an empty body.
        auto status = [&] {
            return Request{std::string("POST ") + apprequests::STATUS_PATH + head +
                               "Content-Type: text/plain\r\nContent-Length: 0\r\n\r\n",
                           std::string("POST ") + apprequests::STATUS_PATH, e.kind};
        };
        const StreetRow& s = streets_[e.street % streets_.size()];
        switch (e.kind) {
            case Config:
                return get(apprequests::CONFIG_PATH);
            case Status:
                return status();
            case Network:
                return get(network_);
            case KeptNetwork:
                return get(keptNetwork_);
            case Streets:
                return get(streetList_);
            case Passage:
                return post(apprequests::passageForm(s.street, s.type), "");
            case Saved: {
                Request r = post(apprequests::passageForm(s.street, s.type),
                                 tag.empty() ? "" : "If-None-Match: " + tag + "\r\n");
                r.kind = Saved;
                return r;
            }
            case Position:
                return post(apprequests::positionForm(s.zone), "");
            case Track:
                return get(apprequests::appFusionTarget(
                    apprequests::reportedTrackSql(s.street, s.type, s.trunk)));
            case StreetTracks:
                return get(apprequests::appFusionTarget(apprequests::streetTracksSql(s.street, s.type)));
        }
        return get("/");
    }

  private:
    std::vector<StreetRow> streets_;
    std::string network_, keptNetwork_, streetList_;
};

// Starts over the hour: a storm's curve, t * exp(-t / 20 min), peaking at
// the twentieth minute.
double startMinute(std::mt19937_64& rng) {
    std::gamma_distribution<double> g(2.0, 20.0);
    for (;;) {
        const double t = g(rng);
        if (t < 60.0) return t;
    }
}

// The citizens' events that fall in [fromMin, fromMin + spanMin) of the
// storm hour, mapped onto [0, seconds) of the run.
std::vector<Event> schedule(std::uint32_t citizens, double fromMin, double spanMin,
                            double seconds, size_t streets, std::vector<int>& perMinute) {
    std::mt19937_64 rng(20270101);
    std::uniform_real_distribution<double> u(0, 1);
    // Popular streets are asked more: the main roads of a town.
    auto street = [&] {
        return static_cast<std::uint32_t>(std::pow(u(rng), 3.0) * static_cast<double>(streets));
    };
    std::vector<Event> out;
    perMinute.assign(60, 0);
    const double usPerMin = seconds * 1e6 / spanMin;
    auto add = [&](double minute, std::uint32_t c, Kind k, std::uint32_t s) {
        if (minute >= 60.0) return;
        perMinute[static_cast<size_t>(minute)]++;
        if (minute < fromMin || minute >= fromMin + spanMin) return;
        out.push_back({static_cast<std::int64_t>((minute - fromMin) * usPerMin), c, k, s});
    };
    for (std::uint32_t c = 0; c < citizens; ++c) {
        const double start = startMinute(rng);
        // The app's start, its requests a few hundred milliseconds apart.
        add(start, c, Config, 0);
        add(start + 0.004, c, Status, 0);
        add(start + 0.008, c, Network, 0);
        // The app keeps a copy of the network for a map opened without the
        // host, asked again when a day old: a storm's citizens mostly have
        // none that fresh.
        add(start + 0.012, c, KeptNetwork, 0);
        add(start + 0.010, c, Streets, 0);
        const int taps = 1 + static_cast<int>(u(rng) * 4);
        for (int t = 0; t < taps; ++t) {
            const double at = start + 1 + u(rng) * 40;
            const std::uint32_t s = street();
            add(at, c, Passage, s);
            add(at + 0.003, c, Position, s);
            add(at + 0.006, c, Track, s);
            // Localizza keeps the street and its snowplow in view.
            add(at + 0.009, c, StreetTracks, s);
        }
        add(start + 10 + u(rng) * 5, c, Status, 0);
        add(start + 25 + u(rng) * 5, c, Status, 0);
        if (u(rng) < 0.3) {
            const int saved = 1 + static_cast<int>(u(rng) * 5);
            std::vector<std::uint32_t> mine;
            for (int k = 0; k < saved; ++k) mine.push_back(street());
            for (int round = 1; round <= 3; ++round)
                for (int k = 0; k < saved; ++k)
                    add(start + 10.0 * round + 0.002 * k, c, Saved, mine[static_cast<size_t>(k)]);
        }
    }
    std::sort(out.begin(), out.end(), [](const Event& a, const Event& b) { return a.atUs < b.atUs; });
    return out;
}

// ---- the processes --------------------------------------------------------

std::string sh(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

long rssKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

std::vector<int> childrenOf(int pid) {
    std::vector<int> out;
    for (const auto& d : fs::directory_iterator("/proc")) {
        const std::string name = d.path().filename();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::ifstream in(d.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == pid) out.push_back(std::atoi(name.c_str()));
    }
    return out;
}

// Counts the request lines a host's log gained since the last look.
struct LogCount {
    std::string path;
    std::streamoff offset = 0;
    std::string partial;
    size_t requests = 0;

    size_t look() {
        std::ifstream in(path, std::ios::binary);
        if (!in) return requests;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < offset) offset = 0;  // written afresh
        in.seekg(offset);
        std::string chunk(static_cast<size_t>(size - offset), '\0');
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        offset = size;
        partial += chunk;
        size_t from = 0;
        for (size_t nl; (nl = partial.find('\n', from)) != std::string::npos; from = nl + 1) {
            const std::string_view line(partial.data() + from, nl - from);
            if (line.rfind("GET ", 0) == 0 || line.rfind("POST ", 0) == 0 ||
                line.rfind("HEAD ", 0) == 0)
                ++requests;
        }
        partial.erase(0, from);
        return requests;
    }
};

struct Topology {
    std::string root, build, dir;
    LogCount logs[2];
    size_t carried[2] = {0, 0};
    int edgePort = 0;
    std::vector<int> hostPorts, hostPids;
    int nginxPid = 0;

    std::string script() const { return "bash '" + root + "/scripts/edge.sh'"; }
    // `settings` go to the script (EDGE_WARM, EDGE_CACHE); `cacheFrom`, when
    // given, is a cache folder the edge starts on, copied. `perSecond`, when
    // given, gets the hosts' requests in each second of the start.
    bool start(const std::string& settings, const std::string& cacheFrom = "",
               std::vector<size_t>* perSecond = nullptr) {
        dir = sh("mktemp -d /tmp/tormello-storm.XXXXXX");
        dir.erase(dir.find_last_not_of('\n') + 1);
        if (dir.empty()) return false;
        for (int n = 0; n < 2; ++n) logs[n].path = dir + "/host" + std::to_string(n + 1) + ".log";
        if (!cacheFrom.empty() &&
            std::system(("cp -a '" + cacheFrom + "' '" + dir + "/cache'").c_str()) != 0)
            return false;
        // Each host writes a line for every request it answers.
        const std::string cmd = settings + " EDGE_PORT=0 HOST_PORTS='0 0' BUILD='" + build +
                                "' HOST_ARGS='--log --storm 1' " + script() + " start '" + dir +
                                "' >'" + dir + "/start.log' 2>&1";
        std::atomic<bool> done{false};
        int rc = 0;
        std::thread starter([&] {
            rc = std::system(cmd.c_str());
            done = true;
        });
        size_t last = 0;
        auto next = Clock::now();
        while (!done) {
            next += std::chrono::seconds(1);
            while (!done && Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const size_t now = logs[0].look() + logs[1].look();
            if (perSecond) perSecond->push_back(now - last);
            last = now;
        }
        starter.join();
        return rc == 0 && readEnv();
    }
    std::string startLog() const {
        std::ifstream in(dir + "/start.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool readEnv() {
        std::ifstream env(dir + "/edge.env");
        hostPorts.clear();
        hostPids.clear();
        for (std::string line; std::getline(env, line);) {
            auto value = [&] {
                std::string v = line.substr(line.find('=') + 1);
                v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
                return v;
            };
            if (line.rfind("EDGE_URL=", 0) == 0) {
                const std::string v = value();
                edgePort = std::atoi(v.c_str() + v.rfind(':') + 1);
            } else if (line.rfind("HOST_URLS=", 0) == 0) {
                std::istringstream in(value());
                for (std::string u; in >> u;) hostPorts.push_back(std::atoi(u.c_str() + u.rfind(':') + 1));
            } else if (line.rfind("HOST_PIDS=", 0) == 0) {
                std::istringstream in(value());
                for (int p; in >> p;) hostPids.push_back(p);
            } else if (line.rfind("NGINX_PID=", 0) == 0) {
                nginxPid = std::atoi(value().c_str());
            }
        }
        return edgePort > 0 && hostPorts.size() == 2 && hostPids.size() == 2 && nginxPid > 0;
    }
    void killHost(int n) { ::kill(hostPids[static_cast<size_t>(n)], SIGKILL); }
    bool restartHost(int n) {
        // The restarted host writes its log afresh: keep what the first one counted.
        carried[n] += logs[n].look();
        logs[n] = LogCount{logs[n].path};
        const std::string out = sh("BUILD='" + build + "' HOST_ARGS='--log --storm 1' " +
                                   script() + " restart-host '" + dir + "' " +
                                   std::to_string(n + 1));
        return readEnv() && !out.empty();
    }
    size_t hostRequests(int n) { return carried[n] + logs[n].look(); }
    void stop() {
        if (dir.empty()) return;
        std::system((script() + " stop '" + dir + "'").c_str());
        if (std::getenv("STORM_KEEP"))
            std::fprintf(stderr, "storm: kept %s\n", dir.c_str());
        else {
            // nginx's workers may still be closing cache files: try twice.
            std::error_code ec;
            if (fs::remove_all(dir, ec) == static_cast<std::uintmax_t>(-1) || fs::exists(dir)) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                fs::remove_all(dir, ec);
            }
        }
        dir.clear();
    }
};

// ---- the load -------------------------------------------------------------

struct Result {
    std::vector<float> latencyMs;
    // How late the client itself sent what it could send at once: its own
    // share of the latencies, which must stay small for them to be the edge's.
    std::vector<float> sendLagMs;
    std::uint64_t sent = 0, answered = 0, errors = 0, bytes = 0, notModified = 0, retried = 0;
    std::map<int, std::uint64_t> statuses;
};

// Connections come from many loopback addresses, as citizens do, so that
// no per-client bound of the edge or the hosts takes them for one client.
int connectTo(int port) {
    static std::atomic<unsigned> next{0};
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const unsigned k = next++ % 250;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | (1u << 8) | (k + 1));  // 127.0.1.1 to .250
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One thread's share of the events, on its own connections: a request goes
// out at its time on an idle connection, or a new one (up to a bound), else
// it waits for one to come free and its wait counts in its latency.
class Loader {
  public:
    // Events due before `measureFromUs` (a lead-in) are sent and answered
    // like the rest, but neither their latencies, bytes nor keys are counted;
    // their errors are.
    Loader(const Mix& mix, std::vector<Event> events, std::vector<int> ports, Clock::time_point t0,
           double runSeconds, std::mutex& tagsMutex,
           std::unordered_map<std::string, std::string>& tags, std::set<std::string>& keys,
           std::int64_t measureFromUs = 0)
        : mix_(mix), events_(std::move(events)), ports_(std::move(ports)), t0_(t0),
          measureFromUs_(measureFromUs),
          end_(t0 + std::chrono::microseconds(static_cast<std::int64_t>(runSeconds * 1e6) +
                                              15'000'000)),
          tagsMutex_(tagsMutex), tags_(tags), keys_(keys), retried_(events_.size(), false) {
        epoll_ = ::epoll_create1(0);
    }
    ~Loader() {
        for (auto& c : conns_)
            if (c->fd >= 0) ::close(c->fd);
        ::close(epoll_);
    }

    Result run() {
        size_t next = 0;
        std::vector<epoll_event> evs(256);
        while (Clock::now() < end_) {
            const auto now = Clock::now();
            const std::int64_t nowUs =
                std::chrono::duration_cast<std::chrono::microseconds>(now - t0_).count();
            const size_t fresh = next;  // from here on, due since the last look
            while (next < events_.size() && events_[next].atUs <= nowUs) waiting_.push_back(next++);
            while (!waiting_.empty()) {
                const Event& e = events_[waiting_.front()];
                Conn* c = idle(portFor(e));
                if (!c) break;
                const size_t index = waiting_.front();
                waiting_.pop_front();
                if (index >= fresh && e.atUs >= measureFromUs_)
                    result_.sendLagMs.push_back(
                        static_cast<float>(std::chrono::duration_cast<std::chrono::microseconds>(
                                               Clock::now() - t0_)
                                               .count() -
                                           e.atUs) /
                        1000.0f);
                send(*c, e, index);
            }
            if (next >= events_.size() && waiting_.empty() && busy_ == 0) break;
            int timeout = 1;
            if (waiting_.empty() && next < events_.size()) {
                const std::int64_t wait = (events_[next].atUs - nowUs) / 1000;
                timeout = static_cast<int>(std::clamp<std::int64_t>(wait, 0, 5));
            }
            const int n = ::epoll_wait(epoll_, evs.data(), static_cast<int>(evs.size()), timeout);
            for (int i = 0; i < n; ++i) onReady(*static_cast<Conn*>(evs[static_cast<size_t>(i)].data.ptr));
        }
        // What never got an answer by the end is an error.
        result_.errors += busy_ + waiting_.size() + (events_.size() - next);
        {
            std::lock_guard lock(tagsMutex_);
            keys_.insert(myKeys_.begin(), myKeys_.end());
        }
        return std::move(result_);
    }

  private:
    struct Conn {
        int fd = -1;
        int port = 0;
        bool busy = false;
        bool connected = false;
        std::string out;
        size_t sentBytes = 0;
        std::string in;
        std::int64_t dueUs = 0;
        std::string key;
        Kind kind = Config;
        size_t event = 0;
        size_t served = 0;  // replies this connection has carried
    };

    int portFor(const Event& e) const { return ports_[e.citizen % ports_.size()]; }

    Conn* idle(int port) {
        auto& list = free_[port];
        if (!list.empty()) {
            Conn* conn = list.back();
            list.pop_back();
            return conn;
        }
        if (conns_.size() >= MAX_CONNS) return nullptr;
        return open(port);
    }

    Conn* open(int port) {
        const int fd = connectTo(port);
        if (fd < 0) return nullptr;
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->port = port;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
        ev.data.ptr = c.get();
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
        conns_.push_back(std::move(c));
        return conns_.back().get();
    }

    void send(Conn& c, const Event& e, size_t index) {
        c.event = index;
        // Built outside any lock: the loaders share only the tags.
        std::string tag;
        if (e.kind == Saved) {
            Request probe = mix_.request(e, "");
            std::lock_guard lock(tagsMutex_);
            if (auto it = tags_.find(probe.key); it != tags_.end()) tag = it->second;
        }
        Request r = mix_.request(e, tag);
        if (e.atUs >= measureFromUs_)
            myKeys_.insert(std::to_string(static_cast<int>(r.kind == Saved ? Passage : r.kind)) +
                           " " + r.key);
        c.busy = true;
        ++busy_;
        c.out = std::move(r.bytes);
        c.sentBytes = 0;
        c.in.clear();
        c.dueUs = e.atUs;
        c.key = std::move(r.key);
        c.kind = r.kind;
        if (e.atUs >= measureFromUs_) ++result_.sent;
        flush(c);
    }

    // False when the connection failed (and is gone).
    bool flush(Conn& c) {
        while (c.sentBytes < c.out.size()) {
            const ssize_t n = ::send(c.fd, c.out.data() + c.sentBytes, c.out.size() - c.sentBytes,
                                     MSG_NOSIGNAL);
            if (n > 0) {
                c.sentBytes += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            fail(c);
            return false;
        }
        return true;
    }

    void fail(Conn& c) {
        if (c.busy) {
            --busy_;
            c.busy = false;
            // A kept connection the server closed as it went idle, just as
            // the request left: nothing came back, so it is sent again on
            // another connection once, as HTTP clients do.
            if (c.served > 0 && c.in.empty() && !retried_[c.event]) {
                retried_[c.event] = true;
                waiting_.push_front(c.event);
                if (events_[c.event].atUs >= measureFromUs_) --result_.sent;
                ++result_.retried;
            } else {
                ++result_.errors;
            }
        }
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        c.fd = -1;
        auto& list = free_[c.port];
        list.erase(std::remove(list.begin(), list.end(), &c), list.end());
        conns_.erase(std::remove_if(conns_.begin(), conns_.end(),
                                    [&](const std::unique_ptr<Conn>& p) { return p.get() == &c; }),
                     conns_.end());
    }

    void onReady(Conn& c) {
        if (c.busy && c.sentBytes < c.out.size() && !flush(c)) return;
        char buf[256 * 1024];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                if (!c.busy) return fail(c);  // nothing was asked
                c.in.append(buf, static_cast<size_t>(n));
                if (done(c)) return;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            return fail(c);  // closed: a busy one counts as an error
        }
    }

    // Whether the reply is whole; then it is counted and the connection freed.
    bool done(Conn& c) {
        const size_t end = c.in.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        const int status = std::atoi(c.in.c_str() + 9);
        size_t length = 0;
        auto header = [&](const char* name) -> std::string {
            const std::string key = std::string("\r\n") + name + ": ";
            size_t at = c.in.find(key);
            if (at == std::string::npos || at > end) {
                std::string lower = key;
                for (auto& ch : lower) ch = static_cast<char>(std::tolower(ch));
                std::string head = c.in.substr(0, end);
                for (auto& ch : head) ch = static_cast<char>(std::tolower(ch));
                at = head.find(lower);
                if (at == std::string::npos) return {};
            }
            const size_t from = at + key.size();
            return c.in.substr(from, c.in.find("\r\n", from) - from);
        };
        if (status != 304) length = std::strtoull(header("Content-Length").c_str(), nullptr, 10);
        if (c.in.size() < end + 4 + length) return false;
        const auto nowUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0_).count();
        if (c.dueUs >= measureFromUs_) {
            result_.latencyMs.push_back(static_cast<float>(nowUs - c.dueUs) / 1000.0f);
            ++result_.answered;
            result_.bytes += end + 4 + length;
            result_.statuses[status]++;
            if (status == 304) ++result_.notModified;
        }
        if (status != 200 && status != 304) ++result_.errors;
        if (status == 200 && (c.kind == Passage || c.kind == Saved)) {
            const std::string tag = header("ETag");
            if (!tag.empty()) {
                std::lock_guard lock(tagsMutex_);
                tags_[c.key] = tag;
            }
        }
        const bool closing = header("Connection") == "close";
        ++c.served;
        c.busy = false;
        --busy_;
        c.in.clear();
        if (closing) {
            fail(c);
            return true;
        }
        free_[c.port].push_back(&c);
        return true;
    }

    static constexpr size_t MAX_CONNS = 512;
    const Mix& mix_;
    std::vector<Event> events_;
    std::vector<int> ports_;
    Clock::time_point t0_;
    std::int64_t measureFromUs_;
    Clock::time_point end_;
    std::mutex& tagsMutex_;
    std::unordered_map<std::string, std::string>& tags_;
    std::set<std::string>& keys_;
    std::unordered_set<std::string> myKeys_;
    int epoll_ = -1;
    std::vector<std::unique_ptr<Conn>> conns_;
    std::map<int, std::vector<Conn*>> free_;
    std::deque<size_t> waiting_;
    size_t busy_ = 0;
    std::vector<bool> retried_;
    Result result_;
};

// ---- one run ----------------------------------------------------------------

struct RunReport {
    std::string name;
    bool measured = false;
    double seconds = 0;
    Result load;
    std::vector<size_t> hostTotal;     // requests each host answered
    std::vector<size_t> hostPeak;      // its busiest second
    size_t hostsPeakTogether = 0;
    size_t hostsPeakLater = 0;         // the same, after the first ten seconds
    size_t allowed = 0;                // one per distinct reply per max-age
    size_t distinct = 0;
    long peakRssKb[3] = {0, 0, 0};     // host 1, host 2, nginx (all its processes)
    double p50 = 0, p99 = 0, edgeRate = 0, edgePeak = 0;
    double clientLagP99 = 0;           // the client's own lateness in sending
    int goneSamples = 0;               // samples of a process that was not there
    size_t hostsTogether = 0;          // requests both hosts answered
    std::string eachP99;               // of a median: every run's p99
};

double quantile(std::vector<float>& v, double q) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

// `events` may start with `leadSeconds` of a lead-in: the storm before the
// measured window, served but not counted, so that the edge is in service
// when the window opens. Seconds (the kill's too) count from the window.
// The edge starts with the script's `settings` on a copy of `cacheFrom`
// (none: an empty cache).
RunReport runOnce(const std::string& name, const std::string& root, const std::string& build,
                  const Mix& mix, const std::vector<Event>& events, double seconds, bool edge,
                  int killAtSecond, int restartAfter, const std::string& settings,
                  const std::string& cacheFrom, int leadSeconds) {
    RunReport rep;
    rep.name = name;
    Topology topo;
    topo.root = root;
    topo.build = build;
    if (!topo.start(settings, cacheFrom)) {
        std::fprintf(stderr, "storm: the edge and its hosts did not start (%s)\n", topo.dir.c_str());
        topo.stop();
        return rep;
    }
    // Warm: each host's road network once, as a host that has run a while.
    for (int port : topo.hostPorts)
        sh("curl -s -o /dev/null -H 'Accept-Encoding: gzip' 'http://127.0.0.1:" +
           std::to_string(port) + mix.request({0, 0, Network, 0}, "").key.substr(4) + "'");
    std::vector<size_t> before = {topo.hostRequests(0), topo.hostRequests(1)};

    const unsigned threads = 4;
    std::vector<std::vector<Event>> shares(threads);
    for (const Event& e : events) shares[e.citizen % threads].push_back(e);
    std::vector<int> ports = edge ? std::vector<int>{topo.edgePort} : topo.hostPorts;
    std::mutex tagsMutex;
    std::unordered_map<std::string, std::string> tags;
    std::set<std::string> keys;
    const auto t0 = Clock::now() + std::chrono::milliseconds(200);
    const std::int64_t leadUs = static_cast<std::int64_t>(leadSeconds) * 1'000'000;
    const auto window = t0 + std::chrono::seconds(leadSeconds);
    std::vector<Result> results(threads);
    std::vector<std::thread> pool;
    std::vector<std::unique_ptr<Loader>> loaders;
    for (unsigned t = 0; t < threads; ++t)
        loaders.push_back(std::make_unique<Loader>(mix, std::move(shares[t]), ports, t0,
                                                   seconds + leadSeconds, tagsMutex, tags, keys,
                                                   leadUs));
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] { results[t] = loaders[t]->run(); });

    // Each second: the hosts' counts and everyone's memory; the kill and
    // the restart at their times.
    std::vector<std::vector<size_t>> perSecond(2);
    std::vector<size_t> last = before;
    std::atomic<bool> loading{true};
    std::thread waiter([&] {
        for (auto& p : pool) p.join();
        loading = false;
    });
    int second = -leadSeconds;
    bool killed = false, restarted = false;
    if (leadSeconds > 0)
        std::printf("  [%s] lead-in: %d s of the storm before the window, served, not measured\n",
                    name.c_str(), leadSeconds);
    while (loading) {
        std::this_thread::sleep_until(window + std::chrono::seconds(second + 1));
        ++second;
        if (second <= 0) {
            // Still in the lead-in: the window's counts start after it.
            before = last = {topo.hostRequests(0), topo.hostRequests(1)};
            continue;
        }
        for (int h = 0; h < 2; ++h) {
            const size_t now = topo.hostRequests(h);
            perSecond[static_cast<size_t>(h)].push_back(now - last[static_cast<size_t>(h)]);
            last[static_cast<size_t>(h)] = now;
            const long kb = rssKb(topo.hostPids[static_cast<size_t>(h)]);
            const bool down = h == 0 && killed && !restarted;
            if (kb < 0 && !down) ++rep.goneSamples;
            rep.peakRssKb[h] = std::max(rep.peakRssKb[h], kb);
        }
        if (rssKb(topo.nginxPid) < 0) ++rep.goneSamples;
        long nginxKb = rssKb(topo.nginxPid);
        for (int child : childrenOf(topo.nginxPid)) nginxKb += std::max(0L, rssKb(child));
        rep.peakRssKb[2] = std::max(rep.peakRssKb[2], nginxKb);
        if (killAtSecond >= 0 && !killed && second >= killAtSecond) {
            topo.killHost(0);
            killed = true;
            std::printf("  [%s] host 1 killed at %d s\n", name.c_str(), second);
        }
        if (killed && !restarted && second >= killAtSecond + restartAfter) {
            restarted = topo.restartHost(0);
            std::printf("  [%s] host 1 started again at %d s%s\n", name.c_str(), second,
                        restarted ? "" : " (FAILED)");
        }
    }
    waiter.join();
    rep.seconds = std::chrono::duration<double>(Clock::now() - window).count();
    std::vector<float> lags;
    for (auto& r : results) {
        lags.insert(lags.end(), r.sendLagMs.begin(), r.sendLagMs.end());
        rep.load.sent += r.sent;
        rep.load.answered += r.answered;
        rep.load.errors += r.errors;
        rep.load.bytes += r.bytes;
        rep.load.notModified += r.notModified;
        rep.load.retried += r.retried;
        rep.load.latencyMs.insert(rep.load.latencyMs.end(), r.latencyMs.begin(), r.latencyMs.end());
        for (auto [s, n] : r.statuses) rep.load.statuses[s] += n;
    }
    for (int h = 0; h < 2; ++h) {
        const size_t total = topo.hostRequests(h) - before[static_cast<size_t>(h)];
        rep.hostTotal.push_back(total);
        const auto& ps = perSecond[static_cast<size_t>(h)];
        rep.hostPeak.push_back(ps.empty() ? 0 : *std::max_element(ps.begin(), ps.end()));
        rep.hostsTogether += total;
    }
    for (size_t s = 0; s < std::min(perSecond[0].size(), perSecond[1].size()); ++s)
    {
        rep.hostsPeakTogether = std::max(rep.hostsPeakTogether, perSecond[0][s] + perSecond[1][s]);
        if (s >= 10)
            rep.hostsPeakLater = std::max(rep.hostsPeakLater, perSecond[0][s] + perSecond[1][s]);
    }
    rep.distinct = keys.size();
    for (const std::string& k : keys) {
        const int kind = std::atoi(k.c_str());
        rep.allowed += static_cast<size_t>(std::ceil(rep.seconds / MAX_AGE[kind]));
    }
    rep.p50 = quantile(rep.load.latencyMs, 0.50);
    rep.p99 = quantile(rep.load.latencyMs, 0.99);
    rep.edgeRate = static_cast<double>(rep.load.answered) / rep.seconds;
    rep.clientLagP99 = quantile(lags, 0.99);
    // A run that answered nothing or lost a process it did not kill measured
    // nothing.
    rep.measured = rep.load.answered > 0 && rep.hostPeak.size() == 2 && rep.goneSamples == 0 &&
                   rep.seconds > 0.5 * seconds;
    topo.stop();
    return rep;
}

// Repeated runs of one kind as one: each figure the median of the runs'
// (the middle run's of three), errors and memory the worst run's; measured
// only when every run measured.
RunReport medianOf(const std::vector<RunReport>& runs) {
    RunReport m;
    m.name = runs.front().name;
    auto median = [&](auto figure) {
        std::vector<double> v;
        for (const RunReport& r : runs) v.push_back(static_cast<double>(figure(r)));
        std::sort(v.begin(), v.end());
        return v[(v.size() - 1) / 2];
    };
    auto z = [](double d) { return static_cast<size_t>(d); };
    m.measured = std::all_of(runs.begin(), runs.end(), [](const RunReport& r) { return r.measured; });
    m.seconds = median([](const RunReport& r) { return r.seconds; });
    m.p50 = median([](const RunReport& r) { return r.p50; });
    m.p99 = median([](const RunReport& r) { return r.p99; });
    m.edgeRate = median([](const RunReport& r) { return r.edgeRate; });
    m.clientLagP99 = median([](const RunReport& r) { return r.clientLagP99; });
    for (size_t h = 0; h < 2; ++h)
        m.hostTotal.push_back(z(median([h](const RunReport& r) {
            return r.hostTotal.size() > h ? r.hostTotal[h] : 0;
        })));
    for (size_t h = 0; h < 2; ++h)
        m.hostPeak.push_back(z(median([h](const RunReport& r) {
            return r.hostPeak.size() > h ? r.hostPeak[h] : 0;
        })));
    m.hostsTogether = z(median([](const RunReport& r) { return r.hostsTogether; }));
    m.hostsPeakTogether = z(median([](const RunReport& r) { return r.hostsPeakTogether; }));
    m.hostsPeakLater = z(median([](const RunReport& r) { return r.hostsPeakLater; }));
    m.allowed = z(median([](const RunReport& r) { return r.allowed; }));
    m.distinct = z(median([](const RunReport& r) { return r.distinct; }));
    m.load.bytes = static_cast<std::uint64_t>(median([](const RunReport& r) { return r.load.bytes; }));
    m.load.answered = static_cast<std::uint64_t>(median([](const RunReport& r) { return r.load.answered; }));
    m.load.sent = static_cast<std::uint64_t>(median([](const RunReport& r) { return r.load.sent; }));
    char buf[32];
    for (const RunReport& r : runs) {
        m.load.errors = std::max(m.load.errors, r.load.errors);
        for (int i = 0; i < 3; ++i) m.peakRssKb[i] = std::max(m.peakRssKb[i], r.peakRssKb[i]);
        m.goneSamples += r.goneSamples;
        std::snprintf(buf, sizeof buf, "%s%.2f", m.eachP99.empty() ? "" : " / ", r.p99);
        m.eachP99 += buf;
    }
    return m;
}

void print(const RunReport& r) {
    auto at = [&](const std::vector<size_t>& v, size_t h) { return v.size() > h ? v[h] : 0; };
    const double secs = r.seconds > 0 ? r.seconds : 1;
    std::printf("%-40s %9.0f %7.2f %8.2f %7llu %8.1f %7zu %5.0f/s %4zu %7zu %5.0f/s %4zu %6zu "
                "%6zu %7zu %6.0f %5.0f %5.0f\n",
                r.name.c_str(), r.edgeRate, r.p50, r.p99,
                static_cast<unsigned long long>(r.load.errors), r.load.bytes / 1e6,
                at(r.hostTotal, 0), static_cast<double>(at(r.hostTotal, 0)) / secs,
                at(r.hostPeak, 0), at(r.hostTotal, 1),
                static_cast<double>(at(r.hostTotal, 1)) / secs, at(r.hostPeak, 1),
                r.hostsPeakTogether, r.distinct, r.allowed, r.peakRssKb[0] / 1024.0,
                r.peakRssKb[1] / 1024.0, r.peakRssKb[2] / 1024.0);
    if (!r.eachP99.empty()) return;  // a median has no statuses of its own
    std::printf("%-40s statuses:", "");
    for (auto [status, n] : r.load.statuses)
        std::printf(" %d x%llu", status, static_cast<unsigned long long>(n));
    std::printf("; %llu sent, %llu answered, %llu sent again after a kept connection closed\n",
                static_cast<unsigned long long>(r.load.sent),
                static_cast<unsigned long long>(r.load.answered),
                static_cast<unsigned long long>(r.load.retried));
}

bool goals(const RunReport& r, const char* what) {
    const size_t hosts = r.hostsTogether;
    const bool once = hosts <= r.allowed, rate = r.hostsPeakTogether <= 500, p99 = r.p99 <= 50.0,
               clean = r.load.errors == 0,
               memory = r.peakRssKb[0] <= 1 << 20 && r.peakRssKb[1] <= 1 << 20 &&
                        r.peakRssKb[2] <= 1 << 20;
    const bool all = r.measured && once && rate && p99 && clean && memory;
    if (!r.measured) {
        std::printf("%s: measured nothing (%llu answered, %d samples of a process gone): FAILED\n",
                    what, static_cast<unsigned long long>(r.load.answered), r.goneSamples);
        return false;
    }
    std::printf(
        "%s: hosts %zu requests against %zu allowed by max-age (%s); hosts' busiest second %zu "
        "(<= 500: %s; after the first ten seconds %zu); edge p99 %.1f ms (<= 50: %s; each run "
        "%s; the client's own send lag p99 %.1f ms%s); errors %llu (%s); peak memory host %.0f / "
        "%.0f MB, nginx %.0f MB (<= 1 GB each: %s); goal: all of them: %s\n",
        what, hosts, r.allowed, once ? "met" : "NOT met", r.hostsPeakTogether,
        rate ? "met" : "NOT met", r.hostsPeakLater, r.p99, p99 ? "met" : "NOT met",
        r.eachP99.empty() ? "-" : r.eachP99.c_str(), r.clientLagP99, r.clientLagP99 > 5.0 ? ", too late: the p99 is partly the client's" : "",
        static_cast<unsigned long long>(r.load.errors), clean ? "met" : "NOT met",
        r.peakRssKb[0] / 1024.0, r.peakRssKb[1] / 1024.0, r.peakRssKb[2] / 1024.0,
        memory ? "met" : "NOT met", all ? "met" : "NOT met");
    return true;
}

std::vector<StreetRow> fetchStreets(const std::string& root, const std::string& build) {
    Topology topo;
    topo.root = root;
    topo.build = build;
    std::vector<StreetRow> rows;
    if (!topo.start("EDGE_WARM=0")) return rows;
    const std::string body = sh("curl -s 'http://127.0.0.1:" + std::to_string(topo.hostPorts[0]) +
                                edgewarm::streetRowsTarget() + "'");
    topo.stop();
    return edgewarm::parseStreetRows(body).value_or(rows);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a pipe
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    std::vector<std::uint32_t> sizes;
    {
        std::istringstream in(argc > 2 ? argv[2] : "100000,1000000");
        for (std::string s; std::getline(in, s, ',');) sizes.push_back(static_cast<std::uint32_t>(std::atol(s.c_str())));
    }
    std::error_code ec;
    const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
    const std::string build = bin.parent_path().string();
    const std::string root = TORMELLO_SOURCE_DIR;
    if (std::system("command -v nginx >/dev/null && command -v curl >/dev/null") != 0) {
        std::fprintf(stderr, "storm: nginx and curl are needed (scripts/install-deps.sh)\n");
        return 1;
    }
    const std::vector<StreetRow> streets = fetchStreets(root, build);
    if (streets.empty()) {
        std::fprintf(stderr, "storm: could not read the street list from a host\n");
        return 1;
    }
    Mix mix(streets);
    std::printf("storm: %zu tracks to tap; each run %.0f s on this machine (%u processors, load "
                "average %s)\n",
                streets.size(), seconds, std::thread::hardware_concurrency(),
                sh("cut -d' ' -f1-3 /proc/loadavg").c_str());
    const char* repeatSetting = std::getenv("STORM_REPEAT");
    const int repeat = std::max(1, repeatSetting ? std::atoi(repeatSetting) : 3);
    const bool together = std::getenv("STORM_TOGETHER") != nullptr;
    // The warm-up make edge does, done once here: each run's edge starts on
    // a copy of the cache it filled and warms again on it, as an edge
    // restarted on its kept cache does.
    std::string warmedCache;
    {
        const char* named = std::getenv("STORM_RUNS");
        bool edgeRuns = named == nullptr;
        if (named) {
            std::istringstream in(named);
            for (std::string w; std::getline(in, w, ',');)
                edgeRuns = edgeRuns || (w != "direct" && w != "cold");
        }
        if (edgeRuns) {
            std::string folder = sh("mktemp -d /tmp/tormello-storm-cache.XXXXXX");
            folder.erase(folder.find_last_not_of('\n') + 1);
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
            Topology w;
            w.root = root;
            w.build = build;
            std::vector<size_t> perSecond;
            const auto began = Clock::now();
            const bool started = w.start("EDGE_WARM=1 EDGE_CACHE='" + folder + "/cache'", "", &perSecond);
            const double took = std::chrono::duration<double>(Clock::now() - began).count();
            const std::string log = w.startLog();
            w.stop();
            const size_t at = log.find("edge warmed");
            const std::string line =
                at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
            if (!started || line.empty()) {
                std::fprintf(stderr, "storm: the edge's warm-up failed:\n%s\n", log.c_str());
                return 1;
            }
            const size_t peak = perSecond.empty() ? 0 : *std::max_element(perSecond.begin(), perSecond.end());
            std::printf("\nthe edge's warm-up, as make edge does it (%.0f s with the hosts' start): %s; "
                        "the hosts' busiest second %zu; goal: at most 500 a second at the hosts: "
                        "%s\n",
                        took, line.c_str(), peak, peak <= 500 ? "met" : "NOT met");
            warmedCache = folder + "/cache";
        }
    }
    bool ok = true;
    for (std::uint32_t citizens : sizes) {
        // The whole hour when the machine carries it; else the busiest five minutes.
        const bool whole = citizens <= 100000;
        std::vector<int> perMinute;
        std::vector<Event> all = schedule(citizens, 0, 60, seconds, mix.streets(), perMinute);
        const int busiest = static_cast<int>(std::max_element(perMinute.begin(), perMinute.end()) -
                                             perMinute.begin());
        double from = 0, span = 60;
        if (!whole) {
            from = std::max(0, busiest - 2);
            span = 5;
            all = schedule(citizens, from, span, seconds, mix.streets(), perMinute);
        }
        const double compression = span * 60.0 / seconds;
        const int killAt = static_cast<int>((busiest + 0.5 - from) / span * seconds);
        std::map<int, int> kinds;
        for (const Event& e : all) kinds[e.kind]++;
        std::printf(
            "\n%u citizens; storm minutes %.0f to %.0f (busiest: minute %d, %d requests) in %.0f s, "
            "time compressed %.0fx; %zu requests:",
            citizens, from, from + span, busiest, perMinute[static_cast<size_t>(busiest)], seconds,
            compression, all.size());
        for (auto [k, n] : kinds) std::printf(" %s %d,", KIND_NAMES[k], n);
        std::printf("\n%-40s %9s %7s %8s %7s %8s %22s %22s %6s %6s %7s %6s %5s %5s\n", "",
                    "edge", "", "", "", "", "host 1: requests,", "host 2: requests,",
                    "hosts'", "", "", "MB RSS", "", "");
        std::printf("%-40s %9s %7s %8s %7s %8s %22s %22s %6s %6s %7s %6s %5s %5s\n", "run",
                    "req/s", "p50 ms", "p99 ms", "errors", "MB", "a second, busiest s",
                    "a second, busiest s", "peak/s", "keys", "allowed", "host 1", "2", "nginx");
        const std::string size = std::to_string(citizens);
        // An edge in service before the window: the replies kept for a day
        // already held, and the storm's minute before the window served
        // first, unmeasured, at the same compression (none when the window
        // opens with the storm).
        const int leadMin = whole ? 0 : 1;
        const int leadSeconds = static_cast<int>(std::lround(seconds * leadMin / span));
        std::vector<Event> led =
            leadMin ? schedule(citizens, from - leadMin, span + leadMin,
                               seconds * (span + leadMin) / span, mix.streets(), perMinute)
                    : all;
        // STORM_RUNS names some of the runs ("edge,killed,warm,warm-killed,direct").
        const std::string only = std::getenv("STORM_RUNS") ? std::getenv("STORM_RUNS") : "";
        auto wanted = [&](const std::string& run) {
            if (only.empty()) return true;
            std::istringstream in(only);
            for (std::string w; std::getline(in, w, ',');)
                if (w == run) return true;
            return false;
        };
        const int restartAfter = static_cast<int>(seconds / 6);
        struct Run {
            const char* id;
            std::string name;
            bool edge;
            int killAt;
            const char* settings;
            bool onWarmedCache;
            bool service;
        };
        std::vector<Run> runs = {
            {"new", size + " through a new edge", true, -1, "EDGE_WARM=1", true, false},
            {"killed", size + " new edge, host 1 killed", true, killAt, "EDGE_WARM=1", true, false},
        };
        // With the window opening as the storm does, an edge in service is a new one.
        if (leadMin) {
            runs.push_back({"service", size + " through an edge in service", true, -1,
                            "EDGE_WARM=1", true, true});
            runs.push_back({"service-killed", size + " in service, host 1 killed", true, killAt,
                            "EDGE_WARM=1", true, true});
        }
        runs.push_back({"direct", size + " without the edge", false, -1, "EDGE_WARM=0", false, false});
        if (!only.empty())
            runs.push_back({"cold", size + " through an unwarmed edge", true, -1, "EDGE_WARM=0",
                            false, false});
        std::vector<const Run*> chosen;
        for (const Run& run : runs)
            if (wanted(run.id)) chosen.push_back(&run);
        std::vector<std::vector<RunReport>> repeated(chosen.size(), std::vector<RunReport>(static_cast<size_t>(repeat)));
        auto one = [&](size_t i, int k) {
            const Run& run = *chosen[i];
            repeated[i][static_cast<size_t>(k)] =
                runOnce(run.name + " #" + std::to_string(k + 1), root, build, mix,
                        run.service ? led : all, seconds, run.edge, run.killAt, restartAfter,
                        run.settings, run.onWarmedCache ? warmedCache : "",
                        run.service ? leadSeconds : 0);
        };
        if (together) {
            // Side by side, each on its own edge and hosts: for runs long
            // and light, such as an hour as it is.
            std::vector<std::thread> side;
            for (size_t i = 0; i < chosen.size(); ++i)
                for (int k = 0; k < repeat; ++k) side.emplace_back(one, i, k);
            for (auto& t : side) t.join();
        }
        std::map<std::string, RunReport> reports;
        for (size_t i = 0; i < chosen.size(); ++i) {
            for (int k = 0; k < repeat; ++k) {
                if (!together) one(i, k);
                print(repeated[i][static_cast<size_t>(k)]);
            }
            RunReport m = medianOf(repeated[i]);
            m.name = chosen[i]->name + ", median";
            print(m);
            m.name = chosen[i]->name;
            reports[chosen[i]->id] = std::move(m);
        }
        std::printf("%s: a new edge is warmed as make edge warms it (a copy of the cache the "
                    "warm-up above filled, warmed again: what expired since is asked again); "
                    "an edge in service has also served the storm's minute before the window; "
                    "figures are medians of %d runs\n",
                    size.c_str(), repeat);
        for (const Run& run : runs) {
            auto it = reports.find(run.id);
            if (it == reports.end()) continue;
            if (run.edge)
                ok = goals(it->second, it->second.name.c_str()) && ok;
            else
                ok = it->second.measured && ok;
        }
        auto through = reports.find("new"), direct = reports.find("direct");
        if (through != reports.end() && direct != reports.end()) {
            const RunReport& t = through->second;
            const RunReport& d = direct->second;
            std::printf(
                "%s: the hosts answered %zu requests through a new edge and %zu without it: "
                "%.4fx; p99 through the edge %.1f ms, without it %.1f ms (%.2fx)\n",
                size.c_str(), t.hostsTogether, d.hostsTogether,
                d.hostsTogether ? static_cast<double>(t.hostsTogether) / static_cast<double>(d.hostsTogether) : 0.0,
                t.p99, d.p99, d.p99 > 0 ? t.p99 / d.p99 : 0.0);
        }
    }
    if (!warmedCache.empty() && !std::getenv("STORM_KEEP")) {
        std::error_code removed;
        fs::remove_all(fs::path(warmedCache).parent_path(), removed);
    }
    if (!ok) std::fprintf(stderr, "storm: a run measured nothing\n");
    return ok ? 0 : 1;
}
