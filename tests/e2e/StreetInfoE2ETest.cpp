// A tap on a road, all the way: the headless app against the local host
// with a scenario file, the texts read back from the runner.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "E2EProcesses.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using e2e::anyContains;
using e2e::App;
using e2e::joined;
using e2e::binDir;
using e2e::Host;

// Stands between the app and the host, one request a connection. Each
// request is first shown to `intercept`, which lets it through, drops the
// connection unanswered (the host died while it was being asked), or answers
// it with a body of its own (a proxy that replies what the host never would).
class Relay {
  public:
    struct Verdict {
        enum Kind { Forward, Drop, Answer } kind = Forward;
        std::string body;
    };
    // The request line and the request's body.
    using Intercept = std::function<Verdict(const std::string& line, const std::string& body)>;

    Relay(int upstreamPort, Intercept intercept)
        : upstreamPort_(upstreamPort), intercept_(std::move(intercept)) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_, 16) != 0)
            return;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        loop_ = std::thread([this] { serve(); });
    }
    ~Relay() {
        done_ = true;
        if (loop_.joinable()) loop_.join();
        for (auto& t : workers_) t.join();
        close(listen_);
    }
    std::string url() const {
        return port_ ? "http://127.0.0.1:" + std::to_string(port_) + "/" : "";
    }

  private:
    static bool readSome(int fd, std::string& into) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return false;
        char chunk[8192];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        into.append(chunk, n);
        return true;
    }
    static void writeAll(int fd, const std::string& data) {
        for (std::size_t sent = 0; sent < data.size();) {
            ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += n;
        }
    }

    void serve() {
        while (!done_) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int client = accept(listen_, nullptr, nullptr);
            if (client >= 0) workers_.emplace_back([this, client] { relay(client); });
        }
    }

    void relay(int client) {
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos)
            if (!readSome(client, request)) return (void)close(client);
        std::size_t headEnd = request.find("\r\n\r\n") + 4;
        std::string head = request.substr(0, headEnd);
        std::size_t length = 0;
        for (const char* name : {"Content-Length: ", "content-length: "})
            if (auto at = head.find(name); at != std::string::npos)
                length = std::stoul(head.substr(at + 16));
        while (request.size() < headEnd + length)
            if (!readSome(client, request)) return (void)close(client);
        std::string firstLine = head.substr(0, head.find("\r\n"));
        Verdict verdict = intercept_(firstLine, request.substr(headEnd));
        if (verdict.kind == Verdict::Drop) return (void)close(client);
        if (verdict.kind == Verdict::Answer) {
            writeAll(client, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                 std::to_string(verdict.body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + verdict.body);
            return (void)close(client);
        }
        // One request a connection keeps the relay from having to read replies.
        std::string forwarded = firstLine + "\r\nConnection: close\r\n";
        std::size_t line = head.find("\r\n") + 2;
        while (line < headEnd - 2) {
            std::size_t next = head.find("\r\n", line);
            std::string h = head.substr(line, next - line);
            if (h.rfind("Connection:", 0) != 0 && h.rfind("connection:", 0) != 0)
                forwarded += h + "\r\n";
            line = next + 2;
        }
        forwarded += "\r\n" + request.substr(headEnd);
        int up = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(upstreamPort_);
        if (connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            writeAll(up, forwarded);
            std::string reply;
            while (readSome(up, reply)) {
            }
            writeAll(client, reply);
        }
        close(up);
        close(client);
    }

    int upstreamPort_;
    Intercept intercept_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> done_{false};
    std::thread loop_;
    std::vector<std::thread> workers_;
};

int portOf(const std::string& url) {
    auto colon = url.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

// The form sent to the fleet proxy's search, one entry per request.
std::vector<json> searchForms(const json& requests) {
    std::vector<json> forms;
    if (!requests.is_array()) return forms;
    for (const auto& r : requests)
        if (r.value("url", "").find("proxy/search.php") != std::string::npos)
            forms.push_back(r["form"]);
    return forms;
}

class StreetInfoE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"tormello", "tormello-host"})
            if (!fs::exists(binDir() / name))
                GTEST_SKIP() << (binDir() / name).string() << " is not built";
    }
};

const char* const ROMA = "T12%7CRoma%7Cx%7C1.5%7CVia%7CZ3";

TEST_F(StreetInfoE2E, CardOfAHighPriorityRoadAndItsNextPassage) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00");
    app.tapRoad(ROMA);

    auto card = app.texts();
    EXPECT_TRUE(anyContains(card, "Via Roma")) << joined(card);
    EXPECT_TRUE(anyContains(card, "ogni 1.5 ore")) << joined(card);
    EXPECT_TRUE(anyContains(card, "Strada a priorità: ")) << joined(card);
    EXPECT_TRUE(anyContains(card, "ALTA")) << joined(card);
    auto forms = searchForms(app.requests());
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0], (json{{"via", "Roma, Via"}}));

    EXPECT_TRUE(app.run("tap \"Informazioni sul\"").value("ok", false));
    app.run("wait 1000");
    auto panel = app.texts();
    EXPECT_TRUE(anyContains(panel, "Ultimo passaggio: \n05/02/2015 ore 10:30")) << joined(panel);
    EXPECT_TRUE(anyContains(panel, "Prossimo passaggio: \n05/02/2015 ore 12:00")) << joined(panel);
    EXPECT_FALSE(anyContains(panel, "ogni 1.5 ore")) << "the card slid away: " << joined(panel);
    forms = searchForms(app.requests());
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0], (json{{"zonecod", "Z3"}}));
}

TEST_F(StreetInfoE2E, PriorityFollowsTheFrequency) {
    struct {
        const char* data;
        const char* title;
        const char* priority;
    } cases[] = {
        {"T1%7CPo%7Cx%7C7%7CVia%7CZ3", "Via Po", "BASSA"},
        {"T2%7CPo%7Cx%7C3%7CVia%7CZ3", "Via Po", "BASSA"},
        {"T3%7CPo%7Cx%7C2.99%7CVia%7CZ3", "Via Po", "ALTA"},
        {"T4%7CRoma%20Nord%7Cx%7C7%7CVia%7CZ3", "Via Roma Nord", "BASSA"},
    };
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    for (const auto& c : cases) {
        App app(host.url(), "2015-02-05T11:00:00");
        app.tapRoad(c.data);
        auto texts = app.texts();
        EXPECT_TRUE(anyContains(texts, c.title)) << c.data << ": " << joined(texts);
        EXPECT_TRUE(anyContains(texts, c.priority)) << c.data << ": " << joined(texts);
        EXPECT_FALSE(anyContains(texts, c.priority == std::string("ALTA") ? "BASSA" : "ALTA"))
            << c.data;
    }
}

TEST_F(StreetInfoE2E, RoadWithoutGpsHasNoPassageButton) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00");
    app.tapRoad("T9%7CRoma%7Cx%7C0%7CVia%7CZ3");
    auto texts = app.texts();
    EXPECT_TRUE(anyContains(texts, "senza GPS")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "Chiudi")) << joined(texts);
    // The legend of the first start stays under the card and shows round
    // it: neither label of the passage button, whatever else it shows.
    EXPECT_FALSE(anyContains(texts, "Informazioni sul")) << joined(texts);
    EXPECT_FALSE(anyContains(texts, "non disponibili")) << joined(texts);
    EXPECT_FALSE(anyContains(texts, "priorità")) << joined(texts);
    // still asked, as for every road
    EXPECT_EQ(searchForms(app.requests()).size(), 1u);
}

TEST_F(StreetInfoE2E, PassageGoneByTellsTheServiceState) {
    struct {
        const char* scenario;
        const char* expected;
        const char* absent;
    } cases[] = {
        {"street-running.json", " Tormello in azione", "non è attualmente in servizio"},
        {"street-stopped.json", "Lo tormello non è attualmente in servizio", "Tormello in azione"},
    };
    for (const auto& c : cases) {
        Host host(c.scenario);
        ASSERT_FALSE(host.url().empty());
        App app(host.url(), "2015-02-05T12:30:00");
        app.tapRoad(ROMA);
        app.requests();
        EXPECT_TRUE(app.run("tap \"Informazioni sul\"").value("ok", false)) << c.scenario;
        app.run("wait 1000");
        auto panel = app.texts();
        EXPECT_TRUE(anyContains(panel, c.expected)) << c.scenario << ": " << joined(panel);
        EXPECT_FALSE(anyContains(panel, c.absent)) << c.scenario << ": " << joined(panel);
        EXPECT_TRUE(anyContains(panel, "Mostra \n strada")) << c.scenario << ": " << joined(panel);
        EXPECT_TRUE(searchForms(app.requests()).empty()) << "no position is asked";
    }
}

// A passage 13 hours old is no information while the service is stopped,
// and still is while it runs.
TEST_F(StreetInfoE2E, StalePassage) {
    const char* const OLD = "T7%7CEmilia%7Cx%7C1.5%7CVia%7CZ3";
    {
        Host host("street-stopped.json");
        ASSERT_FALSE(host.url().empty());
        App app(host.url(), "2015-02-05T12:30:00");
        app.tapRoad(OLD);
        auto card = app.texts();
        EXPECT_TRUE(anyContains(card, "Informazioni \n non disponibili")) << joined(card);
        app.run("tap \"non disponibili\"");
        app.run("wait 500");
        auto popup = app.texts();
        EXPECT_TRUE(anyContains(popup, "Lo tormello non è attualmente in servizio su questa zona."))
            << joined(popup);
        EXPECT_FALSE(anyContains(popup, "Via Emilia")) << joined(popup);
    }
    {
        Host host("street-running.json");
        ASSERT_FALSE(host.url().empty());
        App app(host.url(), "2015-02-05T12:30:00");
        app.tapRoad(OLD);
        auto card = app.texts();
        EXPECT_TRUE(anyContains(card, "Informazioni sul \n passaggio")) << joined(card);
    }
}

TEST_F(StreetInfoE2E, ProxyFailures) {
    enum class Failure { SearchAnswers500, HostGoneBefore, HostDiesWhileAsked };
    struct {
        const char* what;
        const char* scenario;
        Failure failure;
    } cases[] = {
        {"search answers 500", "street-search-fails.json", Failure::SearchAnswers500},
        {"host gone before the tap", "street-running.json", Failure::HostGoneBefore},
        {"host dies while asked", "street-running.json", Failure::HostDiesWhileAsked},
    };
    for (const auto& c : cases) {
        Host host(c.scenario);
        ASSERT_FALSE(host.url().empty());
        std::atomic<bool> died{false};
        std::optional<Relay> relay;
        if (c.failure == Failure::HostDiesWhileAsked)
            relay.emplace(portOf(host.url()), [&](const std::string& line, const std::string&) {
                if (line.find("proxy/search.php") == std::string::npos) return Relay::Verdict{};
                host.kill();
                died = true;
                return Relay::Verdict{Relay::Verdict::Drop};
            });
        App app(relay ? relay->url() : host.url(), "2015-02-05T11:00:00");
        app.skipRegistration();
        app.run("wait 3000");
        ASSERT_TRUE(anyContains(app.texts(), "Tormello in servizio"))
            << c.what << ": the app did not start";
        if (c.failure == Failure::HostGoneBefore) host.kill();
        app.run("page layer_clicked_event_ " + std::string(ROMA));
        app.run("wait 1000");
        auto card = app.texts();
        if (relay) EXPECT_TRUE(died) << "the host was to die while asked for the passage";
        EXPECT_TRUE(anyContains(card, "Via Roma")) << c.what << ": " << joined(card);
        EXPECT_TRUE(anyContains(card, "Informazioni \n non disponibili"))
            << c.what << ": " << joined(card);
        app.run("tap \"non disponibili\"");
        app.run("wait 500");
        auto popup = app.texts();
        EXPECT_TRUE(anyContains(popup, "Lo tormello non è attualmente in servizio su questa zona."))
            << c.what << ": " << joined(popup);
        EXPECT_TRUE(app.run("tap \"OK\"").value("ok", false)) << c.what;
    }
}

// Replies to the street search that the host itself never gives, put in
// its place on the way: the card and the passage panel take each of them
// calmly, as no data or as the one passage they can read.
TEST_F(StreetInfoE2E, OddPassageReplies) {
    struct {
        const char* what;
        const char* reply;
        const char* panel;  // null: no passage data, the card says so
    } cases[] = {
        {"not XML", "Service Unavailable", nullptr},
        {"empty", "", nullptr},
        {"cut short", "<search><Event serviceEnd=\"2015-02-05 10:3", nullptr},
        {"no Event", "<search/>", nullptr},
        {"serviceEnd missing", R"(<search><Event address="Roma, Via"/></search>)", nullptr},
        {"serviceEnd malformed", R"(<search><Event serviceEnd="05/02/2015 10:30"/></search>)",
         nullptr},
        {"two Events: the first counts",
         R"(<search><Event serviceEnd="2015-02-05 10:30:00.0"/><Event serviceEnd="2015-02-05 06:00:00.0"/></search>)",
         "Ultimo passaggio: \n05/02/2015 ore 10:30\n\nProssimo passaggio: \n05/02/2015 ore 12:00"},
        {"serviceEnd without a fraction",
         R"(<search><Event serviceEnd="2015-02-05 10:30:00"/></search>)",
         "Ultimo passaggio: \n05/02/2015 ore 10:30\n\nProssimo passaggio: \n05/02/2015 ore 12:00"},
    };
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    for (const auto& c : cases) {
        Relay relay(portOf(host.url()), [&](const std::string& line, const std::string& body) {
            if (line.find("proxy/search.php") != std::string::npos &&
                body.find("via=") != std::string::npos)
                return Relay::Verdict{Relay::Verdict::Answer, c.reply};
            return Relay::Verdict{};
        });
        App app(relay.url(), "2015-02-05T11:00:00");
        app.tapRoad(ROMA);
        auto card = app.texts();
        ASSERT_TRUE(anyContains(card, "Via Roma")) << c.what << ": " << joined(card);
        if (!c.panel) {
            EXPECT_TRUE(anyContains(card, "Informazioni \n non disponibili"))
                << c.what << ": " << joined(card);
            app.run("tap \"non disponibili\"");
            app.run("wait 500");
            auto popup = app.texts();
            EXPECT_TRUE(
                anyContains(popup, "Lo tormello non è attualmente in servizio su questa zona."))
                << c.what << ": " << joined(popup);
            continue;
        }
        EXPECT_TRUE(app.run("tap \"Informazioni sul\"").value("ok", false))
            << c.what << ": " << joined(card);
        app.run("wait 1000");
        auto panel = app.texts();
        EXPECT_TRUE(anyContains(panel, c.panel)) << c.what << ": " << joined(panel);
    }
}

}  // namespace
