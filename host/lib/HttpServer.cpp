/*
 * Serves HTTP/1.x from one epoll loop and a pool of worker threads. serve() accepts connections,
 * reads and parses them, and queues each complete request in jobs_; a worker runs dispatch() and
 * write(), goes on with requests already sent on that connection, and returns it through
 * handBack(), whose eventfd wakes the loop. A connection belongs to either the loop or one worker
 * at a time, so its fields need no lock; just the two queues between the threads have mutexes. Add
 * the routes first, since workers read them without a lock, then call bind() and serve(), which
 * blocks until stop().
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace host {

namespace {

// Plain ASCII folding, independent of the process locale, so header names compare the same
// everywhere.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Returns a view into the same characters, so the caller's string must outlive the result.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether a comma-separated header value holds the token (any letter case).
bool hasToken(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        const size_t comma = value.find(',');
        std::string_view item = trimmed(value.substr(0, comma));
        // Parameters are dropped before comparing: in "br, gzip;q=0.5" the second item becomes
        // "gzip" and matches that token.
        if (const size_t semi = item.find(';'); semi != std::string_view::npos)
            item = trimmed(item.substr(0, semi));
        if (iequals(item, token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// Used for methods and header names. Control characters, the blank, bytes from 127 up and the
// listed separators all fail, so a name written as "Host " with a blank before its colon is
// refused.
bool isTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127) return false;
    return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes once, left to right, and copies a '%' without two hex digits after it unchanged:
// "/a%20b%2" becomes "/a b%2". A '+' stays a '+'. Since "%2F" turns into '/', route patterns are
// compared with the decoded text.
std::string decodedPath(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// "GET /path?query HTTP/1.1"; a line cut short still gives what it has.
bool parseRequestLine(std::string_view line, HttpRequest& r) {
    // The fields of r are filled before each check that can fail, so that a refused request can
    // still be logged with its method and path. "GET /a?b HTTP/1.1" gives target "/a?b" and path
    // "/a".
    const size_t sp1 = line.find(' ');
    r.method = std::string(line.substr(0, sp1));
    if (sp1 == std::string_view::npos) return false;
    const size_t sp2 = line.find(' ', sp1 + 1);
    r.target = std::string(line.substr(
        sp1 + 1, sp2 == std::string_view::npos ? std::string_view::npos : sp2 - sp1 - 1));
    const std::string_view target = r.target;
    r.path = decodedPath(target.substr(0, target.find('?')));
    if (sp2 == std::string_view::npos) return false;
    // Takes everything after the second blank, so a line with a further blank in it fails the
    // version comparison below.
    r.version = std::string(line.substr(sp2 + 1));
    if (r.method.empty() || !std::all_of(r.method.begin(), r.method.end(), isTokenChar))
        return false;
    if (r.target.empty() || r.target.front() != '/') return false;
    return r.version == "HTTP/1.1" || r.version == "HTTP/1.0";
}

const char* reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            // Statuses not listed get a general phrase by class: 302 gives "OK", 409 "Bad
            // Request", 502 "Server Error".
            return status < 400 ? "OK" : status < 500 ? "Bad Request" : "Server Error";
    }
}

// Compares by prefix so that a type with parameters, such as "text/html; charset=utf-8", counts
// too.
bool compressible(const std::string& type) {
    return type.rfind("text/", 0) == 0 || type.rfind("application/json", 0) == 0 ||
           type.rfind("application/javascript", 0) == 0 || type.rfind("image/svg+xml", 0) == 0;
}

std::string addressOf(const sockaddr_storage& sa) {
    char buf[INET6_ADDRSTRLEN] = "";
    if (sa.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(sa).sin_addr, buf, sizeof buf);
    } else if (sa.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(sa).sin6_addr;
        // On a dual-stack socket an IPv4 peer appears as a mapped IPv6 address whose last four
        // bytes are the IPv4 one. Writing it in dotted form makes the per-address count and the
        // trusted proxy comparison see one spelling. Another address family gives an empty string.
        if (IN6_IS_ADDR_V4MAPPED(&a6))
            inet_ntop(AF_INET, &a6.s6_addr[12], buf, sizeof buf);
        else
            inet_ntop(AF_INET6, &a6, buf, sizeof buf);
    }
    return buf;
}

// Writes everything before the deadline, waiting while the peer reads.
bool sendAll(int fd, const char* data, size_t size, std::int64_t deadlineMs, bool more,
             const std::atomic<bool>& stopping) {
    using namespace std::chrono;
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process. MSG_MORE tells the kernel that more data follows, so it can
        // fill packets.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The deadline is on the steady clock, not on now(), and is looked at only when the
            // socket's buffer is full; data the peer takes at once is not cut off.
            const auto left =
                deadlineMs -
                duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
            if (left <= 0 || stopping.load()) return false;
            // Waits at most 100 ms at a time, so that a worker stuck on a slow peer notices
            // stopping within that time.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 100)));
            continue;
        }
        return false;
    }
    return true;
}

struct ByteRange {
    size_t first, last;  // inclusive
};

// Whole means ignore the header and send everything; Parts means the ranges in `out` are to be
// sent; Unsatisfiable means the header was well formed but no range touches the file.
enum class RangeAnswer { Whole, Parts, Unsatisfiable };

// A Range header against a stored file of `size` bytes. Anything odd (a
// syntax error, too many ranges, ranges that overlap or go backwards) is
// ignored and the whole file sent, so a reply never outgrows the file.
RangeAnswer rangesOf(std::string_view header, size_t size, size_t maxRanges,
                     std::vector<ByteRange>& out) {
    // `out` may already hold some ranges when the answer is Whole, so the caller has to clear it
    // in that case.
    header = trimmed(header);
    if (header.rfind("bytes=", 0) != 0) return RangeAnswer::Whole;
    header.remove_prefix(6);
    size_t specs = 0;
    auto number = [](std::string_view s, size_t& v) {
        // Eighteen digits at most keeps the value from overflowing a 64-bit size_t; an empty
        // string is not a number either.
        if (s.empty() || s.size() > 18) return false;
        v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<size_t>(c - '0');
        }
        return true;
    };
    while (true) {
        const size_t comma = header.find(',');
        const std::string_view spec = trimmed(header.substr(0, comma));
        // Counts every range written, including those past the end of the file that never reach
        // `out`.
        if (++specs > maxRanges) return RangeAnswer::Whole;
        const size_t dash = spec.find('-');
        if (dash == std::string_view::npos) return RangeAnswer::Whole;
        const std::string_view a = spec.substr(0, dash), b = spec.substr(dash + 1);
        size_t first = 0, last = 0;
        // No first number means the last N bytes: "-200" of a 1000-byte file is 800-999, and
        // "-5000" is cut to the whole file, 0-999. "-0" adds nothing.
        if (a.empty()) {
            if (!number(b, last)) return RangeAnswer::Whole;
            if (last > 0 && size > 0) out.push_back({size - std::min(last, size), size - 1});
        } else {
            if (!number(a, first)) return RangeAnswer::Whole;
            if (b.empty())
                last = size ? size - 1 : 0;
            else if (!number(b, last) || last < first)
                return RangeAnswer::Whole;
            // A start past the end is skipped, and an end past it is cut: with 1000 bytes
            // "900-2000" becomes 900-999 and "1000-" adds nothing. The test also means size is
            // above 0, so size - 1 cannot wrap.
            if (first < size) out.push_back({first, std::min(last, size - 1)});
        }
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    if (out.empty()) return RangeAnswer::Unsatisfiable;
    // Each range must start after the one before ends: "0-99,50-149" fails as 50 <= 99, while
    // "0-99,100-149" passes.
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i].first <= out[i - 1].last) return RangeAnswer::Whole;
    return RangeAnswer::Parts;
}

// HTTP/1.0 closes unless the client asks to keep the connection; HTTP/1.1 keeps it unless the
// client asks to close.
bool keepAliveOf(const HttpRequest& r) {
    const std::string c = r.header("Connection");
    if (r.version == "HTTP/1.0") return hasToken(c, "keep-alive");
    return !hasToken(c, "close");
}

}  // namespace

// An absent header and one with an empty value both give an empty string; hasHeader() tells them
// apart.
std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

bool HttpRequest::hasHeader(std::string_view name) const {
    for (const auto& h : headers)
        if (iequals(h.first, name)) return true;
    return false;
}

// One client connection with its parse state. serve() owns it, but while a request is being
// answered inEpoll is false and the worker alone uses it. parse() can stop at any byte and resume
// from these fields when more has come.
struct HttpServer::Connection {
    int fd = -1;
    std::string peer;
    // Bytes received and not yet consumed; may hold the start of later requests behind the current
    // one.
    std::string in;
    // The head is scanned line by line as it comes, and each line once, so
    // a head sent a byte at a time costs no more than one sent at once.
    size_t lineStart = 0;
    size_t headerStart = 0;  // just past the request line
    // Lines of the current head already taken; 0 means the request line is still expected.
    size_t lines = 0;
    bool headDone = false;
    // Set once the body's length has been worked out, so that those checks run once per request.
    bool bodyKnown = false;
    // Index in `in` just past the blank line, where the body starts.
    size_t headEnd = 0;
    std::optional<HttpRequest> head;
    size_t contentLength = 0;
    // The refusal's status, or 0. Once set it stays, and parse() answers Refused from then on.
    int refused = 0;
    // The complete request on its way from the loop to the worker.
    HttpRequest job;
    // Whether "100 Continue" was already sent for this request.
    bool continued = false;
    bool peerClosed = false;
    // The refusal has been sent; what still comes is read and thrown away until the client closes
    // or the deadline passes.
    bool draining = false;
    // True while the loop watches the connection, false while a worker has it. The loop's deadline
    // check skips it when false.
    bool inEpoll = false;
    // In the time of HttpServer::now(): when the current request must have arrived, or when
    // draining ends.
    std::int64_t deadline = 0;

    // Resets the parse state only. All offsets return to 0, so the finished request must already
    // be erased from `in`; bytes of the next one stay there.
    void nextRequest() {
        lineStart = headerStart = lines = headEnd = contentLength = 0;
        headDone = bodyKnown = continued = false;
        head.reset();
    }
};

namespace {

// Reads what the socket holds without blocking, up to about `cap` bytes
// (a draining connection keeps nothing); true when bytes came.
bool readAvailable(HttpServer::Connection& c, size_t cap) {
    char buf[16 * 1024];
    bool got = false;
    for (;;) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            got = true;
            if (c.draining) {
                c.in.clear();
                continue;
            }
            c.in.append(buf, static_cast<size_t>(n));
            // Checked after appending, so `in` can pass the cap by up to one buffer. What is left
            // in the socket is not lost: the epoll watch is level-triggered and reports it again.
            if (c.in.size() > cap) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        c.peerClosed = true;  // end of stream, or the connection failed
        break;
    }
    return got;
}

}  // namespace

// A descriptor that could not be made stays negative, and serve() then returns false.
HttpServer::HttpServer(HttpLimits limits) : limits_(limits) {
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

HttpServer::~HttpServer() {
    // stop() only signals. The workers are joined at the end of serve(), so serve() must have
    // returned before the object is destroyed.
    stop();
    if (listenFd_ >= 0) ::close(listenFd_);
    if (epollFd_ >= 0) ::close(epollFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// The time for request deadlines, from clock_ when one is set. Write deadlines use the steady
// clock directly.
std::int64_t HttpServer::now() const {
    if (clock_) return clock_();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void HttpServer::addRoute(const char* method, const std::string& pattern, Handler h) {
    Route r;
    r.method = method;
    const size_t star = pattern.find('*');
    r.wildcard = star != std::string::npos;
    r.prefix = pattern.substr(0, star);
    if (r.wildcard) r.suffix = pattern.substr(star + 1);
    r.handler = std::move(h);
    routes_.push_back(std::move(r));
}

void HttpServer::get(const std::string& pattern, Handler h) {
    addRoute("GET", pattern, std::move(h));
}

void HttpServer::post(const std::string& pattern, Handler h) {
    addRoute("POST", pattern, std::move(h));
}

// Listens on the first resolved address that works and returns the actual port, or -1. With port 0
// the system picks one, which is why the port is read back from the socket.
int HttpServer::bind(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            ::close(fd);
            // Back to -1 so that the loop tries the next address.
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) return -1;
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    listenFd_ = fd;
    if (sa.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(sa).sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6&>(sa).sin6_port);
}

void HttpServer::stop() {
    // Set before the wake-ups, so that the loop and the workers find it when they wake.
    stopping_ = true;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
    jobsReady_.notify_all();
}

// Gives the connection from a worker back to the loop. The worker must not touch c afterwards, as
// the loop may free it at once.
void HttpServer::handBack(Connection* c, bool close) {
    {
        std::lock_guard lock(backMutex_);
        back_.emplace_back(c, close);
    }
    // Written after the entry is in back_, so that the loop finds it when this wakes it.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

// Takes one request off the front of c.in. NeedMore keeps the state for the next call, Refused
// leaves the status in c.refused, and Complete moves the request to `out` and leaves any bytes
// behind it for the following call. Both the loop and a worker call it, each while it holds the
// connection.
HttpServer::Parse HttpServer::parse(Connection& c, HttpRequest& out) const {
    auto refuse = [&](int status) {
        c.refused = status;
        // No head yet means the request line itself was too long. Its permitted part is still
        // parsed, so that the refusal and the log know the method and path.
        if (!c.head) {
            c.head.emplace();
            const size_t nl = c.in.find('\n');
            std::string_view line(c.in.data(), nl == std::string::npos ? c.in.size() : nl);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            parseRequestLine(line.substr(0, limits_.maxRequestLineBytes), *c.head);
        }
        return Parse::Refused;
    };
    if (c.refused) return Parse::Refused;
    while (!c.headDone) {
        const size_t nl = c.in.find('\n', c.lineStart);
        const size_t lineEnd = nl == std::string::npos ? c.in.size() : nl;
        // The request line is measured without its line end, the header
        // block with every line end, the blank line's too.
        if (nl == std::string::npos) {
            // The extra byte allows for a '\r' whose '\n' has not come yet: with a limit of 100,
            // 101 bytes may still be a valid line.
            if (c.lines == 0 && lineEnd - c.lineStart > limits_.maxRequestLineBytes + 1)
                return refuse(414);
            if (c.lines > 0 && lineEnd - c.headerStart > limits_.maxHeaderBytes) return refuse(431);
            return Parse::NeedMore;
        }
        std::string_view line(c.in.data() + c.lineStart, lineEnd - c.lineStart);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (c.lines == 0 && line.size() > limits_.maxRequestLineBytes) return refuse(414);
        if (c.lines > 0 && nl + 1 - c.headerStart > limits_.maxHeaderBytes) return refuse(431);
        if (c.lines == 0) {
            // Blank lines before a request are allowed and skipped.
            if (line.empty()) {
                // lineStart is still 0 here, so after the erase it points at the next line.
                c.in.erase(0, nl + 1);
                continue;
            }
            // Created before parsing, so that a bad request line leaves what could be read for the
            // refusal.
            c.head.emplace();
            if (!parseRequestLine(line, *c.head)) return refuse(400);
            c.headerStart = nl + 1;
        } else if (line.empty()) {
            c.headDone = true;
            c.headEnd = nl + 1;
            break;
        } else {
            if (c.lines > limits_.maxHeaderCount) return refuse(431);
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos || colon == 0) return refuse(400);
            const std::string_view name = line.substr(0, colon);
            // Also refuses a folded header line, since its leading blank is not a token character.
            if (!std::all_of(name.begin(), name.end(), isTokenChar)) return refuse(400);
            c.head->headers.emplace_back(std::string(name),
                                         std::string(trimmed(line.substr(colon + 1))));
        }
        ++c.lines;
        c.lineStart = nl + 1;
    }
    if (!c.bodyKnown) {
        // The head just completed: look at how the body comes.
        c.bodyKnown = true;
        // Bodies are read by Content-Length alone. Checking this first also refuses a request that
        // carries both headers, where the two could disagree about the body's end.
        if (c.head->hasHeader("Transfer-Encoding")) return refuse(411);
        std::optional<size_t> length;
        for (const auto& [k, v] : c.head->headers) {
            if (!iequals(k, "Content-Length")) continue;
            // Digits only and at most 18 of them, so that stoull can neither throw nor overflow.
            // This refuses signs and lists such as "5, 5".
            if (v.empty() || v.size() > 18 ||
                !std::all_of(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                return refuse(400);
            const size_t n = std::stoull(v);
            // Repeated headers pass when they agree; two different lengths would leave the body's
            // end unclear.
            if (length && *length != n) return refuse(400);
            length = n;
        }
        c.contentLength = length.value_or(0);
        // Decided from the declared length, before the body is awaited.
        if (c.contentLength > limits_.maxBodyBytes) return refuse(413);
    }
    if (c.in.size() - c.headEnd < c.contentLength) return Parse::NeedMore;
    out = std::move(*c.head);
    out.remoteAddress = c.peer;
    // X-Real-IP is believed only from the configured proxy, as any other client could write
    // whatever it likes there. c.peer itself stays the socket's address.
    if (!limits_.trustedProxy.empty() && c.peer == limits_.trustedProxy)
        if (std::string real = out.header("X-Real-IP"); !real.empty()) out.remoteAddress = real;
    out.body = c.in.substr(c.headEnd, c.contentLength);
    // Erase first, then reset: the offsets start again at 0, now the first byte of the next
    // request.
    c.in.erase(0, c.headEnd + c.contentLength);
    c.nextRequest();
    return Parse::Complete;
}

// Runs the preRouting_ hook, which ends the request by returning true, then the first matching
// route in the order they were added. With no match the answer is 404.
void HttpServer::dispatch(HttpRequest& req, HttpResponse& res) const {
    try {
        if (preRouting_ && preRouting_(req, res)) return;
        // HEAD uses the GET routes; write() later leaves the body out.
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        for (const Route& r : routes_) {
            if (r.method != method) continue;
            if (!r.wildcard) {
                if (req.path != r.prefix) continue;
                req.matches = {req.path};
            } else {
                const std::string& p = req.path;
                if (p.size() <= r.prefix.size() + r.suffix.size() ||
                    p.compare(0, r.prefix.size(), r.prefix) != 0 ||
                    p.compare(p.size() - r.suffix.size(), r.suffix.size(), r.suffix) != 0)
                    continue;
                req.matches = {
                    p, p.substr(r.prefix.size(), p.size() - r.prefix.size() - r.suffix.size())};
            }
            r.handler(req, res);
            return;
        }
        res.status = 404;
        res.setContent("not found", "text/plain");
    } catch (...) {
        // Starts afresh, so that nothing a handler set before it threw is sent.
        res = HttpResponse{};
        res.status = 500;
        res.setContent("internal error", "text/plain");
    }
}

std::string HttpServer::refusalBytes(const Connection& c) const {
    HttpResponse res;
    res.status = c.refused;
    res.setContent(reasonOf(c.refused), "text/plain");
    // Works on a copy with the peer's address filled in. It may be partly empty when the head
    // never arrived.
    HttpRequest partial = c.head ? *c.head : HttpRequest{};
    partial.remoteAddress = c.peer;
    // The hook may change status, type, body and headers, so the bytes are built after it.
    if (refusal_) refusal_(c.refused, partial, res);
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reasonOf(res.status) +
                      "\r\nContent-Type: " + res.contentType +
                      "\r\nContent-Length: " + std::to_string(res.body.size()) +
                      "\r\nConnection: close\r\n";
    for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
    out += "\r\n";
    if (partial.method != "HEAD") out += res.body;
    if (logger_) logger_(partial, res);
    return out;
}

// Sends the reply and returns false when it did not all go out, after which the connection cannot
// be reused. It changes res for ranges, so that the logger sees the 206 or 416 really sent.
bool HttpServer::write(Connection& c, const HttpRequest& req, HttpResponse& res,
                       bool keepAlive) const {
    using namespace std::chrono;
    const std::int64_t deadline =
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() +
        limits_.writeDeadlineMs;
    const bool head = req.method == "HEAD";

    std::string extra;
    std::string partsBoundary;
    std::vector<ByteRange> ranges;
    if (res.rangesAllowed) extra += "Accept-Ranges: bytes\r\n";
    // Ranges apply to a plain 200 held in `body`; a shared body is sent whole.
    if (res.rangesAllowed && !res.sharedBody && res.status == 200 && req.hasHeader("Range")) {
        switch (rangesOf(req.header("Range"), res.body.size(), limits_.maxRanges, ranges)) {
            case RangeAnswer::Whole:
                // Drops ranges collected before the header was found unusable.
                ranges.clear();
                break;
            case RangeAnswer::Unsatisfiable:
                res.status = 416;
                extra += "Content-Range: bytes */" + std::to_string(res.body.size()) + "\r\n";
                res.body.clear();
                ranges.clear();
                break;
            case RangeAnswer::Parts:
                res.status = 206;
                break;
        }
    }
    // One range is sent as the bare bytes: "0-99" of 1000 gives "Content-Range: bytes 0-99/1000"
    // and a body of 100 bytes.
    if (ranges.size() == 1) {
        const ByteRange r = ranges.front();
        extra += "Content-Range: bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) +
                 "/" + std::to_string(res.body.size()) + "\r\n";
        res.body = res.body.substr(r.first, r.last - r.first + 1);
    } else if (ranges.size() > 1) {
        // Several ranges go as multipart, each with its own type and range. The parts are built
        // aside because they are cut from res.body, which they replace at the end.
        partsBoundary = "tormello-parts-3f9a1c";
        std::string parts;
        for (const ByteRange& r : ranges) {
            parts += "--" + partsBoundary + "\r\nContent-Type: " + res.contentType +
                     "\r\nContent-Range: bytes " + std::to_string(r.first) + "-" +
                     std::to_string(r.last) + "/" + std::to_string(res.body.size()) + "\r\n\r\n";
            parts.append(res.body, r.first, r.last - r.first + 1);
            parts += "\r\n";
        }
        parts += "--" + partsBoundary + "--\r\n";
        res.body = std::move(parts);
    }

    // Bound after the range handling, so that it refers to the final body.
    const std::string& body = res.sharedBody ? *res.sharedBody : res.body;
    // Compression needs chunked framing, which HTTP/1.0 lacks. The 200 test keeps it off partial
    // replies, whose ranges count uncompressed bytes.
    const bool gzip = !head && res.status == 200 && req.version == "HTTP/1.1" &&
                      body.size() >= 1024 && compressible(res.contentType) &&
                      hasToken(req.header("Accept-Encoding"), "gzip");

    std::string out =
        "HTTP/1.1 " + std::to_string(res.status) + " " + reasonOf(res.status) + "\r\n";
    out += "Content-Type: " +
           (partsBoundary.empty() ? res.contentType
                                  : "multipart/byteranges; boundary=" + partsBoundary) +
           "\r\n";
    for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
    out += extra;
    // The compressed size is unknown when the head goes out, so chunks replace Content-Length.
    if (gzip)
        out += "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\nTransfer-Encoding: chunked\r\n";
    else
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += keepAlive ? (req.version == "HTTP/1.0" ? "Connection: keep-alive\r\n" : "")
                     : "Connection: close\r\n";
    out += "\r\n";

    // A HEAD reply states the length of the body but must not carry it, or the client would take
    // it for the next reply.
    if (head) return sendAll(c.fd, out.data(), out.size(), deadline, false, stopping_);
    if (!gzip) {
        // A small reply goes in one write; a large one is not copied.
        if (body.size() < 64 * 1024) {
            out += body;
            return sendAll(c.fd, out.data(), out.size(), deadline, false, stopping_);
        }
        return sendAll(c.fd, out.data(), out.size(), deadline, true, stopping_) &&
               sendAll(c.fd, body.data(), body.size(), deadline, false, stopping_);
    }
    // Compressed a piece at a time straight onto the wire, so even the
    // whole network is never held twice.
    if (!sendAll(c.fd, out.data(), out.size(), deadline, true, stopping_)) return false;
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    zs.avail_in = static_cast<uInt>(body.size());
    constexpr size_t CHUNK = 64 * 1024;
    // Spare room around the data: 16 bytes in front for the chunk's size line and the rest behind
    // for its line end, so that each chunk goes out in one send.
    std::string buf(CHUNK + 32, '\0');
    bool ok = true;
    int rc = Z_OK;
    while (ok && rc != Z_STREAM_END) {
        char* start = buf.data() + 16;
        zs.next_out = reinterpret_cast<Bytef*>(start);
        zs.avail_out = CHUNK;
        // All the input is given at once, so Z_FINISH is right from the first call; it is repeated
        // with a fresh buffer until Z_STREAM_END.
        rc = deflate(&zs, Z_FINISH);
        if (rc == Z_STREAM_ERROR) {
            ok = false;
            break;
        }
        const size_t made = CHUNK - zs.avail_out;
        // An empty chunk would mean the end of the body to the client.
        if (made == 0) continue;
        char size[16];
        const int n = std::snprintf(size, sizeof size, "%zx\r\n", made);
        // The size line is placed right before the data: a full chunk of 65536 bytes gets
        // "10000\r\n", 7 bytes, copied to start - 7.
        std::memcpy(start - n, size, static_cast<size_t>(n));
        std::memcpy(start + made, "\r\n", 2);
        ok = sendAll(c.fd, start - n, made + static_cast<size_t>(n) + 2, deadline, true, stopping_);
    }
    deflateEnd(&zs);
    // The zero-length chunk ends the body. If it is not sent, the false result makes answer()
    // close the connection, which shows the client that the reply was cut short.
    return ok && sendAll(c.fd, "0\r\n\r\n", 5, deadline, false, stopping_);
}

// Enough for a request at all three limits, with 16 KiB to spare for line ends, so that reading
// never stops short of a request parse() would accept.
size_t HttpServer::readCap() const {
    return limits_.maxRequestLineBytes + limits_.maxHeaderBytes + limits_.maxBodyBytes + 16 * 1024;
}

// A client that keeps its connection mostly sends its next request at once.
// Waiting for it here, blocked in poll for a moment, spares the loop thread
// taking the connection back and handing it out again: two wake-ups and two
// epoll changes a request, all on the one thread every connection shares.
// Only while no other connection waits for a worker: a client that always
// asks again at once would otherwise keep its worker for good.
bool HttpServer::lingerForNext(Connection& c) {
    if (limits_.keepAliveLingerMs <= 0 || c.peerClosed || stopping_) return false;
    {
        // The lock covers just the look at the queue and is released before the wait in poll.
        std::lock_guard lock(jobsMutex_);
        if (!jobs_.empty()) return false;
    }
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, limits_.keepAliveLingerMs) <= 0) return false;
    return readAvailable(c, readCap());
}

// Answers requests on one connection until none is ready, then hands it back exactly once; every
// path out goes through handBack().
void HttpServer::answer(Connection& c) {
    HttpRequest req = std::move(c.job);
    for (;;) {
        HttpResponse res;
        dispatch(req, res);
        // Read after the handler has run, so that a stop during it makes this the connection's
        // last reply.
        const bool keepAlive = keepAliveOf(req) && !stopping_;
        // The next request's time starts before the client can see this reply.
        c.deadline = now() + limits_.requestDeadlineMs;
        const bool written = write(c, req, res, keepAlive);
        if (logger_) logger_(req, res);
        if (!written || !keepAlive) return handBack(&c, true);
        // Requests sent without waiting for the reply are answered in order.
        HttpRequest next;
        Parse parsed = parse(c, next);
        if (parsed == Parse::NeedMore) {
            if (!lingerForNext(c)) return handBack(&c, c.peerClosed);
            // What came may be the whole next request, or only its start:
            // the loop reads the rest.
            parsed = parse(c, next);
        }
        switch (parsed) {
            case Parse::Complete:
                req = std::move(next);
                continue;
            case Parse::Refused:
                // Not closed here: the loop parses again, gets the same refusal from c.refused and
                // sends the answer.
                return handBack(&c, false);
            case Parse::NeedMore:
                return handBack(&c, c.peerClosed);
        }
    }
}

void HttpServer::worker() {
    for (;;) {
        Connection* c = nullptr;
        {
            std::unique_lock lock(jobsMutex_);
            jobsReady_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // Looked at before the queue, so jobs still waiting at a stop are dropped; serve()
            // closes their connections.
            if (stopping_) return;
            c = jobs_.front();
            jobs_.pop_front();
        }
        answer(*c);
    }
}

// Runs the loop on the calling thread until stop(), then joins the workers and closes everything.
// False means that bind() had not succeeded or a descriptor is missing.
bool HttpServer::serve() {
    if (listenFd_ < 0 || epollFd_ < 0 || wakeFd_ < 0) return false;
    // hardware_concurrency() may be 0 when unknown, which still gives 16 workers; 8 cores give 32.
    const unsigned count =
        limits_.workers ? limits_.workers : std::max(16u, std::thread::hardware_concurrency() * 4);
    for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { worker(); });

    // Owns the connections, keyed by their own address, so that a pointer from an event can be
    // looked up without following it.
    std::unordered_map<Connection*, std::unique_ptr<Connection>> open;
    std::unordered_map<std::string, int> perAddress;
    // Only their addresses matter: they mark events of the listening socket and the eventfd among
    // the connection pointers.
    int listenTag = 0, wakeTag = 0;
    auto watch = [&](int fd, void* tag, int op) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.ptr = tag;
        return ::epoll_ctl(epollFd_, op, fd, &ev) == 0;
    };
    watch(listenFd_, &listenTag, EPOLL_CTL_ADD);
    watch(wakeFd_, &wakeTag, EPOLL_CTL_ADD);

    // Frees the connection, so c must not be used afterwards. Its address entry goes when the
    // count reaches 0, which keeps the map to peers that are connected.
    auto close = [&](Connection* c) {
        if (c->inEpoll) ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, c->fd, nullptr);
        ::close(c->fd);
        if (auto it = perAddress.find(c->peer); it != perAddress.end() && --it->second <= 0)
            perAddress.erase(it);
        open.erase(c);
    };
    // Says why, then reads what the client still sends for a moment, so
    // that the answer is not lost to a reset.
    auto refuse = [&](Connection* c) {
        const std::string bytes = refusalBytes(*c);
        [[maybe_unused]] auto n = ::send(c->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(c->fd, SHUT_WR);
        c->draining = true;
        c->in.clear();
        // The deadline check in the loop closes the connection after this second if the client has
        // not.
        c->deadline = now() + 1000;
    };
    // Acts on what parse() finds in the bytes held: wait for more, refuse, or queue for a worker.
    // The connection may be closed when it returns.
    auto process = [&](Connection* c) {
        switch (parse(*c, c->job)) {
            case Parse::NeedMore:
                // The rest of the request can no longer come.
                if (c->peerClosed) return close(c);
                // A finished head that was not refused means that just the body is missing, so a
                // client waiting for permission is told once to send it.
                if (c->head && c->headDone && !c->continued &&
                    hasToken(c->head->header("Expect"), "100-continue")) {
                    c->continued = true;
                    static const char CONTINUE[] = "HTTP/1.1 100 Continue\r\n\r\n";
                    [[maybe_unused]] auto n =
                        ::send(c->fd, CONTINUE, sizeof CONTINUE - 1, MSG_NOSIGNAL);
                }
                return;
            case Parse::Refused:
                return refuse(c);
            case Parse::Complete:
                ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, c->fd, nullptr);
                // The connection leaves epoll before it is queued. Once a worker can see it, the
                // loop must neither read it nor apply its deadline.
                c->inEpoll = false;
                {
                    std::lock_guard lock(jobsMutex_);
                    jobs_.push_back(c);
                }
                jobsReady_.notify_one();
                return;
        }
    };
    const size_t cap = readCap();
    auto readable = [&](Connection* c) {
        readAvailable(*c, cap);
        if (c->draining) {
            if (c->peerClosed) close(c);
            return;
        }
        process(c);
    };
    auto accept = [&] {
        // Takes all waiting connections, until accept4 reports none left or another error.
        for (;;) {
            sockaddr_storage sa{};
            socklen_t len = sizeof sa;
            const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            std::string peer = addressOf(sa);
            // The proxy is exempt from the per-address limit because its clients all share its
            // address; the total limit holds for it too.
            int& held = perAddress[peer];
            if ((held >= limits_.maxConnectionsPerAddress && peer != limits_.trustedProxy) ||
                open.size() >= static_cast<size_t>(limits_.maxConnections)) {
                // The lookup above creates an entry of 0 for a new address; without this, refused
                // peers would stay in the map.
                if (held == 0) perAddress.erase(peer);
                ::close(fd);
                continue;
            }
            ++held;
            // Without Nagle's delay the end of a reply leaves at once instead of waiting for an
            // acknowledgement.
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            c->peer = std::move(peer);
            c->deadline = now() + limits_.requestDeadlineMs;
            c->inEpoll = watch(fd, c.get(), EPOLL_CTL_ADD);
            open.emplace(c.get(), std::move(c));
        }
    };

    using namespace std::chrono;
    auto lastLook = steady_clock::now();
    epoll_event events[256];
    while (!stopping_) {
        // Wakes after 20 ms even without events, so that deadlines and stopping_ are looked at
        // regularly.
        const int n = ::epoll_wait(epollFd_, events, 256, 20);
        for (int i = 0; i < n && !stopping_; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &listenTag) {
                accept();
            } else if (tag == &wakeTag) {
                std::uint64_t v;
                // Resets the eventfd before the list is taken. In the other order, a connection
                // handed back in between would lose its wake-up. Several wake-ups may merge into
                // one, so the whole list is handled.
                [[maybe_unused]] auto r = ::read(wakeFd_, &v, sizeof v);
                std::vector<std::pair<Connection*, bool>> back;
                {
                    std::lock_guard lock(backMutex_);
                    back.swap(back_);
                }
                for (auto [c, shut] : back) {
                    if (shut) {
                        close(c);
                        continue;
                    }
                    c->inEpoll = watch(c->fd, c, EPOLL_CTL_ADD);
                    // Bytes already in c->in raise no epoll event, so they are parsed now. The
                    // watch comes first because process() may take the connection out of epoll
                    // again.
                    process(c);
                }
            } else {
                auto* c = static_cast<Connection*>(tag);
                // An earlier event of this batch may have closed the connection or queued it for a
                // worker. open.count() uses just the pointer's value, so c is followed only once
                // it is known to be open.
                if (open.count(c) && c->inEpoll) readable(c);
            }
        }
        if (steady_clock::now() - lastLook >= milliseconds(20)) {
            lastLook = steady_clock::now();
            const std::int64_t t = now();
            // Collected first, because close() erases from `open` and would break the loop over
            // it.
            std::vector<Connection*> late;
            for (auto& [c, owned] : open)
                if (c->inEpoll && c->deadline <= t) late.push_back(c);
            for (Connection* c : late) {
                // A draining connection, or an idle one between requests, is closed without a
                // word. One with part of a request gets a 408.
                if (c->draining || (c->in.empty() && !c->head)) {
                    close(c);
                } else {
                    c->refused = 408;
                    refuse(c);
                }
            }
            // Counts finished deadline checks.
            ++checks_;
        }
    }

    jobsReady_.notify_all();
    // Joined before the sockets are closed: a worker may still be writing to one, and a closed
    // descriptor's number could be reused.
    for (auto& w : workers_) w.join();
    workers_.clear();
    for (auto& [c, owned] : open) ::close(c->fd);
    open.clear();
    if (listenFd_ >= 0) ::close(listenFd_);
    // Keeps the destructor from closing the descriptor a second time.
    listenFd_ = -1;
    return true;
}

}  // namespace host
