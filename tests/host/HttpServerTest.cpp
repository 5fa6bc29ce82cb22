#include "HttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <zlib.h>

#include "RawClient.h"

using namespace host;
using hosttest::RawClient;

namespace {

// A server with small bounds, a clock the test moves, and three routes: a
// generated reply, an echo of the body and a stored file.
class Serving {
  public:
    explicit Serving(HttpLimits limits) : server(limits) {
        server.setClock([this] { return nowMs.load(); });
        server.get("/hello", [](const HttpRequest&, HttpResponse& res) {
            res.setContent("hello", "text/plain");
        });
        server.post("/echo", [](const HttpRequest& req, HttpResponse& res) {
            res.setContent("got " + req.body, "text/plain");
        });
        server.get("/file", [](const HttpRequest&, HttpResponse& res) {
            res.setContent(FILE_BYTES, "text/plain");
            res.rangesAllowed = true;
        });
        server.get("/big", [](const HttpRequest&, HttpResponse& res) {
            res.setShared(BIG, "application/octet-stream");
        });
        server.get("/kept", [this](const HttpRequest&, HttpResponse& res) {
            std::lock_guard lock(keptMutex);
            res.setContent(kept, "text/plain");
            res.setHeader("Cache-Control", "max-age=60");
        });
        server.get("/whoami", [](const HttpRequest& req, HttpResponse& res) {
            res.setContent(req.remoteAddress, "text/plain");
        });
        // Many distinct kept replies, each body held here as a reply cache would.
        server.get("/many/*.txt", [this](const HttpRequest& req, HttpResponse& res) {
            std::lock_guard lock(keptMutex);
            auto& body = many[req.matches[1]];
            if (!body) {
                std::string text;
                for (int i = 0; i < 150; ++i) text += req.matches[1] + " line " + std::to_string(i) + "\n";
                body = std::make_shared<const std::string>(std::move(text));
            }
            res.setShared(body, "text/plain");
            res.setHeader("Cache-Control", "max-age=60");
        });
        server.get("/files/*.txt", [](const HttpRequest& req, HttpResponse& res) {
            res.setContent("file " + req.matches[1], "text/plain");
        });
        port = server.bind("127.0.0.1", 0);
        thread = std::thread([this] { server.serve(); });
    }
    ~Serving() {
        server.stop();
        thread.join();
    }
    // Moves the clock and waits until the server has looked at its deadlines since.
    void advance(std::int64_t ms) {
        nowMs += ms;
        const auto seen = server.deadlineChecks();
        while (server.deadlineChecks() < seen + 2) std::this_thread::yield();
    }

    // Larger than the most a loopback socket buffers on its way out.
    static inline const auto BIG = std::make_shared<const std::string>(6 * 1024 * 1024, 'n');
    static inline const std::string FILE_BYTES = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::atomic<std::int64_t> nowMs{1'000'000};
    std::mutex keptMutex;
    std::string kept = "first";
    std::map<std::string, std::shared_ptr<const std::string>> many;
    HttpServer server;
    int port = 0;
    std::thread thread;
};

HttpLimits smallLimits() {
    HttpLimits l;
    l.maxRequestLineBytes = 200;
    l.maxHeaderBytes = 400;
    l.maxHeaderCount = 8;
    l.maxBodyBytes = 100;
    l.requestDeadlineMs = 10000;
    l.maxConnectionsPerAddress = 4;
    l.workers = 4;
    return l;
}

std::string get(const std::string& target, const std::string& headers = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n";
}

std::string headerLines(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "X-" + std::to_string(i) + ": v\r\n";
    return out;
}

int statusOf(int port, const std::string& request) {
    RawClient c(port);
    c.send(request);
    auto r = c.reply();
    return r ? r->status : -1;
}

}  // namespace

TEST(HttpServerTest, HeadsAreCappedInLinesAndBytes) {
    Serving s(smallLimits());
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    // "Host" is one header, so seven more make the eight allowed.
    auto lineOf = [](size_t n) {  // a request line of n bytes, its line end not counted
        return "GET /hello?" + std::string(n - 20, 'q') + " HTTP/1.1\r\nHost: t\r\n\r\n";
    };
    const Case cases[] = {
        {"eight headers", get("/hello", headerLines(7)), 200},
        {"nine headers", get("/hello", headerLines(8)), 431},
        {"a request line of 200 bytes", lineOf(200), 200},
        {"a request line of 201 bytes", lineOf(201), 414},
        {"a request line with no end", "GET /hello?" + std::string(1000, 'q'), 414},
        {"a header block of 400 bytes",
         get("/hello", "X: " + std::string(400 - 9 - 2 - 5, 'v') + "\r\n"), 200},
        {"a header block of 401 bytes",
         get("/hello", "X: " + std::string(401 - 9 - 2 - 5, 'v') + "\r\n"), 431},
        {"a header line with no end", "GET /hello HTTP/1.1\r\nX: " + std::string(1000, 'v'), 431},
        {"a body over the cap",
         "POST /echo HTTP/1.1\r\nContent-Length: 101\r\n\r\n" + std::string(101, 'b'), 413},
        {"a body at the cap",
         "POST /echo HTTP/1.1\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'b'), 200},
        {"a chunked body",
         "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", 411},
        {"not HTTP", "HELLO\r\n\r\n", 400},
        {"a header without a name", get("/hello", ": v\r\n"), 400},
    };
    for (const Case& c : cases) EXPECT_EQ(statusOf(s.port, c.request), c.status) << c.what;
}

TEST(HttpServerTest, TheWholeRequestMustArriveBeforeItsDeadline) {
    Serving s(smallLimits());
    RawClient slow(s.port);
    ASSERT_TRUE(slow.send("GET /hello HTTP/1.1\r\nHost: t\r\n"));
    s.advance(0);  // the server has it
    s.advance(9999);
    EXPECT_TRUE(slow.quietFor(0)) << "not yet at 9999 ms";
    s.advance(1);
    auto r = slow.reply();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 408);
    EXPECT_TRUE(slow.closedWithin(2000));

    // A kept-alive connection that sends nothing is closed without a word.
    RawClient idle(s.port);
    idle.send(get("/hello"));
    ASSERT_TRUE(idle.reply());
    s.advance(9999);
    EXPECT_TRUE(idle.quietFor(0));
    s.advance(1);
    EXPECT_TRUE(idle.closedWithin(2000));
}

TEST(HttpServerTest, OneAddressHoldsABoundedNumberOfConnections) {
    Serving s(smallLimits());
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawClient>(s.port, "127.0.0.2"));
        ASSERT_TRUE(held.back()->send("GET /hello HTTP/1.1\r\n"));  // and no more
    }
    RawClient fifth(s.port, "127.0.0.2");
    EXPECT_TRUE(fifth.closedWithin(2000)) << "a fifth connection from the same address";
    // Another address is served as ever.
    EXPECT_EQ(statusOf(s.port, get("/hello")), 200);
    // One of the four goes; its place is free again.
    held.front()->send("Host: t\r\n\r\n");
    ASSERT_TRUE(held.front()->reply());
    held.erase(held.begin());
    for (int tries = 0; tries < 100; ++tries) {
        RawClient again(s.port, "127.0.0.2");
        again.send(get("/hello"));
        if (auto r = again.reply(500); r && r->status == 200) return;
    }
    ADD_FAILURE() << "the freed place was never given again";
}

TEST(HttpServerTest, SlowClientsDoNotStarveOthers) {
    HttpLimits l = smallLimits();
    l.maxConnectionsPerAddress = 128;
    Serving s(l);
    // A thousand connections, each with half a head, from ten addresses.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 1000; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 10);
        slow.push_back(std::make_unique<RawClient>(s.port, from.c_str()));
        slow.back()->send("GET /hello HTTP/1.1\r\nX-Slow: ");
    }
    for (int i = 0; i < 20; ++i) EXPECT_EQ(statusOf(s.port, get("/hello")), 200);
    // They are all still open, waiting for their deadline.
    EXPECT_TRUE(slow.front()->quietFor(0));
    EXPECT_TRUE(slow.back()->quietFor(0));
}

// A hundred clients from one address each ask for eight large replies at
// once and read none of them. With a single thread serving, a normal
// request is still answered while every one of those replies is stuck on
// its way out: a slow reader holds a buffer, never the thread.
TEST(HttpServerTest, ClientsThatNeverReadHoldNoThread) {
    HttpLimits l = smallLimits();
    l.workers = 1;
    l.maxConnectionsPerAddress = 128;
    Serving s(l);
    std::string eight;
    for (int i = 0; i < 8; ++i) eight += get("/big");
    std::vector<std::unique_ptr<RawClient>> readers;
    for (int i = 0; i < 100; ++i) {
        readers.push_back(std::make_unique<RawClient>(s.port, "127.0.0.2", 4096));
        ASSERT_TRUE(readers.back()->send(eight));
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s.server.repliesInFlight() < 100 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    ASSERT_EQ(s.server.repliesInFlight(), 100u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(statusOf(s.port, get("/hello")), 200) << i;
    EXPECT_GE(s.server.repliesInFlight(), 100u) << "the stuck replies are still on their way";
}

TEST(HttpServerTest, PipelinedRequestsAreAnsweredInOrder) {
    Serving s(smallLimits());
    RawClient c(s.port);
    c.send(get("/hello") + "POST /echo HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc" +
           get("/files/x.txt") + get("/hello", "Connection: close\r\n") + get("/hello"));
    const char* bodies[] = {"hello", "got abc", "file x", "hello"};
    for (const char* body : bodies) {
        auto r = c.reply();
        ASSERT_TRUE(r) << body;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, body);
    }
    // The fourth asked to close: the fifth gets no reply, the connection ends.
    EXPECT_TRUE(c.closedWithin(2000));

    // A pipelined request that breaks a bound still gets its refusal after
    // the good one before it.
    RawClient d(s.port);
    d.send(get("/hello") + get("/hello", headerLines(9)));
    auto first = d.reply();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, "hello");
    auto second = d.reply();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 431);
}

// A kept connection's next request, whether it comes whole right after the
// reply or in pieces, reaches the parser once and in order.
TEST(HttpServerTest, AKeptConnectionsNextRequestIsReadWholeOrInPieces) {
    const std::string post = "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nabcde";
    Serving s(smallLimits());
    RawClient c(s.port);
    ASSERT_TRUE(c.send(get("/hello")));
    ASSERT_TRUE(c.reply());
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(c.send(post));
        auto whole = c.reply();
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->body, "got abcde");
        // Its head now, the rest of its body once the server has had time
        // to read the head.
        ASSERT_TRUE(c.send(post.substr(0, post.size() - 3)));
        s.advance(0);
        ASSERT_TRUE(c.send(post.substr(post.size() - 3)));
        auto pieces = c.reply();
        ASSERT_TRUE(pieces) << "round " << round;
        EXPECT_EQ(pieces->body, "got abcde");
    }
}

// One thread, and a client that asks again as soon as it has its reply:
// another client's request, waiting meanwhile, is answered too.
TEST(HttpServerTest, AClientThatAlwaysAsksAgainDoesNotKeepItsWorker) {
    HttpLimits limits = smallLimits();
    limits.workers = 1;
    Serving s(limits);
    RawClient eager(s.port), other(s.port);
    ASSERT_TRUE(eager.send(get("/hello")));
    ASSERT_TRUE(eager.reply());
    ASSERT_TRUE(other.send(get("/whoami")));
    s.advance(0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(eager.send(get("/hello")));
        ASSERT_TRUE(eager.reply()) << round;
    }
    auto r = other.reply(1000);
    ASSERT_TRUE(r) << "held back while the eager client kept asking";
    EXPECT_EQ(r->status, 200);
}

TEST(HttpServerTest, RangesOnlyForStoredFilesAndFewOfThem) {
    HttpLimits l = smallLimits();
    l.maxHeaderBytes = 4096;
    Serving s(l);
    const std::string& file = Serving::FILE_BYTES;
    auto ask = [&](const std::string& path, const std::string& range) {
        RawClient c(s.port);
        c.send(get(path, "Range: " + range + "\r\n"));
        auto r = c.reply();
        return r ? *r : hosttest::RawReply{};
    };
    auto one = ask("/file", "bytes=2-5");
    EXPECT_EQ(one.status, 206);
    EXPECT_EQ(one.body, "2345");
    EXPECT_EQ(one.header("Content-Range"), "bytes 2-5/36");
    EXPECT_EQ(ask("/file", "bytes=-3").body, "xyz");
    EXPECT_EQ(ask("/file", "bytes=30-").body, "uvwxyz");

    auto four = ask("/file", "bytes=0-0,2-2,4-4,6-6");
    EXPECT_EQ(four.status, 206);
    EXPECT_NE(four.header("Content-Type").find("multipart/byteranges"), std::string::npos);
    for (const char* part : {"bytes 0-0/36", "bytes 2-2/36", "bytes 4-4/36", "bytes 6-6/36"})
        EXPECT_NE(four.body.find(part), std::string::npos) << part;

    // Five ranges, overlapping ones, or hundreds: the file once, whole.
    std::string many = "bytes=0-";
    for (int i = 0; i < 200; ++i) many += ",0-";
    for (const std::string& range :
         {std::string("bytes=0-0,2-2,4-4,6-6,8-8"), std::string("bytes=0-10,5-20"), many}) {
        auto whole = ask("/file", range);
        EXPECT_EQ(whole.status, 200) << range;
        EXPECT_EQ(whole.body, file) << range;
    }
    auto beyond = ask("/file", "bytes=100-200");
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.header("Content-Range"), "bytes */36");

    // A generated reply is always sent whole.
    auto generated = ask("/hello", "bytes=0-1");
    EXPECT_EQ(generated.status, 200);
    EXPECT_EQ(generated.body, "hello");
    EXPECT_EQ(ask("/hello", many).body, "hello");
}

TEST(HttpServerTest, HeadGetsTheLengthWithoutTheBody) {
    Serving s(smallLimits());
    RawClient c(s.port);
    c.send("HEAD /hello HTTP/1.1\r\nHost: t\r\n\r\n" + get("/hello"));
    auto head = c.reply(5000, hosttest::Bodiless::Yes);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("Content-Length"), "5");
    auto next = c.reply();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "hello");
}

TEST(HttpServerTest, ATrustedProxyNamesTheClient) {
    HttpLimits l = smallLimits();
    l.trustedProxy = "127.0.0.2";
    Serving s(l);
    auto whoFrom = [&](const char* from) {
        RawClient c(s.port, from);
        c.send(get("/whoami", "X-Real-IP: 10.1.2.3\r\n"));
        auto r = c.reply();
        return r ? r->body : std::string();
    };
    EXPECT_EQ(whoFrom("127.0.0.2"), "10.1.2.3");
    EXPECT_EQ(whoFrom("127.0.0.3"), "127.0.0.3") << "anyone else's header is not believed";
    // The proxy carries many clients, so it is not held to one address's share.
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 6; ++i) {
        held.push_back(std::make_unique<RawClient>(s.port, "127.0.0.2"));
        held.back()->send("GET /whoami HTTP/1.1\r\n");
    }
    EXPECT_EQ(whoFrom("127.0.0.2"), "10.1.2.3");
}

namespace {

std::string gunzip(const std::string& packed) {
    z_stream zs{};
    inflateInit2(&zs, 15 + 16);
    std::string out(1 << 20, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    zs.avail_in = static_cast<uInt>(packed.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    inflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

}  // namespace

// A reply that may be kept is tagged by its bytes: the same bytes, the same
// tag; new bytes, a new tag, and the old one no longer gets a 304.
TEST(HttpServerTest, AKeptReplysTagFollowsItsBytes) {
    Serving s(smallLimits());
    auto ask = [&](const std::string& headers) {
        RawClient c(s.port);
        c.send(get("/kept", headers));
        auto r = c.reply();
        return r ? *r : hosttest::RawReply{};
    };
    const auto first = ask("");
    const std::string tag = first.header("ETag");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(ask("").header("ETag"), tag);
    struct Case {
        const char* what;
        std::string headers;
        int status;
    };
    const Case cases[] = {
        {"its tag", "If-None-Match: " + tag + "\r\n", 304},
        {"its tag among others", "If-None-Match: \"abc\", " + tag + "\r\n", 304},
        {"its tag, weakly", "If-None-Match: W/" + tag + "\r\n", 304},
        {"any tag", "If-None-Match: *\r\n", 304},
        {"another tag", "If-None-Match: \"abc\"\r\n", 200},
        {"its date", "If-Modified-Since: " + first.header("Last-Modified") + "\r\n", 304},
        {"a date long before", "If-Modified-Since: Thu, 01 Jan 2015 00:00:00 GMT\r\n", 200},
        {"a date that is none", "If-Modified-Since: yesterday\r\n", 200},
        {"a tag that fails, with a date that would not",
         "If-None-Match: \"abc\"\r\nIf-Modified-Since: " + first.header("Last-Modified") + "\r\n",
         200},
    };
    for (const Case& c : cases) {
        const auto r = ask(c.headers);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.body, c.status == 304 ? "" : "first") << c.what;
    }
    {
        std::lock_guard lock(s.keptMutex);
        s.kept = "second";
    }
    const auto changed = ask("If-None-Match: " + tag + "\r\n");
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, "second");
    EXPECT_NE(changed.header("ETag"), tag);
    EXPECT_EQ(ask("If-None-Match: " + changed.header("ETag") + "\r\n").status, 304);
    // A reply that says nothing of keeping carries no tag and no 304.
    RawClient c(s.port);
    c.send(get("/hello", "If-None-Match: *\r\n"));
    auto hello = c.reply();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->status, 200);
    EXPECT_EQ(hello->header("ETag"), "");
}

// The compressed copy has a tag of its own, and either tag stands for the
// content in a conditional request.
TEST(HttpServerTest, AKeptReplyComesCompressedWithItsOwnTag) {
    Serving s(smallLimits());
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of a long reply\n";
    {
        std::lock_guard lock(s.keptMutex);
        s.kept = text;
    }
    auto ask = [&](const std::string& headers) {
        RawClient c(s.port);
        c.send(get("/kept", headers));
        auto r = c.reply();
        return r ? *r : hosttest::RawReply{};
    };
    const auto plain = ask("");
    const auto packed = ask("Accept-Encoding: gzip\r\n");
    EXPECT_EQ(plain.header("Content-Encoding"), "");
    EXPECT_EQ(packed.header("Content-Encoding"), "gzip");
    EXPECT_EQ(plain.header("Vary"), "Accept-Encoding");
    EXPECT_EQ(packed.header("Vary"), "Accept-Encoding");
    EXPECT_LT(packed.body.size() * 3, plain.body.size());
    EXPECT_EQ(gunzip(packed.body), text);
    EXPECT_NE(packed.header("ETag"), plain.header("ETag"));
    for (const std::string& tag : {plain.header("ETag"), packed.header("ETag")}) {
        EXPECT_EQ(ask("Accept-Encoding: gzip\r\nIf-None-Match: " + tag + "\r\n").status, 304)
            << tag;
        EXPECT_EQ(ask("If-None-Match: " + tag + "\r\n").status, 304) << tag;
    }
}

// More distinct replies than the tables of tags hold, asked at once from
// several connections, with no room for a compressed copy: every
// reply still comes whole, each keeps its own tag and date, and its tag
// still earns a 304.
TEST(HttpServerTest, ManyDistinctKeptRepliesAskedAtOnceKeepTheirOwnTags) {
    HttpLimits limits = smallLimits();
    limits.gzipCacheBytes = 64;  // less than one compressed copy
    limits.maxConnectionsPerAddress = 8;
    Serving s(limits);
    constexpr int THREADS = 4, EACH = 1300;
    std::vector<std::vector<std::string>> tags(THREADS), dates(THREADS);
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < THREADS; ++t)
        pool.emplace_back([&, t] {
            RawClient c(s.port);
            auto ask = [&](int i) -> std::optional<hosttest::RawReply> {
                const std::string name = "r" + std::to_string(t * EACH + i);
                c.send(get("/many/" + name + ".txt", i % 2 ? "Accept-Encoding: gzip\r\n" : ""));
                auto r = c.reply();
                const std::string text = !r ? "" : i % 2 ? gunzip(r->body) : r->body;
                if (!r || r->status != 200 || text.rfind(name + " line 0\n", 0) != 0 ||
                    text.size() < 1024)
                    return std::nullopt;
                return r;
            };
            auto same = [&](int i, const hosttest::RawReply& r) {
                return r.header("ETag") == tags[t][static_cast<size_t>(i)] &&
                       r.header("Last-Modified") == dates[t][static_cast<size_t>(i)];
            };
            // Each name twice at once, while its entry is still in the table...
            for (int i = 0; i < EACH; ++i) {
                const auto first = ask(i), again = ask(i);
                tags[t].push_back(first ? first->header("ETag") : "");
                dates[t].push_back(first ? first->header("Last-Modified") : "");
                if (!first || !again || !same(i, *again)) ++wrong;
            }
            // ...and again after the tables have dropped it.
            for (int i = 0; i < EACH; ++i) {
                const auto r = ask(i);
                if (!r || !same(i, *r)) ++wrong;
            }
        });
    for (auto& th : pool) th.join();
    EXPECT_EQ(wrong.load(), 0);
    std::set<std::string> distinct;
    for (const auto& list : tags) distinct.insert(list.begin(), list.end());
    ASSERT_EQ(distinct.size(), static_cast<size_t>(THREADS * EACH));
    for (int i : {0, 1, 2, 3}) {
        RawClient c(s.port);
        c.send(get("/many/r" + std::to_string(i) + ".txt",
                   (i % 2 ? "Accept-Encoding: gzip\r\n" : std::string()) + "If-None-Match: " +
                       tags[0][static_cast<size_t>(i)] + "\r\n"));
        const auto r = c.reply();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 304) << i;
    }
}
