// The real client against a loopback server started here.
#include "runtime/net/HttpClientCurl.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "runtime/time/Clock.h"

namespace {

// A loopback port that nothing listens on: bound once, then released.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one; getsockname below reads back which it was.
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

using rt::HttpClientCurl;
using rt::HttpError;
using rt::HttpRequest;
using rt::HttpResponse;

class HttpClientCurlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            std::string out = "GET";
            for (const auto& [k, v] : req.params) out += "|" + k + "=" + v;
            res.set_content(out, "text/plain");
        });
        server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            std::string out = "POST|" + req.get_header_value("Content-Type") + "|" + req.body;
            res.set_content(out, "text/plain");
        });
        // Answers "not modified" to a request that names its version.
        server.Post("/validated", [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("If-None-Match") == "\"v7\"") {
                res.status = 304;
                return;
            }
            res.set_header("ETag", "\"v7\"");
            res.set_header("Last-Modified", "Thu, 05 Feb 2015 09:30:00 GMT");
            res.set_content("<r/>", "text/xml");
        });
        server.Post("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/validated", 307);
            res.set_header("ETag", "\"of-the-redirect\"");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nope", "text/plain");
        });
        // A byte every 100 ms: slow, but never idle for long.
        server.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "text/plain", [](size_t offset, httplib::DataSink& sink) {
                    if (offset >= 12) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    sink.write("x", 1);
                    return true;
                });
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(BIG, 'b'), "application/octet-stream");
        });
        server.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            release.wait_for(std::chrono::seconds(10));
            res.set_content("late", "text/plain");
        });
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
    }

    void TearDown() override {
        // The release comes first: a handler still waiting on it would hold up the server's
        // shutdown and the join for up to 10 seconds.
        releaser.set_value();
        server.stop();
        thread.join();
    }

    std::string url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // Delivers completions on this (the event) thread until none is left.
    void drain(HttpClientCurl& client) {
        // The limit is in real time, so a lost completion fails the test instead of hanging it.
        // The clock itself is not advanced here, so no virtual deadline can expire while draining.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (client.inFlight() > 0 && std::chrono::steady_clock::now() < until) {
            clock.runPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Delivers whatever was posted after the last pass of the loop.
        clock.runPosted();
    }

    // Makes a request look synchronous, and on the way checks two rules for each one: the
    // completion never runs inside send(), and it runs on this thread. If none came, an empty
    // response is returned so that the test can go on to report its own failures.
    HttpResponse fetch(HttpClientCurl& client, HttpRequest request) {
        std::optional<HttpResponse> got;
        std::thread::id calledOn;
        client.send(std::move(request), [&](const HttpResponse& r) {
            got = r;
            calledOn = std::this_thread::get_id();
        });
        EXPECT_FALSE(got.has_value()) << "completion ran inside send()";
        drain(client);
        EXPECT_TRUE(got.has_value());
        EXPECT_EQ(calledOn, std::this_thread::get_id());
        return got.value_or(HttpResponse{});
    }

    static constexpr std::size_t BIG = 300 * 1024;
    rt::Clock clock;
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::promise<void> releaser;
    // Shared, so that several waiting handlers can be released at once. It is built from the
    // promise above and must stay declared after it.
    std::shared_future<void> release = releaser.get_future().share();
};

TEST_F(HttpClientCurlTest, GetCarriesQueryFieldsEscaped) {
    HttpClientCurl client(clock);
    HttpRequest r;
    r.url = url("/echo");
    // The quote, spaces and ampersand must survive the trip: the server decodes the query, and an
    // unescaped & would split the first value in two.
    r.fields = {{"via", "Via dell'Abbadessa & co"}, {"zonecod", "Z 3"}};
    HttpResponse res = fetch(client, r);
    ASSERT_TRUE(res.ok()) << res.errorText;
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "GET|via=Via dell'Abbadessa & co|zonecod=Z 3");
}

TEST_F(HttpClientCurlTest, PostSendsFormFieldsOrARawBody) {
    HttpClientCurl client(clock);
    HttpRequest form;
    form.method = "POST";
    form.url = url("/echo");
    // The two bytes of ë in UTF-8 become %C3%AB, and = and & inside a value become %3D and %26, so
    // they cannot be taken for separators.
    form.fields = {{"nome", "Zoë"}, {"q", "a=b&c"}};
    EXPECT_EQ(fetch(client, form).body,
              "POST|application/x-www-form-urlencoded|nome=Zo%C3%AB&q=a%3Db%26c");

    HttpRequest xml;
    xml.method = "POST";
    xml.url = url("/echo");
    // A body given directly goes out unchanged with its own content type, without form encoding.
    xml.body = "<register><email>a@b.it</email></register>";
    xml.contentType = "text/xml";
    EXPECT_EQ(fetch(client, xml).body, "POST|text/xml|<register><email>a@b.it</email></register>");
}

TEST_F(HttpClientCurlTest, ReplyHeadersAndANotModifiedAnswer) {
    HttpClientCurl client(clock);
    HttpRequest r;
    r.method = "POST";
    r.url = url("/validated");
    r.fields = {{"via", "Roma, Via"}};
    HttpResponse first = fetch(client, r);
    ASSERT_TRUE(first.ok()) << first.errorText;
    EXPECT_EQ(first.header("etag"), "\"v7\"") << "names compare without case";
    EXPECT_EQ(first.header("Last-Modified"), "Thu, 05 Feb 2015 09:30:00 GMT");
    EXPECT_EQ(first.header("X-None"), "");

    r.headers = {{"If-None-Match", "\"v7\""}};
    HttpResponse again = fetch(client, r);
    EXPECT_TRUE(again.ok()) << "a 304 is no failure";
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");

    // After a redirect only the last reply's fields are kept.
    HttpRequest moved;
    moved.method = "POST";
    moved.url = url("/moved");
    moved.fields = {{"via", "Roma, Via"}};
    HttpResponse followed = fetch(client, moved);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.header("ETag"), "\"v7\"");
    EXPECT_EQ(followed.header("Location"), "");
}

TEST_F(HttpClientCurlTest, FailuresAreReportedByKind) {
    const int closedPort = freePort();

    // A status of 0 means that no HTTP reply was received. The 404 keeps its status but still
    // counts as an Io error.
    struct Case {
        std::string name;
        std::string url;
        HttpError error;
        int status;
    };
    // Security covers failures of the TLS handshake and addresses whose scheme is not allowed; a
    // refused connection is an ordinary Io error.
    const std::vector<Case> cases = {
        {"http error status", url("/missing"), HttpError::Io, 404},
        {"refused connection", "http://127.0.0.1:" + std::to_string(closedPort) + "/x",
         HttpError::Io, 0},
        {"TLS handshake with a plain server", "https://127.0.0.1:" + std::to_string(port) + "/echo",
         HttpError::Security, 0},
        {"scheme other than http", "file:///etc/hostname", HttpError::Security, 0},
    };
    HttpClientCurl client(clock);
    for (const auto& c : cases) {
        HttpRequest r;
        r.url = c.url;
        HttpResponse res = fetch(client, r);
        EXPECT_EQ(res.error, c.error) << c.name << ": " << res.errorText;
        EXPECT_EQ(res.status, c.status) << c.name;
        EXPECT_FALSE(res.errorText.empty()) << c.name;
    }
}

TEST_F(HttpClientCurlTest, AServerThatNeverAnswersEndsAsAnIoError) {
    HttpClientCurl::Settings s;
    // The idle limit runs in real time: fetch never advances the clock, yet the request ends.
    s.idleTimeoutMs = 150;
    HttpClientCurl client(clock, s);
    HttpRequest r;
    r.url = url("/hang");
    HttpResponse res = fetch(client, r);
    EXPECT_EQ(res.error, HttpError::Io);
    EXPECT_NE(res.errorText.find("time-out"), std::string::npos) << res.errorText;
}

TEST_F(HttpClientCurlTest, ASlowButSteadyReplyIsNotCutOff) {
    HttpClientCurl::Settings s;
    // Less than the whole reply takes, and far more than a gap, so that a
    // server thread held up on a loaded machine does not look idle.
    s.idleTimeoutMs = 1000;
    HttpClientCurl client(clock, s);
    HttpRequest r;
    r.url = url("/trickle");
    // A compressing server would hold the bytes back; this one must not.
    r.headers = {{"Accept-Encoding", "identity"}};
    HttpResponse res = fetch(client, r);
    EXPECT_TRUE(res.ok()) << res.errorText;
    EXPECT_EQ(res.body, "xxxxxxxxxxxx");
}

TEST_F(HttpClientCurlTest, EveryRequestHasATotalDeadlineOnTheClock) {
    HttpClientCurl::Settings s;
    // The total limit runs on the virtual clock, so the test reaches it by advancing and does not
    // have to wait a second.
    s.totalTimeoutMs = 1000;
    HttpClientCurl client(clock, s);
    std::optional<HttpResponse> got;
    HttpRequest r;
    r.url = url("/hang");
    client.send(r, [&](const HttpResponse& res) { got = res; });
    clock.advanceBy(999);
    EXPECT_FALSE(got) << "not yet at 999 ms";
    EXPECT_EQ(client.inFlight(), 1);
    // The deadline fires inside this advance and calls the completion directly on this thread, so
    // the result is there without draining.
    clock.advanceBy(1);
    ASSERT_TRUE(got) << "at 1000 ms";
    EXPECT_EQ(got->error, HttpError::Io);
    EXPECT_NE(got->errorText.find("time-out"), std::string::npos) << got->errorText;
    EXPECT_EQ(client.inFlight(), 0);
    // A reply that came in time leaves no deadline behind.
    HttpRequest quick;
    quick.url = url("/echo");
    int answers = 0;
    client.send(quick, [&](const HttpResponse& res) {
        ++answers;
        EXPECT_TRUE(res.ok());
    });
    drain(client);
    // Goes well past the 1000 ms limit: a deadline left on the clock would answer the finished
    // request a second time.
    clock.advanceBy(5000);
    EXPECT_EQ(answers, 1);
}

TEST_F(HttpClientCurlTest, AReplyPastTheCapIsANetworkError) {
    // The cap is inclusive: a reply of 307200 bytes passes with a cap of 307200 and fails with
    // 307199. What had been received is then dropped, not handed over cut short.
    for (std::size_t cap : {BIG, BIG - 1}) {
        HttpClientCurl::Settings s;
        s.maxReplyBytes = cap;
        HttpClientCurl client(clock, s);
        HttpRequest r;
        r.url = url("/big");
        HttpResponse res = fetch(client, r);
        if (cap == BIG) {
            EXPECT_TRUE(res.ok()) << res.errorText;
            EXPECT_EQ(res.body.size(), BIG);
        } else {
            EXPECT_EQ(res.error, HttpError::Io);
            EXPECT_NE(res.errorText.find("larger than"), std::string::npos) << res.errorText;
            EXPECT_TRUE(res.body.empty());
        }
    }
}

TEST(HttpClientCurlSettings, ReadFromTheApplicationSettings) {
    // The settings share one JSON object with other parts of the application, so keys that are not
    // the client's own are passed over.
    auto s = HttpClientCurl::Settings::fromJson(
        R"({"hostRoot":"x","httpConnectTimeoutMs":2000,"httpIdleTimeoutMs":3000,)"
        R"("httpTotalTimeoutMs":4000,"httpMaxReplyBytes":5000})");
    EXPECT_EQ(s.connectTimeoutMs, 2000);
    EXPECT_EQ(s.idleTimeoutMs, 3000);
    EXPECT_EQ(s.totalTimeoutMs, 4000);
    EXPECT_EQ(s.maxReplyBytes, 5000u);
    // Missing, odd or non-positive values keep the defaults, as does a torn file.
    const HttpClientCurl::Settings defaults;
    for (const char* text : {R"({"httpTotalTimeoutMs":"9"})", R"({"httpTotalTimeoutMs":0})",
                             R"({"httpTotalTimeoutMs":-5})", "{", ""}) {
        EXPECT_EQ(HttpClientCurl::Settings::fromJson(text).totalTimeoutMs, defaults.totalTimeoutMs)
            << text;
    }
    EXPECT_LE(defaults.totalTimeoutMs + 0, 20000) << "the offline popup within 20 s";
}

TEST_F(HttpClientCurlTest, ACancelledRequestNeverCompletes) {
    HttpClientCurl client(clock);
    HttpRequest r;
    r.url = url("/hang");
    bool called = false;
    const auto id = client.send(r, [&](const HttpResponse&) { called = true; });
    EXPECT_EQ(client.inFlight(), 1);
    // The request leaves the count at once, although the server is still holding its reply.
    client.cancel(id);
    EXPECT_EQ(client.inFlight(), 0);
    HttpRequest quick;
    quick.url = url("/echo");
    // A full round trip on the same client runs the posted work, which gives a stray completion of
    // the cancelled request the chance to show itself.
    EXPECT_TRUE(fetch(client, quick).ok());
    EXPECT_FALSE(called);
}

TEST_F(HttpClientCurlTest, ClientGoneBeforeDeliveryDropsTheCompletion) {
    bool called = false;
    {
        HttpClientCurl client(clock);
        HttpRequest r;
        r.url = url("/echo");
        client.send(r, [&](const HttpResponse&) { called = true; });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits until the completion is queued but does not run it, so the client is destroyed
        // with its reply still on the clock.
        while (!clock.hasPosted() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The queued work outlives the client, so it must find out that the client is gone before
    // using it or calling the completion.
    clock.runPosted();
    EXPECT_FALSE(called);
}

TEST(HttpClientCurlUrl, QueryFieldsJoinWhatTheAddressAlreadyHas) {
    // Fields join with ? or &, depending on whether the address already has a query, and a
    // trailing ? is not doubled. They go in front of a fragment, since what follows # is not part
    // of the query. A space becomes %20, not a plus sign.
    const std::vector<std::tuple<std::string, rt::FormFields, std::string>> cases = {
        {"http://h/p", {}, "http://h/p"},
        {"http://h/p", {{"a", "1"}}, "http://h/p?a=1"},
        {"http://h/p?x=y", {{"a", "1 2"}}, "http://h/p?x=y&a=1%202"},
        {"http://h/p?", {{"a", "1"}}, "http://h/p?a=1"},
        {"http://h/p#top", {{"a", "1"}}, "http://h/p?a=1#top"},
    };
    for (const auto& [base, fields, want] : cases) {
        EXPECT_EQ(HttpClientCurl::urlWithQuery(base, fields), want) << base;
    }
}

}  // namespace
