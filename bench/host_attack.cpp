// tormello-host holding a steady 1000 requests a second while it is abused:
// a thousand slow clients that never finish their heads, and a stream of
// oversized statements, huge heads, a query of 850 geometry columns and
// requests for hundreds of byte ranges. The same paced load runs first on
// its own; both runs are printed with the ratio of their p99 latencies.
// A third run holds the load while a hundred clients from one address, each
// with eight whole-network queries sent at once and a 4 KB receive buffer,
// never read a byte of their replies.
//
//   build/bin/host_attack [SECONDS_PER_RUN]     (5 by default)
//
// Everything is on loopback; every loop is bounded by the run's time.
#include "HostRequests.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; startHost() passes it on so the host inherits our
// environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using hostrequests::TABLE;
using hostrequests::fusionTarget;

int connectFrom(int port, const std::string& from, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send() may take only part of the text, so it repeats from where it stopped. MSG_NOSIGNAL turns a
// connection closed by the host into a false return; the default SIGPIPE would end the whole
// benchmark.
bool sendAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads one reply by its Content-Length or chunks; its status, or -1.
int readReply(int fd, std::string& buf, int waitMs) {
    // Appends whatever has arrived to `buf`. The wait applies to each read, not to the whole
    // reply, so a reply that trickles in can take longer than waitMs. A timeout, an error and a
    // closed connection all give false.
    auto fill = [&] {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return false;
        char tmp[65536];
        const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf.append(tmp, static_cast<size_t>(n));
        return true;
    };
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos)
        if (!fill()) return -1;
    // "HTTP/1.1 " is nine characters long, so the status code starts at offset 9.
    const int status = std::atoi(buf.c_str() + 9);
    const std::string head = buf.substr(0, end);
    size_t at = end + 4;
    if (const size_t cl = head.find("Content-Length: "); cl != std::string::npos) {
        const size_t n = std::stoull(head.substr(cl + 16));
        while (buf.size() < at + n)
            if (!fill()) return -1;
        // Removes this reply alone: bytes already read beyond it belong to the next reply on the
        // same connection, which is why the caller keeps `buf` between calls.
        buf.erase(0, at + n);
        return status;
    }
    if (head.find("Transfer-Encoding: chunked") != std::string::npos) {
        for (;;) {
            size_t nl;
            while ((nl = buf.find("\r\n", at)) == std::string::npos)
                if (!fill()) return -1;
            // Chunk sizes are hexadecimal.
            const size_t n = std::stoull(buf.substr(at, nl - at), nullptr, 16);
            while (buf.size() < nl + 2 + n + 2)
                if (!fill()) return -1;
            // Steps over the size line's CRLF, the data and the data's own CRLF. For
            // "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, so the next chunk is at 1 +
            // 2 + 5 + 2 = 10. The zero chunk then moves `at` to 15, the end of the reply, so the
            // final blank line is consumed too.
            at = nl + 2 + n + 2;
            if (n == 0) break;
        }
        buf.erase(0, at);
        return status;
    }
    // With neither header the body has no stated length, so it is read until the connection closes
    // or stays quiet for waitMs, and nothing is kept for a next reply.
    while (fill()) {
    }
    buf.clear();
    return status;
}

// Owns the child process. The destructor asks it to stop and then waits, so no zombie is left. The
// check on pid matters: kill() with -1 would signal every process we are allowed to signal.
struct Host {
    pid_t pid = -1;
    int port = 0;
    ~Host() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // VmHWM is the kernel's high-water mark of resident memory in kB. It can be read only while
    // the child is alive; otherwise the result is 0.
    long peakKb() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        return 0;
    }
};

// Starts the host on port 0, so the system picks a free port, and learns which one from the first
// line the host prints, read through a pipe on its standard output. When no port is found there,
// the child stays in `h`, whose destructor stops it.
bool startHost(Host& h, const std::filesystem::path& bin) {
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const std::string exe = (bin / "tormello-host").string();
    const std::string data = (bin.parent_path() / "host-data").string();
    std::vector<std::string> args = {exe, "--port", "0", "--data", data};
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must not change until the spawn is
    // done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&h.pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        // After a failed spawn the pid is unspecified, and the destructor must not act on it.
        h.pid = -1;
        ::close(out[0]);
        return false;
    }
    // Reads one byte at a time up to the newline. Our copy of the write end is closed by now, so a
    // child that exits early ends the loop instead of blocking it.
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) line += c;
    ::close(out[0]);
    // The port follows the last colon; earlier ones may belong to the rest of the address.
    const size_t colon = line.rfind(':');
    if (colon == std::string::npos) return false;
    h.port = std::atoi(line.c_str() + colon + 1);
    return h.port > 0;
}

// `ms` holds answered requests only; failures are counted in `errors`. Each load thread collects
// its own figures and merges them once, under `m`, so the lock does not disturb the timing.
struct Latencies {
    std::mutex m;
    std::vector<double> ms;
    int errors = 0;
};

// Ten connections, each sending a request every 10 ms on a fixed schedule;
// a late reply makes the next requests late, and their lateness counts.
void pacedLoad(int port, double seconds, Latencies& out) {
    const std::vector<std::string> targets = {
        "/app-services/config_112.xml", "/proxy/lastreport.php",
        fusionTarget(std::string("SELECT location FROM ") + TABLE +
               " WHERE street = 'Roma' AND street_type = 'Via' AND trunk_code = '289'")};
    const auto start = Clock::now() + std::chrono::milliseconds(50);
    const int perConnection = static_cast<int>(seconds * 100);
    std::vector<std::thread> threads;
    for (int t = 0; t < 10; ++t)
        threads.emplace_back([&, t] {
            int fd = connectFrom(port, "127.0.0.1");
            std::string buf;
            std::vector<double> mine;
            int errors = 0;
            for (int k = 0; k < perConnection; ++k) {
                const auto due = start + std::chrono::microseconds(k * 10000 + t * 1000);
                std::this_thread::sleep_until(due);
                const std::string& target = targets[static_cast<size_t>(k + t) % targets.size()];
                const std::string req = "GET " + target + " HTTP/1.1\r\nHost: bench\r\n\r\n";
                if (fd < 0 || !sendAll(fd, req) || readReply(fd, buf, 5000) != 200) {
                    ++errors;
                    if (fd >= 0) ::close(fd);
                    fd = connectFrom(port, "127.0.0.1");
                    buf.clear();
                    continue;
                }
                mine.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - due).count());
            }
            if (fd >= 0) ::close(fd);
            std::lock_guard lock(out.m);
            out.ms.insert(out.ms.end(), mine.begin(), mine.end());
            out.errors += errors;
        });
    for (auto& th : threads) th.join();
}

// Shared by main() and the hostile clients. `stop` ends their loops, `m` guards `replies`, and
// `held` has its final value only once slowClients() has returned. Status -1 in `replies` stands
// for no connection or no complete reply.
struct Attack {
    std::atomic<bool> stop{false};
    std::atomic<int> reconnects{0};
    std::atomic<int> held{0};
    std::mutex m;
    std::map<std::string, std::map<int, int>> replies;  // kind -> status -> count
};

// A thousand clients from ten addresses, each sending one header line every
// two seconds and never the end of its head; a closed one comes back.
void slowClients(int port, Attack& a) {
    struct Slow {
        int fd;
        std::string from;
    };
    std::vector<Slow> all;
    for (int i = 0; i < 1000; ++i) {
        // The last octet runs from 2 to 11, so each address holds 100 of the clients.
        Slow s{-1, "127.0.0." + std::to_string(2 + i % 10)};
        s.fd = connectFrom(port, s.from);
        if (s.fd >= 0) sendAll(s.fd, "GET /app-services/config_112.xml HTTP/1.1\r\n");
        all.push_back(s);
    }
    int line = 0;
    while (!a.stop) {
        for (auto& s : all) {
            if (a.stop) break;
            pollfd p{s.fd, POLLIN, 0};
            // An unfinished request gets no ordinary answer, so anything to read means the host
            // has refused or closed this client. A missing descriptor is tested first, which keeps
            // send() from being called on it.
            const bool closed = s.fd < 0 || (::poll(&p, 1, 0) > 0) ||
                                !sendAll(s.fd, "X-Slow-" + std::to_string(line) + ": 1\r\n");
            if (closed) {
                if (s.fd >= 0) ::close(s.fd);
                s.fd = connectFrom(port, s.from);
                if (s.fd >= 0) sendAll(s.fd, "GET /app-services/config_112.xml HTTP/1.1\r\n");
                ++a.reconnects;
            }
        }
        ++line;
        // Two seconds in steps of 100 ms, so that `stop` is noticed soon.
        for (int i = 0; i < 20 && !a.stop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int open = 0;
    for (auto& s : all)
        if (s.fd >= 0) {
            pollfd p{s.fd, POLLIN, 0};
            // Counts a client as held only if its connection shows neither data nor a hang-up.
            if (::poll(&p, 1, 0) == 0) ++open;
            ::close(s.fd);
        }
    a.held = open;
}

// Oversized and many-range requests, one after the other on fresh connections.
void abuse(int port, Attack& a, int which) {
    std::string wide = "SELECT location";
    for (int i = 0; i < 849; ++i) wide += ",location";
    wide += std::string(" FROM ") + TABLE;
    const std::string longSql = std::string("SELECT location FROM ") + TABLE + " WHERE street = '" +
                                std::string(20000, 'x') + "'";
    std::string manyHeaders;
    for (int i = 0; i < 12000; ++i) manyHeaders += "X-Pad-" + std::to_string(i) + ": v\r\n";
    std::string ranges200 = "bytes=0-", ranges2700 = "bytes=0-";
    for (int i = 0; i < 199; ++i) ranges200 += ",0-";
    for (int i = 0; i < 2699; ++i) ranges2700 += ",0-";
    const std::string map = fusionTarget(
        std::string(
            "SELECT trunk_code, street, notes, frequency, street_type, zone_code, location FROM ") +
        TABLE);
    struct Kind {
        const char* name;
        std::string request;
    };
    const std::vector<Kind> kinds = {
        {"850 geometry columns", "GET " + fusionTarget(wide) + " HTTP/1.1\r\nHost: b\r\n\r\n"},
        {"20 KB statement", "GET " + fusionTarget(longSql) + " HTTP/1.1\r\nHost: b\r\n\r\n"},
        {"12000 header lines", "GET /proxy/lastreport.php HTTP/1.1\r\n" + manyHeaders + "\r\n"},
        {"200 ranges, whole network",
         "GET " + map + " HTTP/1.1\r\nHost: b\r\nRange: " + ranges200 + "\r\n\r\n"},
        {"2700 ranges, map page",
         "GET /app-services/mappa-11.php HTTP/1.1\r\nHost: b\r\nRange: " + ranges2700 + "\r\n\r\n"},
    };
    const std::string from = "127.0.0." + std::to_string(20 + which);
    for (size_t k = static_cast<size_t>(which); !a.stop; ++k) {
        const Kind& kind = kinds[k % kinds.size()];
        const int fd = connectFrom(port, from);
        int status = -1;
        if (fd >= 0) {
            sendAll(fd, kind.request);
            std::string buf;
            status = readReply(fd, buf, 10000);
            ::close(fd);
        }
        std::lock_guard lock(a.m);
        ++a.replies[kind.name][status];
    }
}

struct Summary {
    size_t count;
    double p50, p99, max;
};

Summary summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return {0, 0, 0, 0};
    auto at = [&](double q) {
        // With 5000 samples the 0.99 quantile is element 4950 of the sorted list. The min() keeps
        // the index inside the list.
        return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
    };
    return {ms.size(), at(0.50), at(0.99), ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    std::error_code ec;
    const auto bin = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    Host host;
    if (!startHost(host, bin)) {
        std::fprintf(stderr, "host_attack: cannot start %s/tormello-host\n", bin.c_str());
        return 1;
    }

    Latencies plain;
    pacedLoad(host.port, seconds, plain);

    Attack attack;
    Latencies attacked;
    std::thread slow([&] { slowClients(host.port, attack); });
    std::vector<std::thread> abusers;
    for (int i = 0; i < 2; ++i) abusers.emplace_back([&, i] { abuse(host.port, attack, i); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the crowd gather
    pacedLoad(host.port, seconds, attacked);
    attack.stop = true;
    slow.join();
    for (auto& t : abusers) t.join();

    // Clients that ask for the heaviest reply eight times and read nothing.
    const std::string network = fusionTarget(
        std::string(
            "SELECT trunk_code, street, notes, frequency, street_type, zone_code, location FROM ") +
        TABLE);
    std::string eight;
    for (int i = 0; i < 8; ++i) eight += "GET " + network + " HTTP/1.1\r\nHost: b\r\n\r\n";
    std::vector<int> readers;
    for (int i = 0; i < 100; ++i) {
        const int fd = connectFrom(host.port, "127.0.0.30", 4096);
        if (fd >= 0 && sendAll(fd, eight)) readers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // their replies stall
    Latencies unread;
    pacedLoad(host.port, seconds, unread);
    int stillOpen = 0;
    for (int fd : readers) {
        pollfd pf{fd, POLLIN, 0};
        // Their replies' first bytes wait unread: a held connection polls readable.
        if (::poll(&pf, 1, 0) > 0) {
            char b;
            if (::recv(fd, &b, 1, MSG_PEEK) == 1) ++stillOpen;
        }
        ::close(fd);
    }

    const Summary p = summarise(plain.ms), q = summarise(attacked.ms), u = summarise(unread.ms);
    std::printf(
        "tormello-host at 1000 requests/s (10 connections, one request each 10 ms) for %.0f s a "
        "run\n",
        seconds);
    std::printf("%-9s %8s %7s %9s %9s %9s\n", "run", "answers", "errors", "p50 ms", "p99 ms",
                "max ms");
    std::printf("%-9s %8zu %7d %9.2f %9.2f %9.2f\n", "plain", p.count, plain.errors, p.p50, p.p99,
                p.max);
    std::printf("%-9s %8zu %7d %9.2f %9.2f %9.2f\n", "attacked", q.count, attacked.errors, q.p50,
                q.p99, q.max);
    std::printf("p99 attacked/plain %.2fx; goal: attacked p99 at most 10 ms with no errors: %s\n",
                p.p99 > 0 ? q.p99 / p.p99 : 0.0,
                q.p99 <= 10.0 && attacked.errors == 0 ? "met" : "NOT met");
    std::printf("%-9s %8zu %7d %9.2f %9.2f %9.2f\n", "unread", u.count, unread.errors, u.p50, u.p99,
                u.max);
    std::printf(
        "unread: %zu clients with 8 whole-network queries each, %d still connected with replies "
        "waiting; p99 unread/plain %.2fx; goal: max at most 50 ms with no errors: %s\n",
        readers.size(), stillOpen, p.p99 > 0 ? u.p99 / p.p99 : 0.0,
        u.count > 0 && u.max <= 50.0 && unread.errors == 0 && stillOpen > 0 ? "met" : "NOT met");
    std::printf(
        "slow clients: 1000 from 10 addresses, %d still held at the end, %d turned away and back\n",
        attack.held.load(), attack.reconnects.load());
    for (const auto& [kind, statuses] : attack.replies) {
        std::printf("  %-28s", kind.c_str());
        for (const auto& [status, n] : statuses) std::printf(" %d x%d", status, n);
        std::printf("\n");
    }
    std::printf("host peak memory %.1f MB\n", host.peakKb() / 1024.0);
    return 0;
}
