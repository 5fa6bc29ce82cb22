#include "HttpServer.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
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
// Only used to name what a refused request asked for: heads that are taken
// are parsed by Beast.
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

// Compares by prefix so that a type with parameters, such as "text/html; charset=utf-8", counts
// too.
bool compressible(const std::string& type) {
    return type.rfind("text/", 0) == 0 || type.rfind("application/json", 0) == 0 ||
           type.rfind("application/javascript", 0) == 0 || type.rfind("image/svg+xml", 0) == 0;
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


namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string hexOf(const unsigned char* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The tag of a reply's bytes: the first 128 bits of their SHA-256.
std::string contentTag(const std::string& body) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(body.data(), body.size(), digest, &n, EVP_sha256(), nullptr);
    return hexOf(digest, 16);
}

std::string gzipOf(const std::string& body) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&zs, static_cast<uLong>(body.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    zs.avail_in = static_cast<uInt>(body.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : std::string();
}

std::string httpDate(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

std::optional<std::int64_t> parseHttpDate(const std::string& s) {
    std::tm tm{};
    const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end || *end != '\0') return std::nullopt;
    return static_cast<std::int64_t>(timegm(&tm));
}

std::int64_t wallSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Whether an If-None-Match value names this content. The compressed and the
// plain copy carry tags that differ by a suffix; either one matches, since
// a 304 only says that the copy the client holds is current.
bool tagMatches(std::string_view header, const std::string& tag) {
    if (trimmed(header) == "*") return true;
    while (!header.empty()) {
        const size_t comma = header.find(',');
        std::string_view item = trimmed(header.substr(0, comma));
        if (item.rfind("W/", 0) == 0) item.remove_prefix(2);
        if (item.size() >= 2 && item.front() == '"' && item.back() == '"') {
            item = item.substr(1, item.size() - 2);
            if (item.size() > 3 && item.substr(item.size() - 3) == "-gz")
                item.remove_suffix(3);
            if (item == tag) return true;
        }
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return false;
}

bool mayBeKept(const HttpResponse& res) {
    for (const auto& [k, v] : res.headers)
        if (iequals(k, "Cache-Control")) return !hasToken(v, "no-store") && !hasToken(v, "private");
    return false;
}

const std::string* headerOf(const HttpResponse& res, std::string_view name) {
    for (const auto& [k, v] : res.headers)
        if (iequals(k, name)) return &v;
    return nullptr;
}

}  // namespace

// What a reply's bytes give once: their tag and, when asked for, their
// compressed copy. Shared bodies are looked up by address, held weakly, so
// the cached reply's owner decides how long they live.
struct HttpServer::Impl {
    explicit Impl(HttpServer& s) : server(s) {}

    struct Derived {
        std::weak_ptr<const std::string> body;
        std::string tag;
        std::shared_ptr<const std::string> gzip;
    };
    struct Seen {
        std::string tag;
        std::int64_t since = 0;
    };

    HttpServer& server;
    mutable std::mutex mutex;  // the connection tables
    std::unordered_map<Connection*, std::weak_ptr<Connection>> open;
    std::unordered_map<std::string, int> perAddress;
    std::atomic<size_t> inFlight{0};

    // The tables of tags, cut into shards each under its own lock: every
    // reply passes through them, and one lock for all made the workers queue
    // behind each other once many distinct replies were asked.
    static constexpr size_t SHARDS = 16;
    static constexpr size_t DERIVED_PER_SHARD = 4096 / SHARDS;
    static constexpr size_t SEEN_PER_SHARD = 100000 / SHARDS;
    struct Shard {
        std::mutex mutex;
        std::unordered_map<const std::string*, Derived> derived;
        size_t gzipBytes = 0;
        std::unordered_map<std::string, Seen> seen;  // what each target last answered, since when
    };
    std::array<Shard, SHARDS> shards;
    std::atomic<size_t> gzipBytes{0};  // over all shards

    Shard& shardOf(const std::string* body) {
        return shards[std::hash<const std::string*>{}(body) % SHARDS];
    }
    Shard& shardOf(const std::string& key) { return shards[std::hash<std::string>{}(key) % SHARDS]; }

    // Declared after the tables: it goes first, and with it the handlers
    // that still hold connections.
    asio::io_context ioc;
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> sweep;
    std::vector<std::thread> threads;

    // The tag of a reply and, when `wantGzip`, its compressed bytes.
    std::pair<std::string, std::shared_ptr<const std::string>> tagAndGzip(
        const HttpResponse& res, bool wantGzip) {
        if (!res.sharedBody) {
            std::string tag = contentTag(res.body);
            return {std::move(tag),
                    wantGzip ? std::make_shared<const std::string>(gzipOf(res.body)) : nullptr};
        }
        const std::string* key = res.sharedBody.get();
        Shard& shard = shardOf(key);
        {
            std::lock_guard lock(shard.mutex);
            auto it = shard.derived.find(key);
            if (it != shard.derived.end() && it->second.body.lock() == res.sharedBody &&
                (!wantGzip || it->second.gzip))
                return {it->second.tag, wantGzip ? it->second.gzip : nullptr};
        }
        // Worked out outside the lock; two threads may both do it once.
        std::string tag = contentTag(*res.sharedBody);
        std::shared_ptr<const std::string> gz =
            wantGzip ? std::make_shared<const std::string>(gzipOf(*res.sharedBody)) : nullptr;
        std::unordered_map<const std::string*, Derived> dropped;  // freed after the lock
        std::lock_guard lock(shard.mutex);
        const size_t budget = server.limits_.gzipCacheBytes;
        if (shard.derived.size() > DERIVED_PER_SHARD ||
            (gz && gzipBytes.load() + gz->size() > budget)) {
            dropped.swap(shard.derived);
            gzipBytes -= shard.gzipBytes;
            shard.gzipBytes = 0;
        }
        Derived& d = shard.derived[key];
        if (d.body.lock() != res.sharedBody) {
            if (d.gzip) {
                shard.gzipBytes -= d.gzip->size();
                gzipBytes -= d.gzip->size();
            }
            d = Derived{res.sharedBody, tag, nullptr};
        }
        // Kept only within the budget; other shards may still hold the rest of it.
        if (gz && !d.gzip && gzipBytes.load() + gz->size() <= budget) {
            d.gzip = gz;
            shard.gzipBytes += gz->size();
            gzipBytes += gz->size();
        }
        return {tag, gz};
    }

    // When this target first answered these bytes, as this host saw it.
    std::int64_t since(const std::string& key, const std::string& tag) {
        Shard& shard = shardOf(key);
        std::unordered_map<std::string, Seen> dropped;  // freed after the lock
        std::lock_guard lock(shard.mutex);
        if (shard.seen.size() > SEEN_PER_SHARD) dropped.swap(shard.seen);
        Seen& s = shard.seen[key];
        if (s.tag != tag) s = Seen{tag, wallSeconds()};
        return s.since;
    }
};

// The reply on its way out, and what its bytes live in meanwhile.
struct HttpServer::Outgoing {
    std::shared_ptr<const std::string> shared;
    std::string own;
    http::response<http::span_body<const char>> msg;
};

struct HttpServer::Connection : std::enable_shared_from_this<HttpServer::Connection> {
    enum State { Waiting, Busy, Writing, Draining, Closed };

    Connection(HttpServer& s, tcp::socket sock, std::string from)
        : server(s), impl(*s.impl_), socket(std::move(sock)), peer(std::move(from)) {}
    ~Connection() {
        std::lock_guard lock(impl.mutex);
        impl.open.erase(this);
        if (auto it = impl.perAddress.find(peer); it != impl.perAddress.end() && --it->second <= 0)
            impl.perAddress.erase(it);
    }

    HttpServer& server;
    Impl& impl;
    tcp::socket socket;
    std::string peer;
    std::string in;
    char buf[16 * 1024];
    bool reading = false;
    bool peerClosed = false;
    std::atomic<int> state{Waiting};
    std::atomic<std::int64_t> deadline{0};       // the server's clock
    std::atomic<std::int64_t> writeDeadline{0};  // steady time

    // The head is scanned line by line as it comes, and each line once, so
    // a head sent a byte at a time costs no more than one sent at once.
    size_t lineStart = 0;
    size_t headerStart = 0;
    size_t lines = 0;
    size_t headEnd = 0;
    bool headChecked = false;
    bool continued = false;
    size_t contentLength = 0;
    HttpRequest request;

    std::unique_ptr<Outgoing> out;

    size_t readCap() const {
        const HttpLimits& l = server.limits_;
        return l.maxRequestLineBytes + l.maxHeaderBytes + l.maxBodyBytes + 16 * 1024;
    }

    void start() {
        deadline = server.now() + server.limits_.requestDeadlineMs;
        readMore();
    }

    // Reads while there is room: requests sent ahead of their replies wait
    // here, up to the cap, and the socket holds the rest.
    void readMore() {
        if (reading || peerClosed || state == Closed || in.size() >= readCap()) return;
        reading = true;
        socket.async_read_some(
            asio::buffer(buf), [self = shared_from_this()](beast::error_code ec, size_t n) {
                self->reading = false;
                if (self->state == Closed) return;
                if (ec)
                    self->peerClosed = true;
                else if (self->state != Draining)
                    self->in.append(self->buf, n);
                self->onInput();
            });
    }

    void onInput() {
        switch (state.load()) {
            case Draining:
                if (peerClosed) return close();
                return readMore();
            case Waiting:
                return progress();
            default:
                return readMore();
        }
    }

    void resetHead() {
        lineStart = headerStart = lines = headEnd = contentLength = 0;
        headChecked = continued = false;
        request = HttpRequest{};
    }

    // The bounds on the raw head, then Beast's parse of it, then the body.
    // 0: a request is complete or more is needed (`complete` says which);
    // otherwise the status to refuse with.
    int scan(bool& complete) {
        const HttpLimits& l = server.limits_;
        complete = false;
        while (!headEnd) {
            const size_t nl = in.find('\n', lineStart);
            if (nl == std::string::npos) {
                if (lines == 0 && in.size() - lineStart > l.maxRequestLineBytes + 1) return 414;
                if (lines > 0 && in.size() - headerStart > l.maxHeaderBytes) return 431;
                return 0;
            }
            size_t len = nl - lineStart;
            if (len > 0 && in[nl - 1] == '\r') --len;
            if (lines == 0) {
                // Blank lines before a request are allowed and skipped.
                if (len == 0) {
                    in.erase(0, nl + 1);
                    continue;
                }
                if (len > l.maxRequestLineBytes) return 414;
                headerStart = nl + 1;
            } else {
                if (nl + 1 - headerStart > l.maxHeaderBytes) return 431;
                if (len == 0) {
                    headEnd = nl + 1;
                    break;
                }
                if (lines > l.maxHeaderCount) return 431;
            }
            ++lines;
            lineStart = nl + 1;
        }
        if (!headChecked) {
            headChecked = true;
            http::request_parser<http::empty_body> parser;
            parser.header_limit(static_cast<std::uint32_t>(headEnd + 1));
            beast::error_code ec;
            parser.put(asio::buffer(in.data(), headEnd), ec);
            if (ec || !parser.is_header_done()) return 400;
            const auto& h = parser.get();
            if (h.version() != 10 && h.version() != 11) return 400;
            request.method = std::string(h.method_string());
            request.target = std::string(h.target());
            if (request.target.empty() || request.target.front() != '/') return 400;
            request.path = decodedPath(std::string_view(request.target).substr(
                0, request.target.find('?')));
            request.version = h.version() == 11 ? "HTTP/1.1" : "HTTP/1.0";
            for (const auto& f : h)
                request.headers.emplace_back(std::string(f.name_string()),
                                             std::string(f.value()));
            if (h.count(http::field::transfer_encoding)) return 411;
            const auto length = parser.content_length();
            if (length && *length > l.maxBodyBytes) return 413;
            contentLength = length ? static_cast<size_t>(*length) : 0;
        }
        if (in.size() - headEnd < contentLength) return 0;
        request.body = in.substr(headEnd, contentLength);
        request.remoteAddress = peer;
        if (!l.trustedProxy.empty() && peer == l.trustedProxy)
            if (std::string real = request.header("X-Real-IP"); !real.empty())
                request.remoteAddress = real;
        in.erase(0, headEnd + contentLength);
        complete = true;
        return 0;
    }

    void progress() {
        bool complete = false;
        if (const int refusal = scan(complete)) return refuse(refusal);
        if (complete) return handle();
        if (peerClosed) return close();
        if (headChecked && !continued && contentLength > 0 &&
            hasToken(request.header("Expect"), "100-continue")) {
            continued = true;
            static const char CONTINUE[] = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(socket, asio::buffer(CONTINUE, sizeof CONTINUE - 1),
                              [self = shared_from_this()](beast::error_code ec, size_t) {
                                  if (ec) return self->close();
                                  self->readMore();
                              });
            return;
        }
        readMore();
    }

    void handle() {
        state = Busy;
        HttpRequest req = std::move(request);
        resetHead();
        HttpResponse res;
        server.dispatch(req, res);
        const bool keepAlive = keepAliveOf(req) && !server.stopping_;
        send(req, res, keepAlive, false);
    }

    // Says why, then reads what the client still sends for a moment, so
    // that the answer is not lost to a reset.
    void refuse(int status) {
        HttpRequest partial = request;
        if (!headChecked) {
            partial = HttpRequest{};
            const size_t nl = in.find('\n');
            std::string_view line(in.data(), nl == std::string::npos ? in.size() : nl);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            parseRequestLine(line.substr(0, server.limits_.maxRequestLineBytes), partial);
        }
        partial.remoteAddress = peer;
        partial.body.clear();
        in.clear();
        resetHead();
        HttpResponse res;
        res.status = status;
        res.setContent(std::string(http::obsolete_reason(static_cast<http::status>(status))),
                       "text/plain");
        if (server.refusal_) server.refusal_(status, partial, res);
        send(partial, res, false, true);
    }

    void send(const HttpRequest& req, HttpResponse& res, bool keepAlive, bool refused) {
        out = std::make_unique<Outgoing>();
        server.prepare(req, res, *out, keepAlive);
        if (server.logger_) server.logger_(req, res);
        state = Writing;
        // The next request's time starts before the client can see this reply.
        deadline = server.now() + server.limits_.requestDeadlineMs;
        writeDeadline = steadyMs() + server.limits_.writeDeadlineMs;
        ++impl.inFlight;
        http::async_write(socket, out->msg,
                          [self = shared_from_this(), keepAlive, refused](beast::error_code ec,
                                                                          size_t) {
                              --self->impl.inFlight;
                              self->out.reset();
                              if (ec || self->state == Closed) return self->close();
                              if (refused) return self->drain();
                              if (!keepAlive) return self->close();
                              self->state = Waiting;
                              self->progress();
                          });
        readMore();
    }

    void drain() {
        beast::error_code ec;
        socket.shutdown(tcp::socket::shutdown_send, ec);
        state = Draining;
        in.clear();
        deadline = server.now() + 1000;
        readMore();
    }

    // The sweep found this connection past its time.
    void late() {
        const int s = state.load();
        if (s == Writing) {
            if (writeDeadline <= steadyMs()) close();
            return;
        }
        if ((s != Waiting && s != Draining) || deadline > server.now()) return;
        if (s == Draining || (in.empty() && lines == 0)) return close();
        refuse(408);
    }

    void close() {
        if (state == Closed) return;
        state = Closed;
        beast::error_code ec;
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }
};

HttpServer::HttpServer(HttpLimits limits)
    : limits_(limits), impl_(std::make_unique<Impl>(*this)) {}

HttpServer::~HttpServer() {
    stop();
    for (auto& t : impl_->threads)
        if (t.joinable()) t.join();
}

std::int64_t HttpServer::now() const {
    return clock_ ? clock_() : steadyMs();
}

size_t HttpServer::openConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->open.size();
}

size_t HttpServer::repliesInFlight() const {
    return impl_->inFlight.load();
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

int HttpServer::bind(const std::string& address, int port) {
    beast::error_code ec;
    tcp::resolver resolver(impl_->ioc);
    const auto found = resolver.resolve(address, std::to_string(port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) return -1;
    for (const auto& entry : found) {
        tcp::acceptor a(impl_->ioc);
        a.open(entry.endpoint().protocol(), ec);
        if (ec) continue;
        a.set_option(asio::socket_base::reuse_address(true), ec);
        a.bind(entry.endpoint(), ec);
        if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) continue;
        const int bound = a.local_endpoint(ec).port();
        impl_->acceptor.emplace(std::move(a));
        return bound;
    }
    return -1;
}

void HttpServer::stop() {
    stopping_ = true;
    impl_->ioc.stop();
}

void HttpServer::dispatch(HttpRequest& req, HttpResponse& res) const {
    try {
        if (preRouting_ && preRouting_(req, res)) return;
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
            if (freshness_) freshness_(req, res);
            return;
        }
        res.status = 404;
        res.setContent("not found", "text/plain");
    } catch (...) {
        res = HttpResponse{};
        res.status = 500;
        res.setContent("internal error", "text/plain");
    }
}

// Ranges, validators, compression and framing: the reply as it will be sent.
void HttpServer::prepare(const HttpRequest& req, HttpResponse& res, Outgoing& out,
                         bool keepAlive) {
    const bool head = req.method == "HEAD";
    auto& msg = out.msg;
    std::vector<std::pair<std::string, std::string>> extra;
    std::string partsBoundary;
    std::vector<ByteRange> ranges;
    if (res.rangesAllowed) extra.emplace_back("Accept-Ranges", "bytes");
    if (res.rangesAllowed && !res.sharedBody && res.status == 200 && req.hasHeader("Range")) {
        switch (rangesOf(req.header("Range"), res.body.size(), limits_.maxRanges, ranges)) {
            case RangeAnswer::Whole:
                ranges.clear();
                break;
            case RangeAnswer::Unsatisfiable:
                res.status = 416;
                extra.emplace_back("Content-Range", "bytes */" + std::to_string(res.body.size()));
                res.body.clear();
                ranges.clear();
                break;
            case RangeAnswer::Parts:
                res.status = 206;
                break;
        }
    }
    if (ranges.size() == 1) {
        const ByteRange r = ranges.front();
        extra.emplace_back("Content-Range", "bytes " + std::to_string(r.first) + "-" +
                                                std::to_string(r.last) + "/" +
                                                std::to_string(res.body.size()));
        res.body = res.body.substr(r.first, r.last - r.first + 1);
    } else if (ranges.size() > 1) {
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

    const std::string& body = res.sharedBody ? *res.sharedBody : res.body;
    const bool mayGzip = res.status == 200 && body.size() >= 1024 && compressible(res.contentType);
    const bool gzip = mayGzip && !head && req.version == "HTTP/1.1" &&
                      hasToken(req.header("Accept-Encoding"), "gzip");
    std::shared_ptr<const std::string> gzipped;
    if (res.status == 200 && ranges.empty() && mayBeKept(res)) {
        auto [tag, gz] = impl_->tagAndGzip(res, gzip);
        gzipped = std::move(gz);
        const std::string etag = "\"" + tag + (gzipped ? "-gz" : "") + "\"";
        std::string lastModified;
        if (const std::string* given = headerOf(res, "Last-Modified"))
            lastModified = *given;
        else
            lastModified = httpDate(impl_->since(
                req.method == "POST" ? req.target + "\n" + req.body : req.target, tag));
        bool current = false;
        if (req.hasHeader("If-None-Match")) {
            current = tagMatches(req.header("If-None-Match"), tag);
        } else if (req.hasHeader("If-Modified-Since")) {
            const auto since = parseHttpDate(req.header("If-Modified-Since"));
            const auto modified = parseHttpDate(lastModified);
            current = since && modified && *modified <= *since;
        }
        res.setHeader("ETag", etag);
        if (!headerOf(res, "Last-Modified")) res.setHeader("Last-Modified", lastModified);
        if (current) {
            res.status = 304;
            res.body.clear();
            res.sharedBody.reset();
            gzipped.reset();
        }
    } else if (gzip) {
        gzipped = std::make_shared<const std::string>(gzipOf(body));
    }
    if (gzipped && gzipped->empty()) gzipped.reset();

    msg.version(11);
    msg.result(static_cast<unsigned>(res.status));
    if (res.status != 304)
        msg.set(http::field::content_type,
                partsBoundary.empty() ? res.contentType
                                      : "multipart/byteranges; boundary=" + partsBoundary);
    for (const auto& [k, v] : res.headers) msg.insert(k, v);
    for (const auto& [k, v] : extra) msg.insert(k, v);
    if (mayGzip) msg.set(http::field::vary, "Accept-Encoding");
    if (gzipped) msg.set(http::field::content_encoding, "gzip");

    const std::string* bytes = nullptr;
    if (res.status == 304) {
        out.own.clear();
        bytes = &out.own;
    } else if (gzipped) {
        out.shared = gzipped;
        bytes = gzipped.get();
    } else if (res.sharedBody) {
        out.shared = res.sharedBody;
        bytes = res.sharedBody.get();
    } else {
        out.own = std::move(res.body);
        bytes = &out.own;
    }
    if (res.status != 304) msg.set(http::field::content_length, std::to_string(bytes->size()));
    if (!keepAlive)
        msg.set(http::field::connection, "close");
    else if (req.version == "HTTP/1.0")
        msg.set(http::field::connection, "keep-alive");
    msg.body() = head ? http::span_body<const char>::value_type()
                      : http::span_body<const char>::value_type(bytes->data(), bytes->size());
}

bool HttpServer::serve() {
    Impl& impl = *impl_;
    if (!impl.acceptor || stopping_) return false;

    std::function<void()> accept = [&] {
        impl.acceptor->async_accept(asio::make_strand(impl.ioc), [&](beast::error_code ec,
                                                                     tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (!ec) {
                beast::error_code e;
                const auto remote = socket.remote_endpoint(e);
                auto address = remote.address();
                if (address.is_v6() && address.to_v6().is_v4_mapped())
                    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
                std::string peer = e ? std::string() : address.to_string();
                bool admitted = false;
                {
                    std::lock_guard lock(impl.mutex);
                    int& held = impl.perAddress[peer];
                    admitted = (held < limits_.maxConnectionsPerAddress ||
                                peer == limits_.trustedProxy) &&
                               impl.open.size() < static_cast<size_t>(limits_.maxConnections);
                    if (admitted)
                        ++held;
                    else if (held == 0)
                        impl.perAddress.erase(peer);
                }
                if (!admitted) {
                    socket.close(e);
                } else {
                    socket.set_option(tcp::no_delay(true), e);
                    auto c = std::make_shared<Connection>(*this, std::move(socket), peer);
                    {
                        std::lock_guard lock(impl.mutex);
                        impl.open.emplace(c.get(), c);
                    }
                    asio::dispatch(c->socket.get_executor(), [c] { c->start(); });
                }
            }
            accept();
        });
    };
    accept();

    // Deadlines are on the server's clock, which a test may move by hand:
    // they are looked at often rather than each given a timer.
    impl.sweep.emplace(impl.ioc);
    std::function<void()> look = [&] {
        impl.sweep->expires_after(std::chrono::milliseconds(20));
        impl.sweep->async_wait([&](beast::error_code ec) {
            if (ec) return;
            const std::int64_t t = now(), steady = steadyMs();
            std::vector<std::shared_ptr<Connection>> late;
            {
                std::lock_guard lock(impl.mutex);
                for (auto& [raw, weak] : impl.open) {
                    const int s = raw->state.load();
                    const bool due =
                        s == Connection::Writing
                            ? raw->writeDeadline.load() <= steady
                            : (s == Connection::Waiting || s == Connection::Draining) &&
                                  raw->deadline.load() <= t;
                    if (due)
                        if (auto c = weak.lock()) late.push_back(std::move(c));
                }
            }
            for (auto& c : late) asio::post(c->socket.get_executor(), [c] { c->late(); });
            ++checks_;
            look();
        });
    };
    look();

    const unsigned count =
        limits_.workers ? limits_.workers : std::max(8u, std::thread::hardware_concurrency());
    for (unsigned i = 1; i < count; ++i) impl.threads.emplace_back([&impl] { impl.ioc.run(); });
    impl.ioc.run();
    for (auto& t : impl.threads) t.join();
    impl.threads.clear();

    std::vector<std::shared_ptr<Connection>> left;
    {
        std::lock_guard lock(impl.mutex);
        for (auto& [raw, weak] : impl.open)
            if (auto c = weak.lock()) left.push_back(std::move(c));
    }
    for (auto& c : left) c->close();
    left.clear();
    beast::error_code ec;
    impl.acceptor->close(ec);
    impl.sweep.reset();
    return true;
}

}  // namespace host
