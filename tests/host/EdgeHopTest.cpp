// The edge's hop before the hosts: the rate it lets through, its refusal in
// the form of the service asked, what the cache still answers meanwhile, and
// the client's address carried through both hops.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "EdgeFixture.h"
#include "RawClient.h"

using hosttest::FORM;
using hosttest::RawClient;
using hosttest::RawReply;
using nlohmann::json;

namespace {

constexpr int HOP_RATE = 2;
constexpr int HOP_BURST = 1;

hosttest::EdgeOptions tinyHop() {
    hosttest::EdgeOptions o;
    o.settings += " EDGE_HOP_RATE=" + std::to_string(HOP_RATE) +
            " EDGE_HOP_BURST=" + std::to_string(HOP_BURST);
    o.hostArgs = "--log";
    return o;
}

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

std::string post(const std::string& target, const std::string& form) {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
           "Content-Type: " + FORM + "\r\nContent-Length: " + std::to_string(form.size()) +
           "\r\n\r\n" + form;
}

std::string fusionQuery(const std::string& street) {
    return "/fusiontables/v1/query?key=" + std::string(host::DEFAULT_API_KEY) + "&sql=" +
           httplib::detail::encode_query_param("SELECT location FROM " +
                                               std::string(host::DEFAULT_TABLE_ID) +
                                               " WHERE street = '" + street + "'");
}

// Every request sent before any reply is read, so that they reach the hop
// together; the replies in the order sent (a missing one: status 0).
std::vector<RawReply> allAtOnce(int port, const std::vector<std::string>& requests) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const auto& r : requests) {
        clients.push_back(std::make_unique<RawClient>(port));
        clients.back()->send(r);
    }
    std::vector<RawReply> replies;
    for (auto& c : clients) replies.push_back(c->reply(15000).value_or(RawReply{}));
    return replies;
}

enum class Kind { Fusion, Registration, Rating, FleetProxy, File };

// The hop's busy reply in the form of each service.
bool busyInItsForm(Kind kind, const RawReply& r) {
    if (r.status != 503 || r.header("Retry-After").empty()) return false;
    switch (kind) {
        case Kind::Fusion: {
            auto doc = json::parse(r.body, nullptr, false);
            return r.header("Content-Type") == "application/json" && doc.is_object() &&
                   doc["error"]["code"] == 503 && doc["error"]["errors"][0]["reason"] == "backendError";
        }
        case Kind::Registration: {
            pugi::xml_document doc;
            return doc.load_string(r.body.c_str()) &&
                   std::string(doc.child("response").attribute("status").value()) == "KO" &&
                   std::string(doc.child("response").child("messages").child("message").text().get())
                           .find("occupato") != std::string::npos;
        }
        case Kind::Rating: {
            auto doc = json::parse(r.body, nullptr, false);
            return r.header("Content-Type") == "application/json" && doc.is_object() &&
                   doc["result"] == "error" && doc["message"] == "service busy, try again later";
        }
        case Kind::FleetProxy:
        case Kind::File:
            return r.header("Content-Type") == "text/plain" && r.body == "Service Unavailable";
    }
    return false;
}

}  // namespace

TEST(EdgeHopTest, PastItsRateTheHopSaysBusyInTheFormOfTheServiceAsked) {
    START_EDGE_WITH(edge, tinyHop());
    // Five of each, none asked before; one client stays within the front's
    // own bounds for registrations (six) and ratings (ten).
    std::vector<std::string> requests;
    std::vector<Kind> kinds;
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i);
        requests.push_back(get(fusionQuery("Busy " + n)));
        kinds.push_back(Kind::Fusion);
        requests.push_back(post("/app-services/register.xml", "email=busy" + n + "%40example.it"));
        kinds.push_back(Kind::Registration);
        requests.push_back(get("/app-services/support.php?vote=4&descrizione=busy" + n));
        kinds.push_back(Kind::Rating);
        requests.push_back(post("/proxy/search.php", "via=Busy%20" + n + "%2C%20Via"));
        kinds.push_back(Kind::FleetProxy);
        requests.push_back(get("/esterni/MeteoComuniGen/Busy" + n + "_comuni.xml"));
        kinds.push_back(Kind::File);
    }
    const auto start = std::chrono::steady_clock::now();
    const auto replies = allAtOnce(edge.port, requests);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::map<Kind, int> refused;
    int answered = 0;
    for (size_t i = 0; i < replies.size(); ++i) {
        const RawReply& r = replies[i];
        ASSERT_NE(r.status, 0) << "no reply to " << requests[i];
        if (r.status == 503) {
            EXPECT_TRUE(busyInItsForm(kinds[i], r)) << r.head << r.body;
            ++refused[kinds[i]];
        } else {
            ++answered;
        }
    }
    for (Kind k : {Kind::Fusion, Kind::Registration, Kind::Rating, Kind::FleetProxy, Kind::File})
        EXPECT_GE(refused[k], 1) << "kind " << static_cast<int>(k);

    // What the hosts saw: the replies that were not refused, and no more
    // than the burst and the rate let through in the time it took.
    int reached = 0;
    for (const char* path : {"/fusiontables/v1/query", "/app-services/register.xml",
                             "/app-services/support.php", "/proxy/search.php", "/esterni/"})
        reached += edge.hostLogLines(path);
    EXPECT_EQ(reached, answered);
    EXPECT_GE(reached, 1);
    EXPECT_LE(reached, 1 + HOP_BURST + static_cast<int>(HOP_RATE * seconds)) << seconds << " s";
}

TEST(EdgeHopTest, AKeptReplyIsServedWhileTheQueueIsFull) {
    START_EDGE_WITH(edge, tinyHop());
    const std::string kept = fusionQuery("Kept");
    {
        auto first = allAtOnce(edge.port, {get(kept)});
        ASSERT_EQ(first[0].status, 200) << first[0].body;
        EXPECT_EQ(first[0].header("X-Cache"), "MISS");
    }
    std::vector<std::string> requests;
    for (int i = 0; i < 6; ++i) requests.push_back(get(fusionQuery("Filler " + std::to_string(i))));
    requests.push_back(get(kept));
    const auto replies = allAtOnce(edge.port, requests);
    int refused = 0;
    for (size_t i = 0; i + 1 < replies.size(); ++i) refused += replies[i].status == 503;
    EXPECT_GE(refused, 1) << "the queue was never full";
    EXPECT_EQ(replies.back().status, 200) << replies.back().body;
    EXPECT_EQ(replies.back().header("X-Cache"), "HIT");
    EXPECT_EQ(edge.hostLogLines("GET /fusiontables/v1/query"), 1 + 6 - refused)
        << "the kept reply reached a host again";
}

TEST(EdgeHopTest, EachClientsAddressReachesTheHostsThroughBothHops) {
    START_EDGE(edge);
    // One host left, so that it alone counts every registration: a client
    // may register six times in a row, then waits.
    auto pids = edge.hostPids();
    ASSERT_EQ(pids.size(), 2u);
    ::kill(pids[0], SIGKILL);
    auto registerFrom = [&](const char* address, int n) {
        RawClient c(edge.port, address);
        EXPECT_TRUE(c.connected()) << address;
        c.send(post("/app-services/register.xml",
                    "email=" + std::string(address) + "-" + std::to_string(n) + "%40example.it"));
        return c.reply(10000).value_or(RawReply{});
    };
    for (int i = 0; i < 6; ++i) {
        const RawReply r = registerFrom("127.0.0.2", i);
        EXPECT_NE(r.status, 0) << i;
        EXPECT_NE(r.status, 429) << i << r.body;
    }
    // The first client has used its share; the second one still has its own.
    EXPECT_EQ(registerFrom("127.0.0.2", 6).status, 429);
    for (int i = 0; i < 6; ++i) {
        const RawReply r = registerFrom("127.0.0.3", i);
        EXPECT_NE(r.status, 0) << i;
        EXPECT_NE(r.status, 429) << i << r.body;
    }
}

TEST(EdgeHopTest, AHostsOwnErrorPassesThroughUnchanged) {
    hosttest::EdgeOptions o;
    o.scenario = R"({"clock": "2015-02-05 11:00:00", "failures": {"fusiontables/v1/query": 503}})";
    START_EDGE_WITH(edge, o);
    auto c = edge.client();
    // The hosts' failure, not the hop's busy reply.
    auto r = c.Get(fusionQuery("Failing"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->body, "");
}
