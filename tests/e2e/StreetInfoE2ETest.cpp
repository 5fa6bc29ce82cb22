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
#include "Relay.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using e2e::anyContains;
using e2e::App;
using e2e::joined;
using e2e::binDir;
using e2e::Host;
using e2e::Relay;

int portOf(const std::string& url) {
    auto colon = url.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

// The form sent to the fleet proxy's search, one entry per request.
std::vector<json> searchForms(const json& requests) {
    std::vector<json> forms;
    // A reply that is not a list counts as no searches.
    if (!requests.is_array()) return forms;
    for (const auto& r : requests)
        if (r.value("url", "").find("proxy/search.php") != std::string::npos)
            forms.push_back(r["form"]);
    // The forms keep the order of the requests. Each matching request must have a "form" entry, as
    // it is read without a fallback.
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

// The page's event data with its bars written as %7C: T12|Roma|x|1.5|Via|Z3. The tests below tie
// the fields to what is shown and asked: name Roma, a passage every 1.5 hours, street type Via,
// zone Z3.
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
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(forms[0], (json{{"via", "Roma, Via"}}));

    EXPECT_TRUE(app.run("tap \"Informazioni sul\"").value("ok", false));
    app.run("wait 1000");
    auto panel = app.texts();
    // The last passage was at 10:30; adding the road's 1.5 hours gives 12:00, still ahead of the
    // app's 11:00, so a next passage can be announced.
    EXPECT_TRUE(anyContains(panel, "Ultimo passaggio: \n05/02/2015 ore 10:30")) << joined(panel);
    EXPECT_TRUE(anyContains(panel, "Prossimo passaggio: \n05/02/2015 ore 12:00")) << joined(panel);
    EXPECT_FALSE(anyContains(panel, "ogni 1.5 ore")) << "the card slid away: " << joined(panel);
    // Reading the requests empties their log, so this holds what was sent after the card: one
    // search by zone, with the Z3 of the road's data.
    forms = searchForms(app.requests());
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0], (json{{"zonecod", "Z3"}}));
}

// The limit lies at 3 hours: 2.99 is still high priority, while 3 itself is already low. The last
// case also shows a %20 in the name decoded to a space.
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
        // A new app for each road, so no card of an earlier case can be among the texts. The host
        // is shared.
        App app(host.url(), "2015-02-05T11:00:00");
        app.tapRoad(c.data);
        auto texts = app.texts();
        EXPECT_TRUE(anyContains(texts, c.title)) << c.data << ": " << joined(texts);
        EXPECT_TRUE(anyContains(texts, c.priority)) << c.data << ": " << joined(texts);
        // Making one side a std::string compares the words and not the addresses of two literals.
        // The other priority must be absent, so that a card showing both would fail.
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

// Roma's next passage was due at 12:00, half an hour before the app's 12:30. With no time left to
// announce, the panel tells the state of the service, which differs between the two scenarios.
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
        // Drops the search made for the card, so the check at the end sees just what opening the
        // panel sends.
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
    // The inner blocks end the first app and host before the second pair starts. The road and the
    // clock are the same in both, so the scenario alone makes the difference.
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
        // The popup is shown without the road's card, whose title would otherwise be among the
        // texts.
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
        // Written on a relay thread and read by the test, hence atomic. It and the host are
        // declared before the relay because the interceptor refers to both: the relay is destroyed
        // first and joins its threads while they still exist.
        std::atomic<bool> died{false};
        // Built in place and just for the one case that needs it; a Relay holds a thread and an
        // atomic, so it cannot be copied.
        std::optional<Relay> relay;
        if (c.failure == Failure::HostDiesWhileAsked)
            relay.emplace(portOf(host.url()), [&](const std::string& line, const std::string&) {
                // Everything but the search goes through, so the app can start normally. The host
                // is killed at the moment the search arrives, and the dropped connection is what
                // the app sees of it.
                if (line.find("proxy/search.php") == std::string::npos) return Relay::Verdict{};
                host.kill();
                died = true;
                return Relay::Verdict{Relay::Verdict::Drop};
            });
        App app(relay ? relay->url() : host.url(), "2015-02-05T11:00:00");
        // The start and the tap are separate steps here, because one case has to kill the host
        // between them.
        app.skipRegistration();
        app.run("wait 3000");
        // Makes sure that the start itself worked; otherwise a missing card below could be blamed
        // on the failed search.
        ASSERT_TRUE(anyContains(app.texts(), "Tormello in servizio"))
            << c.what << ": the app did not start";
        if (c.failure == Failure::HostGoneBefore) host.kill();
        app.run("page layer_clicked_event_ " + std::string(ROMA));
        app.run("wait 1000");
        auto card = app.texts();
        // Without this check the case could pass though the app had not asked for the passage at
        // all.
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
        // One relay for each case, since the interceptor refers to that case's reply. It goes away
        // at the end of the turn, before `c` moves on.
        Relay relay(portOf(host.url()), [&](const std::string& line, const std::string& body) {
            // Just the search by street is replaced. The zone search of the panel has no "via=" in
            // its body and reaches the real host.
            if (line.find("proxy/search.php") != std::string::npos &&
                body.find("via=") != std::string::npos)
                return Relay::Verdict{Relay::Verdict::Answer, c.reply};
            return Relay::Verdict{};
        });
        App app(relay.url(), "2015-02-05T11:00:00");
        app.tapRoad(ROMA);
        auto card = app.texts();
        ASSERT_TRUE(anyContains(card, "Via Roma")) << c.what << ": " << joined(card);
        // With unreadable data the road's card still comes up, but its button leads to the
        // out-of-service popup, so there is no panel to check.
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
        // Both readable replies give 10:30 and, 1.5 hours later, 12:00. Had the second Event
        // counted, the last passage would read 06:00.
        EXPECT_TRUE(anyContains(panel, c.panel)) << c.what << ": " << joined(panel);
    }
}

}  // namespace
